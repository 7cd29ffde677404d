#include "core/AppContext.h"
#include "core/TextTreeModel.h"
#include "radio/RadioPane.h"
#include "radio/Reminder.h"
#include "radio/StationDirectory.h"
#include "radio/StationFile.h"
#include "radio/StationUpdate.h"
#include "radio/StationUpdateDialog.h"
#include "settings/SettingsStore.h"
#include "RadioPaneFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace {

using StationDirectory::Listing;

// One station object as the directory's search answers carry it, every field of the real
// answer present so the parser meets what it meets in the field.
QJsonObject Station(const QString &name, const QString &url, const QString &resolved, const QString &tags,
                    const QString &homepage = QStringLiteral("https://radio.example.org/")) {
    return QJsonObject{{"changeuuid", "0f5f6c1e-6b0a-4a52-9a0e-2c1e0c3b9d11"},
                       {"stationuuid", "96062a7b-0601-11e8-ae97-52543be04c81"},
                       {"serveruuid", QJsonValue()},
                       {"name", name},
                       {"url", url},
                       {"url_resolved", resolved},
                       {"homepage", homepage},
                       {"favicon", ""},
                       {"tags", tags},
                       {"country", "Germany"},
                       {"countrycode", "DE"},
                       {"iso_3166_2", QJsonValue()},
                       {"state", ""},
                       {"language", "english"},
                       {"languagecodes", "en"},
                       {"votes", 1234},
                       {"lastchangetime", "2024-01-02 03:04:05"},
                       {"lastchangetime_iso8601", "2024-01-02T03:04:05Z"},
                       {"codec", "MP3"},
                       {"bitrate", 128},
                       {"hls", 0},
                       {"lastcheckok", 1},
                       {"clickcount", 321},
                       {"clicktrend", -2},
                       {"ssl_error", 0},
                       {"geo_lat", QJsonValue()},
                       {"geo_long", QJsonValue()},
                       {"has_extended_info", false}};
}

QByteArray Answer(const QJsonArray &stations) { return QJsonDocument(stations).toJson(QJsonDocument::Compact); }

// A stand-in for the directory on 127.0.0.1, served from the test's own event loop. Each search
// gets the answer recorded for its tag ("[]" for the others); one tag can be made to misbehave.
class DirectoryStub : public QObject {
public:
    DirectoryStub() {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
            }
        });
    }

    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    std::map<QString, QByteArray> answers; // by tag
    QString oddTag;                        // the tag whose search gets the odd answer below
    QByteArray oddStatus = "200 OK";
    QByteArray oddBody;
    bool oddStalls = false; // read the request, never answer
    QStringList requests;   // path and query of each request

private:
    void Serve(QTcpSocket *socket) {
        QByteArray &pending = m_pending[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n"))
            return;
        const QByteArray target = pending.split(' ').value(1);
        requests << QString::fromLatin1(target);
        const QString tag = QUrlQuery(QUrl(QString::fromLatin1(target)).query()).queryItemValue(
            QStringLiteral("tag"), QUrl::FullyDecoded);
        QByteArray status = "200 OK";
        QByteArray body = answers.count(tag) ? answers[tag] : QByteArray("[]");
        if (!oddTag.isEmpty() && tag == oddTag) {
            if (oddStalls)
                return;
            status = oddStatus;
            body = oddBody;
        }
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::map<QTcpSocket *, QByteArray> m_pending;
};

class StationDirectoryTest : public RadioPaneTest {
protected:
    void SetUp() override {
        RadioPaneTest::SetUp();
        m_settings->WriteString("StationDirectory", "url", m_stub.Base());
    }

    QString RadioPath() const { return m_dir.filePath("radio.dat"); }
    QByteArray RadioBytes() const {
        QFile f(RadioPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    StationUpdateDialog *Dialog() { return m_surface.findChild<StationUpdateDialog *>(); }

    // Runs "Update stations" to its end; returns the dialog's closing text.
    QString RunUpdate() {
        m_pane->UpdateStations();
        QPointer<StationUpdateDialog> dialog = Dialog();
        EXPECT_TRUE(dialog && dialog->isVisible());
        if (!dialog)
            return {};
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog || dialog->Done(); }, 60000));
        if (!dialog)
            return {};
        const QString text = dialog->lab_update->text();
        // The whole closing text is in view, however many lines it wraps to.
        const QLabel *label = dialog->lab_update;
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << text.toStdString();
        dialog->btn_cancel->click(); // reads "Close" now
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 5000));
        return text;
    }
    QStringList Shown(const QString &node) {
        ClickNode(node);
        return Captions(LV());
    }

    DirectoryStub m_stub;
};

TEST_F(StationDirectoryTest, StationsLandUnderTheirGenresOnceEach) {
    const QString fifty = QStringLiteral("http://s.example.org/") + QString(29, 'a'); // 50 bytes
    m_stub.answers["jazz"] = Answer({
        Station("Smooth Nights", "http://smooth.example.org/pls", "http://smooth.example.org/live.mp3",
                "smooth jazz,jazz"),
        Station("Plain Jazz", fifty, "", "jazz"),
        Station("Long Resolved", "http://short.example.org/s", fifty + "b", "bebop", "https://a.example.org/" + QString(40, 'h')),
    });
    m_stub.answers["electronic"] = Answer({
        Station("Techno\nStation\t\u2028One", "http://techno.example.org/s", "", "Techno, electronic"),
        Station("Too Long", fifty + "x", fifty + "y", "house"),
        Station("   ", "http://blank.example.org/s", "", "house"),
        Station("Sneaky", "file:///etc/passwd", "javascript:alert(1)", "house"),
    });
    // Found again by another search: still one station.
    m_stub.answers["rock"] = Answer({
        Station("Smooth Nights", "http://smooth.example.org/pls", "http://smooth.example.org/live.mp3", ""),
        Station("Rock Around", "https://rock.example.org/stream", "", "newwave"),
    });
    // A station the user added by hand with the same address is not added twice.
    StationFile(RadioPath()).Append({"", "https://rock.example.org/stream", "Mine", "My Rock"});

    const QString text = RunUpdate();
    EXPECT_TRUE(text.contains("Added 4 new stations")) << text.toStdString();
    const std::vector<StationRecord> stored = StationFile(RadioPath()).ReadAll();
    ASSERT_EQ(stored.size(), 5u);
    const std::vector<StationRecord> expected = {
        {"", "https://rock.example.org/stream", "Mine", "My Rock"},
        // In the order of the searches: "electronic" is asked before "jazz".
        {"https://radio.example.org/", "http://techno.example.org/s", "Electronic, Techno", "Techno Station One"},
        {"https://radio.example.org/", "http://smooth.example.org/live.mp3", "Jazz, Smooth", "Smooth Nights"},
        {"https://radio.example.org/", fifty, "Jazz", "Plain Jazz"},
        // The resolved address would be cut, so the registered one is kept; so is the home page.
        {"", "http://short.example.org/s", "Jazz", "Long Resolved"},
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(stored[i].ToRow(), expected[i].ToRow()) << i;

    EXPECT_EQ(Shown("Smooth"), QStringList{"Smooth Nights"});
    EXPECT_EQ(Shown("Jazz").size(), 3) << Shown("Jazz").join('|').toStdString();
    EXPECT_EQ(Shown("Techno"), QStringList{"Techno Station One"});
    EXPECT_EQ(Shown("Electronic"), QStringList{"Techno Station One"});

    // Each search asks for the most played working stations of its tag and codec.
    EXPECT_TRUE(m_stub.requests.contains(
        "/json/stations/search?tag=jazz&codec=MP3&order=clickcount&reverse=true&limit=20&hidebroken=true"))
        << m_stub.requests.join('\n').toStdString();
    EXPECT_EQ(m_stub.requests.size(), int(StationDirectory::Searches().size()));

    // A second update finds nothing new and leaves the file as it was.
    const QByteArray before = RadioBytes();
    const QString again = RunUpdate();
    EXPECT_TRUE(again.contains("No new stations")) << again.toStdString();
    EXPECT_EQ(RadioBytes(), before);
    EXPECT_TRUE(m_messages.isEmpty());
}

// A directory that ignores the limit: each search keeps the first `limit` stations it sent, and
// an update that would take the file past its ceiling writes nothing and says why.
TEST_F(StationDirectoryTest, AnUpdateKeepsToItsLimitAndItsCeiling) {
    m_settings->WriteInteger("StationDirectory", "limit", 3);
    auto many = [](const QString &tag, int count) {
        QJsonArray stations;
        for (int i = 0; i < count; ++i)
            stations.append(Station(QStringLiteral("%1 %2").arg(tag).arg(i),
                                    QStringLiteral("http://%1.example.org/%2").arg(tag).arg(i), "", tag));
        return Answer(stations);
    };
    m_stub.answers["jazz"] = many("jazz", 400);
    m_stub.answers["rock"] = many("rock", 400);
    const QString text = RunUpdate();
    EXPECT_TRUE(text.contains("Added 6 new stations")) << text.toStdString();
    EXPECT_EQ(Names("radio.dat"), (QStringList{"jazz 0", "jazz 1", "jazz 2", "rock 0", "rock 1", "rock 2"}));

    // Two short of the ceiling: the next update's new stations would pass it.
    QByteArray full;
    for (qsizetype i = 0; i < StationDirectory::kMaxStationsAfterUpdate - 2; ++i)
        full += StationRecord{"", QStringLiteral("http://f.example.org/%1").arg(i), "Jazz", "F"}.ToBytes();
    {
        QFile f(RadioPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(full) == full.size());
    }
    const QByteArray before = RadioBytes();
    m_stub.answers["rock"] = many("metal", 3);
    const QString refused = RunUpdate();
    EXPECT_TRUE(refused.contains("would add 6 stations and bring the radio stations to 10004, more than the 10000"))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains("The radio stations were not changed.")) << refused.toStdString();
    EXPECT_EQ(RadioBytes(), before);
}

TEST_F(StationDirectoryTest, CancelMidFetchStopsAtOnceAndWritesNothing) {
    // The first search has answered, the second hangs: what came so far must not be written.
    m_stub.answers["alternative"] = Answer({Station("Indie One", "http://indie.example.org/s", "", "indie")});
    m_stub.oddTag = "blues";
    m_stub.oddStalls = true;
    StationFile(RadioPath()).Append({"", "http://kept.example.org/s", "Jazz", "Kept"});
    const QByteArray before = RadioBytes();

    m_pane->UpdateStations();
    QPointer<StationUpdateDialog> dialog = Dialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_stub.requests.size() == 2 && dialog->bar_update->value() == 1; }, 20000));
    EXPECT_FALSE(dialog->Done());

    QElapsedTimer clock;
    clock.start();
    dialog->btn_cancel->click();
    EXPECT_LT(clock.elapsed(), 2000); // the worker notices within a poll, tens of milliseconds
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 5000));
    QTest::qWait(100); // a late result from the worker would arrive now
    EXPECT_EQ(RadioBytes(), before);
    EXPECT_EQ(m_stub.requests.size(), 2);
}

TEST_F(StationDirectoryTest, BadAnswersAreNamedAndChangeNothing) {
    const QByteArray big = "[" + QByteArray(5 << 20, ' ') + "]";
    struct Case {
        const char *name;
        QString base; // empty: the stub
        QByteArray status, body;
        bool stalls;
        const char *says;
    } cases[] = {
        {"server down", "http://127.0.0.1:1", "", "", false, "could not be reached"},
        {"not https", "http://directory.example.org", "", "", false, "is not an https:// address"},
        {"not JSON", "", "200 OK", "<html>busy</html>", false, "not JSON"},
        {"an object", "", "200 OK", R"({"stations":[]})", false, "not a list of stations"},
        {"not objects", "", "200 OK", R"([{"name":"a","url":"http://a.example.org/"}, 7])", false,
         "not a list of stations"},
        {"error status", "", "503 Service Unavailable", "[]", false, "HTTP status 503"},
        {"too large", "", "200 OK", big, false, "more than 4 MB"},
        {"slow", "", "", "", true, "did not answer within 0.5 seconds"},
    };
    // Earlier searches answer well, so a half-done update would have something to write.
    m_stub.answers["alternative"] = Answer({Station("Indie One", "http://indie.example.org/s", "", "indie")});
    m_settings->WriteInteger("StationDirectory", "timeout", 500);
    StationFile(RadioPath()).Append({"", "http://kept.example.org/s", "Jazz", "Kept"});
    const QByteArray before = RadioBytes();
    for (const Case &c : cases) {
        m_settings->WriteString("StationDirectory", "url", c.base.isEmpty() ? m_stub.Base() : c.base);
        m_stub.oddTag = "jazz";
        m_stub.oddStatus = c.status;
        m_stub.oddBody = c.body;
        m_stub.oddStalls = c.stalls;
        const QString text = RunUpdate();
        EXPECT_TRUE(text.contains(c.says)) << c.name << ": " << text.toStdString();
        EXPECT_TRUE(text.contains("The radio stations were not changed.")) << c.name;
        EXPECT_EQ(RadioBytes(), before) << c.name;
    }
}

Listing Listed(const QString &name, const QString &url, const QString &resolved, const QString &homepage) {
    Listing listing;
    listing.name = name;
    listing.url = url;
    listing.urlResolved = resolved;
    listing.homepage = homepage;
    return listing;
}

TEST(StationDirectoryRecords, WhatFitsAndWhereItGoes) {
    const QString fifty = QStringLiteral("https://e.example.org/") + QString(28, 'z');
    struct Case {
        const char *name;
        Listing listing;
        std::optional<StationRecord> record;
    } cases[] = {
        {"resolved preferred", Listed("A", "http://a.example.org/pls", "http://a.example.org/s", "https://a.example.org/"),
         StationRecord{"https://a.example.org/", "http://a.example.org/s", "G", "A"}},
        {"address of exactly 50 bytes", Listed("B", fifty, "", ""), StationRecord{"", fifty, "G", "B"}},
        {"no address fits", Listed("C", fifty + "1", fifty + "2", ""), std::nullopt},
        {"not http", Listed("D", "rtsp://d.example.org/s", "", ""), std::nullopt},
        {"blank inside the address", Listed("E", "http://e.example.org/a b", "", ""), std::nullopt},
        {"no name", Listed(" \t", "http://f.example.org/s", "", ""), std::nullopt},
        {"home page not http", Listed("G", "http://g.example.org/s", "", "javascript:x"), StationRecord{"", "http://g.example.org/s", "G", "G"}},
        {"name cleaned", Listed("\r\nH\u0007 \u2029name ", "http://h.example.org/s", "", ""),
         StationRecord{"", "http://h.example.org/s", "G", "H name"}},
        // 99 ASCII bytes and a two-byte character: the cut keeps whole characters.
        {"long name", Listed(QString(99, 'n') + QStringLiteral("\u00e9x"), "http://i.example.org/s", "", ""),
         StationRecord{"", "http://i.example.org/s", "G", QString(99, 'n')}},
        // The cut at 100 bytes falls on a blank: no name ends in one.
        {"long name cut at a blank", Listed(QString(99, 'n') + QStringLiteral(" Radio"), "http://j.example.org/s", "", ""),
         StationRecord{"", "http://j.example.org/s", "G", QString(99, 'n')}},
    };
    for (const Case &c : cases) {
        const auto record = StationDirectory::ToRecord(c.listing, "G");
        ASSERT_EQ(record.has_value(), c.record.has_value()) << c.name;
        if (record) {
            EXPECT_EQ(record->ToRow(), c.record->ToRow()) << c.name;
        }
    }

    const struct {
        const char *tags;
        const char *genre;
    } genres[] = {
        {"jazz,smooth jazz", "Jazz, Smooth"},    // a sub-genre wins over a genre named first
        {"Electronic , DNB", "Electronic, Drum and Bass"},
        {"german,christian", "Spirritual"},
        {"reggae", "World, Reggae/Island"},
        {"news,talk", "Spoken, Talk"},
        {"polka,schlager", "Fallback"},
        {"", "Fallback"},
    };
    TextTreeModel tree;
    tree.BuildStationTree();
    for (const auto &g : genres) {
        const QString genre = StationDirectory::GenreForTags(g.tags, "Fallback");
        EXPECT_EQ(genre, g.genre) << g.tags;
        EXPECT_TRUE(StationRecord::Fits(genre, StationRecord::kGenreCapacity));
    }
    // Every genre a search falls back to names nodes of the built-in tree.
    for (const StationDirectory::Search &s : StationDirectory::Searches())
        for (const QString &node : s.genre.split(QStringLiteral(", ")))
            EXPECT_TRUE(tree.FindNodeByText(node).isValid()) << node.toStdString();
}

} // namespace
