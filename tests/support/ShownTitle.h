#pragma once

#include <QString>
#include <gtest/gtest.h>

class QWidget;

// Whether the window's title as the user sees it is `expected`. On the xcb platform that is
// the title the X server holds for the mapped window (read with xprop), where Qt may add text
// of its own; elsewhere it is the widget's title. Waits (loosely) for the server to catch up.
::testing::AssertionResult TitleShown(QWidget *window, const QString &expected);
