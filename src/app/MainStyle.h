#pragma once

#include <QString>

// The look of the lists, trees and panels laid over the dark skin, so they read as part of it.
QString MainWindowControlsStyle();
