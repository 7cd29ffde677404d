// The station info page opens only web addresses, and never starts its embedded browser as
// the administrator. What it hands to the desktop's browser the test takes.
#include "radio/Reminder.h"
#include "radio/Tfm_set.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace {

struct OpenedUrls {
    QList<QUrl> urls;
};

// The page asks for its two addresses through callbacks, so a test changes m_stream or m_home and
// the next click or Open sees the new value. Opened addresses and messages are collected instead
// of reaching the desktop or a dialog.
class StationInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_page.OpenInDesktop = [this](const QUrl &url) {
            m_opened.urls << url;
            return true;
        };
        Reminder::SetHandler([this](bool, const QString &text) {
            m_messages << text;
            return true;
        });
    }
    // The handler is shared by the whole program and captures this fixture, so it must go before
    // the fixture does.
    void TearDown() override { Reminder::SetHandler({}); }

    OpenedUrls m_opened;
    QStringList m_messages;
    QString m_stream = QStringLiteral("http://127.0.0.1:8000/live");
    QString m_home;
    // Declared last: the strings its callbacks read are then built before the page and destroyed
    // after it.
    Tfm_set m_page{[this] { return m_stream; }, [this] { return m_home; }};
};

} // namespace

TEST_F(StationInfoTest, HomeOpensOnlyWebAddresses) {
    // What a server may send as its icy-url.
    const QStringList hostile{"file:///etc/passwd",
                              " FILE:///etc/shadow",
                              "data:text/html,<script>alert(1)</script>",
                              "javascript:alert(document.cookie)",
                              "ftp://127.0.0.1/pub",
                              "http:///no-host",
                              "/etc/passwd"};
    // The refusal must not depend on the user, since root and others take different ways to open a
    // page.
    for (bool root : {true, false}) {
        m_page.RunningAsRoot = [root] { return root; };
        for (const QString &home : hostile) {
            SCOPED_TRACE((home + (root ? " as root" : "")).toStdString());
            m_home = home;
            // Cleared for each address, so the count of 1 below belongs to this click alone.
            m_messages.clear();
            m_page.Button2->click();
            EXPECT_TRUE(m_opened.urls.isEmpty());
            EXPECT_FALSE(m_page.HasBrowser());
            EXPECT_TRUE(m_page.Address().isEmpty());
            ASSERT_EQ(m_messages.size(), 1);
            EXPECT_TRUE(m_messages[0].contains("http or https"));
        }
    }
    // The same check guards the stream address the page opens.
    m_stream = "file:///etc/passwd";
    m_page.Open();
    EXPECT_TRUE(m_opened.urls.isEmpty());
    EXPECT_FALSE(m_page.isVisible());
}

TEST_F(StationInfoTest, AsRootThePageGoesToTheDesktopBrowser) {
    m_page.RunningAsRoot = [] { return true; };
    m_page.Open();
    // Root gets the page in the desktop's browser, with no embedded browser made and the page
    // itself kept hidden.
    EXPECT_EQ(m_opened.urls, QList<QUrl>{QUrl("http://127.0.0.1:8000/live")});
    EXPECT_FALSE(m_page.HasBrowser());
    EXPECT_FALSE(m_page.isVisible());
    EXPECT_TRUE(m_messages.isEmpty());

    m_home = "  https://home.example/station  ";
    m_page.Button2->click();
    // The blanks around the address are trimmed before it is opened. value(1) gives an empty
    // address if there was no second opening, so the test fails instead of reading past the list.
    EXPECT_EQ(m_opened.urls.value(1), QUrl("https://home.example/station"));
    EXPECT_EQ(m_page.Address(), "https://home.example/station");
    EXPECT_FALSE(m_page.HasBrowser());
}

