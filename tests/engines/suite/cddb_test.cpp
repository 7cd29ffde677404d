/*
 * Looks up a disc image in a CD database and checks what reaches the track list, with a small
 * local HTTP server giving prepared answers. The fixture opens the image and refreshes the disc
 * before a query, since the disc id and offsets sent to the server come from it. A lookup runs in
 * the background and reports by signal: 1 and 2 are steps on the way, 3 is success, -1 an error
 * and -2 no match. Tests must therefore keep the event loop running until a final status arrives.
 * The parser test calls the Cddb functions directly, without disc or network.
 */
#include "engines/suite/AudioCDGrabber2.h"
#include "engines/suite/FreeDBInformation2.h"

#include "support/CdImage.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// A CDDB server over HTTP on 127.0.0.1 answering each command from a table; "" = never answer.
class CddbStub : public QObject {
public:
    CddbStub() {
        // No port is given, so the system picks a free one and Port() tells the tests which.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request may arrive in pieces, so bytes are gathered until the blank line
                    // that ends the headers. The buffer is shared by all connections, which works
                    // as long as requests come one after another.
                    request += s->readAll();
                    if (!request.contains("\r\n\r\n"))
                        return;
                    const QByteArray target = request.split(' ').value(1);
                    request.clear();
                    // The second word of the request line is the target. QUrlQuery leaves plus
                    // signs alone, so they are turned into the spaces they stand for before the
                    // command is taken out.
                    const QString cmd = QUrlQuery(QUrl::fromEncoded(target).query().replace('+', ' '))
                                            .queryItemValue("cmd", QUrl::FullyDecoded);
                    // Recorded before the answer is chosen, so a command that gets no reply can
                    // still be checked.
                    commands << cmd;
                    const QByteArray body = cmd.startsWith("cddb query") ? queryAnswer : readAnswer;
                    if (body.isEmpty())
                        return; // the slow server
                    // No length is sent; closing the connection marks the end of the body.
                    // disconnectFromHost still sends what is waiting to be written.
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    int Port() const { return server.serverPort(); }
    QTcpServer server;
    QByteArray request, queryAnswer, readAnswer;
    QStringList commands;
};

// Builds a complete read answer: status line, key=value lines and a closing dot. Track titles
// count from 0, so the second title goes out as TTITLE1.
QByteArray Entry(const QString &dtitle, const QStringList &titles) {
    QByteArray e = "210 rock 12345678 CD database entry follows\r\n# xmcd\r\nDTITLE=" + dtitle.toUtf8() +
                   "\r\nDGENRE=Rock\r\nDYEAR=1999\r\n";
    for (int i = 0; i < titles.size(); ++i)
        e += "TTITLE" + QByteArray::number(i) + "=" + titles[i].toUtf8() + "\r\n";
    return e + "EXTD=\r\n.\r\n";
}

class CddbTest : public ::testing::Test {
protected:
    void SetUp() override {
        image = CdImage::Make(dir.path());
        grabber.InitializeGrabber();
        grabber.OpenImage(image.cuePath);
        grabber.RefreshDisc();
        info.site = "127.0.0.1";
        info.port = stub.Port();
        info.timeoutMs = 3000;
    }
    // Runs one lookup and returns the statuses it reported.
    QList<int> Lookup() {
        // The spy must exist before the query starts, or an early status could be missed. Its wait
        // also runs the event loop that the stub needs to answer, as both live in this thread. If
        // nothing comes for 20 s the loop gives up, and the short list fails the caller's
        // comparison.
        QSignalSpy status(&grabber, &AudioCDGrabber2::OnFreeDBQueryStatus);
        grabber.QueryFreeDB(&info, 1);
        while (status.isEmpty() || (status.last().first().toInt() > 0 && status.last().first().toInt() < 3))
            if (!status.wait(20000))
                break;
        QList<int> out;
        for (const auto &s : status)
            out << s.first().toInt();
        return out;
    }
    QTemporaryDir dir;
    CdImage image;
    AudioCDGrabber2 grabber;
    FreeDBInformation2 info;
    CddbStub stub;
};

// The id computed here from the layout the image was built with, not from the disc's TOC.
TEST_F(CddbTest, DiscIdMatchesAnIndependentComputation) {
    // Adds up the decimal digits of each track's start in seconds, counting the 150 sectors of
    // lead-in. Offsets 150, 301 and 534 at 75 sectors a second give 2, 4 and 7, so the sum is 13.
    int digits = 0, sectors = 0;
    for (int start : image.startSectors)
        for (int s = (start + 150) / 75; s > 0; s /= 10)
            digits += s % 10;
    for (const auto &t : CdImage::DefaultTracks())
        sectors += t.sectors;
    // Both ends are cut to whole seconds before subtracting, which can differ by one from dividing
    // the difference.
    const int length = (sectors + 150) / 75 - 150 / 75;
    // The digit sum fills the top byte, the length in seconds the middle two, and the track count
    // of 3 the lowest.
    const quint32 id = (quint32(digits % 255) << 24) | (quint32(length) << 8) | 3u;
    EXPECT_EQ(Cddb::DiscIdText(grabber.CddbDiscId()), Cddb::DiscIdText(id));
    EXPECT_EQ(grabber.CddbOffsets(), (QVector<int>{150, 150 + 151, 150 + 151 + 233}));
}

TEST_F(CddbTest, AnswersOfTheServer) {
    const QByteArray entry = Entry("The Band / Näive Album", {"One", "Two", "Three"});
    struct Case {
        const char *name;
        QByteArray query, read;
        QList<int> statuses;
    } cases[] = {
        {"exact", "200 rock 12345678 The Band / Album\r\n", entry, {1, 2, 3}},
        {"inexact", "211 close matches\r\nrock 12345678 The Band / Album\r\njazz 87654321 Other\r\n.\r\n", entry, {1, 2, 3}},
        {"none", "202 No match found\r\n", entry, {1, 2, -2}},
        {"error", "500 Command syntax error\r\n", entry, {1, 2, -1}},
        {"malformed", "<html>hello</html>", entry, {1, 2, -1}},
        {"bad entry", "200 rock 12345678 x\r\n", "210 rock x\r\nno equals here\r\n.\r\n", {1, 2, -1}},
        {"slow", "", "", {1, -1}},
    };
    for (const Case &c : cases) {
        // Each case gets a new grabber, so titles found in one case cannot make the next one pass.
        AudioCDGrabber2 fresh;
        fresh.OpenImage(image.cuePath);
        fresh.RefreshDisc();
        stub.queryAnswer = c.query;
        stub.readAnswer = c.read;
        stub.commands.clear();
        // The server that never answers gets a short limit to keep the test quick. It yields 1 and
        // then -1, without the 2 that the answered queries report.
        info.timeoutMs = QByteArray(c.name) == "slow" ? 400 : 3000;
        QSignalSpy status(&fresh, &AudioCDGrabber2::OnFreeDBQueryStatus);
        fresh.QueryFreeDB(&info, 1);
        while (status.isEmpty() || (status.last().first().toInt() > 0 && status.last().first().toInt() < 3))
            ASSERT_TRUE(status.wait(20000)) << c.name;
        QList<int> got;
        for (const auto &s : status)
            got << s.first().toInt();
        EXPECT_EQ(got, c.statuses) << c.name;
        ASSERT_FALSE(stub.commands.isEmpty()) << c.name;
        // The query carries the id, the track count and the three offsets. The text compared stops
        // at the space before the last value, the disc's length.
        EXPECT_TRUE(stub.commands[0].startsWith("cddb query " + Cddb::DiscIdText(fresh.CddbDiscId()) + " 3 150 301 534 "))
            << stub.commands[0].toStdString();
        fresh.RefreshDisc();
        // Tracks are selected from 0, so this is the second one, titled "Two" in the entry.
        fresh.SelectTrack(1);
        if (c.statuses.last() == 3) {
            // Category and id come from the server's answer, not from the disc. With several close
            // matches the first is read, here rock and not jazz.
            EXPECT_EQ(stub.commands.value(1), "cddb read rock 12345678") << c.name;
            EXPECT_EQ(fresh.GetTrackTitle(), "Two") << c.name;
            EXPECT_EQ(fresh.GetTrackArtist(), "The Band");
            EXPECT_EQ(fresh.GetTrackAlbum(), QString::fromUtf8("Näive Album"));
            EXPECT_EQ(fresh.GetTrackGenre(), "Rock");
        } else {
            EXPECT_EQ(fresh.GetTrackTitle(), "Session1 Track 2") << c.name; // the list stays
        }
    }
}

TEST_F(CddbTest, UnreachableServerAndProxyAreUsed) {
    CddbStub proxy; // a proxy receives the absolute URL of the server named
    proxy.queryAnswer = "202 No match found\r\n";
    // Names ending in .invalid never resolve, so an answer can only have come through the proxy.
    // It gets a single command, because no read follows when there is no match.
    info.site = "cddb.example.invalid";
    info.proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.Port());
    EXPECT_EQ(Lookup(), (QList<int>{1, 2, -2}));
    EXPECT_EQ(proxy.commands.size(), 1);
    info.proxy.clear();
    info.site = "127.0.0.1";
    info.port = 1; // nothing listens
    EXPECT_EQ(Lookup(), (QList<int>{1, -1}));
}

TEST(CddbParser, ContinuedAndOutOfRangeLines) {
    CddbDisc disc;
    const QByteArray entry = "210 rock 1 x\nDTITLE=A very long\nDTITLE= name / Al\nDTITLE=bum\n"
                             "TTITLE0=Fir\nTTITLE0=st\nTTITLE9=beyond\nTTITLE-1=neg\nTTITLEx=bad\n.\nTTITLE1=after end\n";
    ASSERT_TRUE(Cddb::ParseReadAnswer(entry, 2, &disc));
    // Repeated keys are joined as they stand: "A very long", " name / Al" and "bum" make one
    // title, which is then split at " / " into artist and album.
    EXPECT_EQ(disc.artist, "A very long name");
    EXPECT_EQ(disc.album, "Album");
    // The list has one place for each of the two tracks. Numbers outside that range or unreadable
    // are skipped, and the line after the dot does not count, so the second title stays empty.
    EXPECT_EQ(disc.titles, (QStringList{"First", ""}));
    EXPECT_FALSE(Cddb::ParseReadAnswer("401 not found\n", 2, &disc));

    // Control characters go as they go from CD-Text; the entry's own escapes are read.
    const QByteArray hostile = "210 rock 1 x\nDTITLE=\x1b[2JBand\x07 / Al\\tbum\\\\\n"
                               "TTITLE0=One\rTwo\x1b]0;title\x07\nTTITLE1=A\\nB\x7f\xc2\x9b\nDGENRE=\x01Rock\n.\n";
    // The same disc object is filled again, so old titles must be replaced, not added to. Escape,
    // bell, delete and the two-byte control character vanish, the written \t and \n become spaces,
    // and a doubled backslash becomes one.
    ASSERT_TRUE(Cddb::ParseReadAnswer(hostile, 2, &disc));
    EXPECT_EQ(disc.artist, "[2JBand");
    EXPECT_EQ(disc.album, "Al bum\\");
    EXPECT_EQ(disc.titles, (QStringList{"OneTwo]0;title", "A B"}));
    EXPECT_EQ(disc.genre, "Rock");
    // A status code is exactly three digits, so four or two give -1.
    EXPECT_EQ(Cddb::StatusCode("2000 x"), -1);
    EXPECT_EQ(Cddb::StatusCode("20"), -1);
    EXPECT_TRUE(Cddb::ParseQueryAnswer("211 x\n.\n").isEmpty());
}

} // namespace
