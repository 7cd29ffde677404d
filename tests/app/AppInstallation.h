#pragma once

#include "app/Tfm_main.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A program folder of its own (with the built skin file) and private XDG folders, so each
// test starts like a fresh installation.
struct Installation {
    QTemporaryDir program, config, data;
    QStringList notices; // the main window's notices, in order
    Installation() {
        QFile::link(QStringLiteral(TUNVIRA_BUILD_DIR "/mp3enc.dll"), program.filePath("mp3enc.dll"));
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
    }
    std::unique_ptr<Tfm_main> Start(const QStringList &args = {}) {
        auto window = std::make_unique<Tfm_main>(args);
        window->State().ProgramFolder = program.path();
        // Yes to closing; no folder scan when the library view finds an empty library.
        window->AnswerForTest = [](const QString &text) { return text != "Rescan"; };
        window->NoticeForTest = [this](const QString &text) { notices << text; };
        EXPECT_TRUE(window->FormCreate());
        window->show();
        return window;
    }
    QString Data(const QString &name) const { return program.filePath("record/" + name); }
};
