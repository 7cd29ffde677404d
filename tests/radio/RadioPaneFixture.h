/*
 * Builds a live radio view over a temporary data folder, so that a test can drive the view and
 * then look at the files it leaves. SetUp lays out the station files, settings, command hook and
 * message handler first, because the pane is constructed on top of them. Tests fill files with
 * Write, act through ClickNode or the pane itself, and read results back through Names, LV and the
 * recorded messages.
 */
#pragma once

#include "core/AppContext.h"
#include "radio/RadioPane.h"
#include "radio/Reminder.h"
#include "radio/StationFile.h"
#include "settings/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

inline QStringList Captions(QTreeWidget *list) {
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(0);
    return names;
}

// A radio view on a bare surface, with its data files in a temporary folder, the output layer
// on the null device and the message boxes answered by the test.
class RadioPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_context.state.DataFolder = m_dir.path() + '/';
        // The files start out existing and empty, which the code under test treats differently
        // from a missing file.
        for (const char *name : {"radio.dat", "history.dat", "favorites.dat"}) {
            QFile f(m_dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        m_settings = std::make_unique<SettingsStore>(m_dir.filePath("temp.ini"));
        m_context.settings = m_settings.get();
        m_context.commands.SetTimeDisplay = [this](const QString &t) { m_timeDisplay = t; };
        Reminder::SetHandler([this](bool question, const QString &text) {
            m_messages << text;
            return m_answer;
        });
        m_surface.resize(588, 442);
        m_pane = std::make_unique<RadioPane>(&m_surface, m_context);
        // The flag is read at each call, so a test can change m_networkUp after SetUp.
        m_pane->Player().CheckConnection = [this] { return m_networkUp; };
        m_surface.show();
    }
    // The pane goes first, while its context, settings and surface still exist; then the handler
    // that captures this fixture is taken out.
    void TearDown() override {
        m_pane.reset();
        Reminder::SetHandler({});
    }

    QString File(const QString &name) const { return m_dir.filePath(name); }
    void Write(const QString &name, const std::vector<StationRecord> &records) {
        StationFile file(File(name));
        file.Clear();
        for (const StationRecord &r : records)
            file.Append(r);
    }
    QStringList Names(const QString &name) const {
        QStringList names;
        for (const StationRecord &r : StationFile(File(name)).ReadAll())
            names << r.Name;
        return names;
    }
    void ClickNode(const QString &text) {
        // A fatal failure here leaves only this helper; the calling test runs on.
        ASSERT_TRUE(m_pane->SelectNode(text)) << text.toStdString();
        m_pane->tvClick();
    }
    QTreeWidget *LV() const { return m_pane->LV; }

    QTemporaryDir m_dir;
    AppContext m_context;
    std::unique_ptr<SettingsStore> m_settings;
    QWidget m_surface;
    std::unique_ptr<RadioPane> m_pane;
    QString m_timeDisplay;
    QStringList m_messages;
    bool m_answer = true;
    bool m_networkUp = true;
};
