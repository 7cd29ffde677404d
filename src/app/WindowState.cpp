// The main window's place, size, view and column widths, kept from one run to the next.
#include "app/Tfm_main.h"

#include "app/ColumnFit.h"
#include "app/TreeSplit.h"
#include "app/WindowPlacement.h"
#include "core/TunviraError.h"
#include "radio/RadioPane.h"
#include "settings/SettingsStore.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

namespace {
const QString kSection = QStringLiteral("Window");
// The skin's title strip: dragging it moves the window, so it must stay reachable.
constexpr int kTitleHeight = 30;

QString ColumnsKey(const QTreeView *list) { return QStringLiteral("Columns ") + list->objectName(); }
} // namespace

QList<QTreeView *> Tfm_main::ColumnLists() const {
    QList<QTreeView *> lists;
    for (QTreeView *list : findChildren<QTreeView *>(Qt::FindDirectChildrenOnly))
        if (!list->isHeaderHidden() && !list->objectName().isEmpty() && !list->property("fitsOwnColumns").toBool())
            lists << list;
    return lists;
}

void Tfm_main::RestoreWindowGeometry() {
    const SettingsStore &store = *m_settings;
    const int width = store.ReadInteger(kSection, QStringLiteral("Width"), -1);
    const int height = store.ReadInteger(kSection, QStringLiteral("Height"), -1);
    if (width <= 0 || height <= 0)
        return; // never closed yet: centred, at the skin's size
    // Runs before the skin has set its limits: the skin's size is the least.
    setMinimumSize(kWidth, kHeight);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QRect saved(store.ReadInteger(kSection, QStringLiteral("Left"), x()),
                      store.ReadInteger(kSection, QStringLiteral("Top"), y()),
                      std::clamp(width, minimumWidth(), maximumWidth()),
                      std::clamp(height, minimumHeight(), maximumHeight()));
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    setGeometry(PlaceOnScreens(saved, screens, minimumSize(), kTitleHeight));
    m_restoredPlace = pos();
    if (m_treeSplit)
        m_treeSplit->SetShare(store.ReadInteger(kSection, QStringLiteral("Tree"), m_treeSplit->Share()));
    if (store.ReadBool(kSection, QStringLiteral("Maximized"), false))
        setWindowState(windowState() | Qt::WindowMaximized);
}

void Tfm_main::RestoreWindowView() {
    const SettingsStore &store = *m_settings;
    // A file from the command line decides the view itself; the CD view is left for the
    // user to enter, as entering it reads the drive.
    if (m_arguments.isEmpty() &&
        store.ReadString(kSection, QStringLiteral("View"), QString()) == QLatin1String("library")) {
        ShowLibraryView(false);
        MarkSidebar(QStringLiteral("local"));
    }
    if (store.ReadBool(kSection, QStringLiteral("Recordings"), false) && m_context.state.RecordingsListConcealed)
        m_radio->ShowConceal();
    for (QTreeView *list : ColumnLists()) {
        const QString text = store.ReadString(kSection, ColumnsKey(list), QString());
        auto *fit = list->findChild<ColumnFit *>(QString(), Qt::FindDirectChildrenOnly);
        if (text.isEmpty() || !fit)
            continue;
        QList<int> widths;
        bool allNumbers = true;
        for (const QString &part : text.split(QLatin1Char(','))) {
            bool ok = false;
            widths << part.trimmed().toInt(&ok);
            allNumbers = allNumbers && ok;
        }
        // Kept for the list's width then: a window closed maximised reopens with its columns
        // in the same proportions, not as wide as they were on the whole screen.
        const int forWidth = store.ReadInteger(kSection, ColumnsKey(list) + QStringLiteral(" width"), 0);
        if (allNumbers)
            fit->SetWidths(widths, forWidth); // a list that changed its columns since keeps its own
    }
}

void Tfm_main::SaveWindowState() {
    if (!m_settings)
        return;
    SettingsStore &store = *m_settings;
    const QRect g = (isMaximized() || isFullScreen()) ? normalGeometry() : geometry();
    SettingsStore::Batch batch(store);
    store.WriteInteger(kSection, QStringLiteral("Left"), g.x());
    store.WriteInteger(kSection, QStringLiteral("Top"), g.y());
    store.WriteInteger(kSection, QStringLiteral("Width"), g.width());
    store.WriteInteger(kSection, QStringLiteral("Height"), g.height());
    store.WriteBool(kSection, QStringLiteral("Maximized"), isMaximized());
    const View view = m_context.state.CurrentView;
    store.WriteString(kSection, QStringLiteral("View"),
                      view == View::Library ? QStringLiteral("library")
                      : view == View::Cd    ? QStringLiteral("cd")
                                            : QStringLiteral("radio"));
    store.WriteBool(kSection, QStringLiteral("Recordings"), !m_context.state.RecordingsListConcealed);
    if (m_treeSplit)
        store.WriteInteger(kSection, QStringLiteral("Tree"), m_treeSplit->Share());
    for (QTreeView *list : ColumnLists()) {
        if (auto *fit = list->findChild<ColumnFit *>(QString(), Qt::FindDirectChildrenOnly)) {
            QStringList widths;
            for (int w : fit->Widths())
                widths << QString::number(w);
            store.WriteString(kSection, ColumnsKey(list), widths.join(QLatin1Char(',')));
            store.WriteInteger(kSection, ColumnsKey(list) + QStringLiteral(" width"), list->width());
        }
    }
    batch.Commit();
}
