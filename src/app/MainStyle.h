#pragma once

#include <QIcon>
#include <QMessageBox>
#include <QPalette>
#include <QString>

class QApplication;

// The look of the lists, trees and panels laid over the dark skin, so they read as part of it.
QString MainWindowControlsStyle();

// The dark look of the skin shared by every window, menu, tooltip and message box: the Fusion
// style with our message-box icons, a dark palette, and fonts that fall back to one with the
// CJK punctuation the program shows (the tray tip's "："). Call before any window is made.
void ApplyApplicationLook(QApplication &app);
QPalette DarkPalette();
// The family list every font falls back through, the system's default first.
QStringList FallbackFamilies();

// Our message-box icons, drawn as vectors at whatever size and scale they are asked for.
QIcon MessageBoxIcon(QMessageBox::Icon kind);
