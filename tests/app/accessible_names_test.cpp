// Every field of every window, as a screen reader finds it: each edit, list, box, slider,
// button and progress bar has a name, from its caption (the label's buddy) or its own.
#include "AppInstallation.h"
#include "dialogs/Tfm_associate.h"
#include "dialogs/Tfm_dir.h"
#include "dialogs/Tfm_id3.h"
#include "library/LibraryPane.h"
#include "radio/RadioPane.h"
#include "radio/StationUpdateDialog.h"
#include "radio/Tfm_set.h"
#include "settings/Tfm_setting.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A control the user works with: what a screen reader must be able to name. The parts a
// compound control is made of (a combo's edit, a list's scroll bars, a tab bar's arrows) are
// named through the control itself.
bool IsField(const QWidget *w) {
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox *>(p) || qobject_cast<const QComboBox *>(p) ||
            qobject_cast<const QAbstractScrollArea *>(p) || qobject_cast<const QTabBar *>(p))
            return false;
    if (qobject_cast<const QScrollBar *>(w))
        return false;
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           qobject_cast<const QComboBox *>(w) || qobject_cast<const QPlainTextEdit *>(w) ||
           qobject_cast<const QTextEdit *>(w) || qobject_cast<const QAbstractSlider *>(w) ||
           qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QProgressBar *>(w) ||
           qobject_cast<const QAbstractItemView *>(w);
}

// The name a screen reader speaks for the field: its own, its text (buttons), or a caption
// that names it (a label whose buddy it is). A group box's title alone is no name: it is
// the same for every field in the box. On Linux a combo box is named by its entry, its own
// accessible name unused: only a caption names it.
QString SpokenName(QWidget *w) {
    if (!qobject_cast<QComboBox *>(w) && !w->accessibleName().trimmed().isEmpty())
        return w->accessibleName();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    if (!iface)
        return {};
    if (qobject_cast<QAbstractButton *>(w))
        return iface->text(QAccessible::Name).trimmed();
    for (const auto &[label, relation] : iface->relations(QAccessible::Label))
        if (label && qobject_cast<QLabel *>(label->object()) &&
            !label->text(QAccessible::Name).trimmed().isEmpty())
            return label->text(QAccessible::Name);
    return {};
}

// Lists whose entries say what they choose ("Search By Genre", "Search By Title"), so the
// entry a screen reader speaks for them is their name.
const QStringList kSelfNamedLists = {QStringLiteral("cb_search")};

// "objectName (class)" of every field without a name.
QStringList Nameless(QWidget *window) {
    QStringList nameless;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!IsField(w) || w->window() != window || !SpokenName(w).isEmpty() ||
            kSelfNamedLists.contains(w->objectName()))
            continue;
        QString where = w->objectName();
        if (where.isEmpty())
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                where = b->toolTip();
        if (where.isEmpty())
            if (auto *box = qobject_cast<QGroupBox *>(w->parentWidget()))
                where = QStringLiteral("in \"%1\"").arg(box->title());
        nameless << QStringLiteral("%1 (%2)").arg(where,
                                                  QString::fromLatin1(w->metaObject()->className()));
    }
    return nameless;
}

TEST(AccessibleNames, EveryFieldOfEveryWindowIsNamed) {
    Installation install;
    std::unique_ptr<Tfm_main> w = install.Start();
    ASSERT_NE(w, nullptr);
    StationUpdateDialog update(StationDirectory::Settings{}, QString(), w.get());
    Tfm_set info([] { return QString(); }, [] { return QString(); });

    // Each window with its panels, shown or not: the radio entry and search panels, the
    // converter's and the CD view's live inside the main window.
    const std::vector<std::pair<const char *, std::function<QWidget *()>>> windows = {
        {"main window and its panels", [&] { return static_cast<QWidget *>(w.get()); }},
        {"Options", [&] { return static_cast<QWidget *>(w->Options()); }},
        {"association", [&] { return static_cast<QWidget *>(w->Associate()); }},
        {"tag editor", [&] { return static_cast<QWidget *>(&w->Library()->TagEditor()); }},
        {"folder browser", [&] { return static_cast<QWidget *>(&w->Library()->FolderBrowser()); }},
        {"station update", [&] { return static_cast<QWidget *>(&update); }},
        {"station info page", [&] { return static_cast<QWidget *>(&info); }},
    };
    for (const auto &[title, window] : windows) {
        SCOPED_TRACE(title);
        QWidget *shown = window();
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(shown->isWindow());
        EXPECT_GT(shown->findChildren<QWidget *>().size(), 0);
        const QStringList nameless = Nameless(shown);
        EXPECT_TRUE(nameless.isEmpty()) << nameless.join(QStringLiteral("\n")).toStdString();
    }
}

} // namespace
