#include "app/MainStyle.h"

QString MainWindowControlsStyle() {
    return QStringLiteral(R"(
QTreeView, QTreeWidget {
    background: #151820; alternate-background-color: #181c24; color: #d8dee9;
    border: 1px solid #262b35; border-radius: 4px; outline: 0;
    selection-background-color: #2c5a8c; selection-color: #ffffff;
}
QTreeView:focus, QTreeWidget:focus { border: 1px solid #4da3ff; }
QTreeView::item { padding: 2px 2px; }
QTreeView::item:hover { background: #1f2430; }
QTreeView::item:selected { background: #2c5a8c; color: #ffffff; }
QHeaderView::section {
    background: #1b1f27; color: #8b95a5; border: none; border-bottom: 1px solid #262b35;
    border-right: 1px solid #262b35; padding: 3px 6px; font-weight: 600;
}
QFrame#panel_radio, QFrame#pan_search, QFrame#panel_state, QWidget#Panel_convert {
    background: #1b1f27; border: 1px solid #2b313c; border-radius: 6px; color: #d8dee9;
}
QLabel { color: #d8dee9; background: transparent; border: none; }
QLineEdit, QComboBox {
    background: #0f1216; color: #e5e9f0; border: 1px solid #2b313c; border-radius: 4px;
    padding: 2px 6px; selection-background-color: #2c5a8c;
}
QLineEdit:focus, QComboBox:focus { border-color: #3f8fd8; }
QComboBox QAbstractItemView { background: #151820; color: #d8dee9; selection-background-color: #2c5a8c; }
QPushButton {
    background: #262c37; color: #e5e9f0; border: 1px solid #323a47; border-radius: 4px;
    padding: 3px 10px;
}
QPushButton:hover { background: #2f3744; }
QPushButton:focus { border-color: #4da3ff; }
QFrame#pan_search QPushButton { padding: 1px 8px; }
QFrame#pan_search QComboBox, QFrame#pan_search QLineEdit { padding: 0px 6px; }
QPushButton:pressed { background: #1d222b; }
QPushButton:disabled { color: #5c6675; }
QProgressBar {
    background: #0f1216; border: 1px solid #2b313c; border-radius: 4px; color: #d8dee9;
    text-align: center;
}
QProgressBar::chunk { background: #3f8fd8; border-radius: 3px; }
QScrollBar:vertical { background: #151820; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: #323a47; border-radius: 4px; min-height: 24px; }
QScrollBar:horizontal { background: #151820; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: #323a47; border-radius: 4px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
)");
}
