#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <gtest/gtest.h>

// A test that needs an outside program: on a developer's machine without it the test is
// skipped, but under CI (the CI variable set), where scripts/deps.sh installs every such
// program, a missing one is a failure that names it rather than a quiet pass. A macro, as
// GTEST_SKIP and GTEST_FAIL return from the test body or SetUp they are written in.
#define TUNVIRA_REQUIRE_TOOL(program)                                                          \
    do {                                                                                       \
        const QString tunviraTool_ = QStringLiteral(program);                                  \
        if (QStandardPaths::findExecutable(tunviraTool_).isEmpty()) {                          \
            if (qEnvironmentVariableIsSet("CI"))                                               \
                GTEST_FAIL() << "needs " << program << ", which is not installed";             \
            else                                                                               \
                GTEST_SKIP() << program << " is not installed";                                \
        }                                                                                      \
    } while (0)
