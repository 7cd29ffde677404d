#include "support/ShownTitle.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace {

// _NET_WM_NAME as the X server has it, or a null string when the window has none yet.
QString ServerTitle(WId id, QString *problem) {
    QProcess xprop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")); // titles printed, not escaped
    xprop.setProcessEnvironment(env);
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(id), QStringLiteral("-notype"),
                                          QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0) {
        *problem = QStringLiteral("xprop failed: ") + QString::fromUtf8(xprop.readAllStandardError());
        return {};
    }
    // _NET_WM_NAME = "text"   (quotes and backslashes inside escaped with a backslash)
    const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype open = line.indexOf(QLatin1Char('"'));
    if (open < 0 || !line.endsWith(QLatin1Char('"'))) {
        *problem = QStringLiteral("no title on the server: ") + line;
        return {};
    }
    QString title;
    for (qsizetype i = open + 1; i < line.size() - 1; ++i) {
        if (line[i] == QLatin1Char('\\') && i + 1 < line.size() - 1)
            ++i;
        title += line[i];
    }
    return title;
}

} // namespace

::testing::AssertionResult TitleShown(QWidget *window, const QString &expected) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        if (window->windowTitle() == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "title is \"" << window->windowTitle().toStdString()
                                             << "\", meant \"" << expected.toStdString() << "\"";
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        return ::testing::AssertionFailure() << "needs xprop (x11-utils) to read titles from the X server";
    if (!window->isVisible())
        return ::testing::AssertionFailure() << "the window is not shown";
    QString shown, problem;
    const QDeadlineTimer deadline(15000);
    for (;;) {
        QCoreApplication::processEvents();
        QWindow *handle = window->windowHandle();
        if (handle && handle->isExposed()) {
            problem.clear();
            shown = ServerTitle(handle->winId(), &problem);
            if (problem.isEmpty() && shown == expected)
                return ::testing::AssertionSuccess();
        }
        if (deadline.hasExpired())
            break;
        QThread::msleep(20);
    }
    if (!problem.isEmpty())
        return ::testing::AssertionFailure() << problem.toStdString();
    return ::testing::AssertionFailure() << "the X server shows \"" << shown.toStdString() << "\", meant \""
                                         << expected.toStdString() << "\"";
}
