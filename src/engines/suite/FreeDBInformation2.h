#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

// One disc's entry as a CDDB server gives it (protocol 6: UTF-8 text).
struct CddbDisc {
    QString artist, album, genre, year;
    QStringList titles; // one per track, in disc order
    QStringList extras;
};

struct CddbMatch {
    QString category, discId, title;
};

// The answer parsers take the bytes of a whole answer; nothing in them trusts the server.
namespace Cddb {
// The three-digit code of the first line; -1 when the answer does not start with one.
int StatusCode(const QByteArray &answer);
// "cddb query": 200 gives one match, 210/211 a list ended by "."; other codes give none.
QVector<CddbMatch> ParseQueryAnswer(const QByteArray &answer, int *code = nullptr);
// "cddb read" with code 210: fills `disc` for `tracks` tracks; false for any other answer or an
// entry without a disc title.
bool ParseReadAnswer(const QByteArray &answer, int tracks, CddbDisc *disc);
QString DiscIdText(quint32 discId); // eight lower-case hex digits
} // namespace Cddb

// A text about the disc from outside (CD-Text, a CDDB answer) as the list, the file names and
// the tags take it: control characters (escape sequences' ESC, CR, BEL...) dropped, blanks
// trimmed, at most 255 characters.
QString CleanDiscText(const QString &text);

// The lookup's server settings (the Options dialog's FreeDB page) and its last result.
// Handed to AudioCDGrabber2::QueryFreeDB; read by the user-interface thread only.
class FreeDBInformation2 : public QObject {
    Q_OBJECT
public:
    explicit FreeDBInformation2(QObject *parent = nullptr) : QObject(parent) {}

    QString site = QStringLiteral("gnudb.gnudb.org");
    int port = 80;
    int timeoutMs = 10000;
    QString proxy; // host[:port]; empty: no proxy at all
    CddbDisc disc; // the last entry loaded
};
