/*
 * Looks a disc up with two blocking HTTP requests, one after the other. Lookup sends the query,
 * takes the category and disc id of the first match, and sends a read whose answer fills the
 * caller's disc. Both requests go through Get, which judges only the HTTP exchange; the CDDB
 * status code inside the body is judged in Lookup.
 */
#include "engines/suite/CddbQuery.h"

#include "engines/output/UrlFetch.h"

#include <QUrl>
#include <QUrlQuery>

namespace Cddb {

namespace {
constexpr qsizetype kMaxAnswerBytes = 1 << 20; // a disc entry is a few kilobytes
}

bool Get(const Server &server, const QString &command, QByteArray *answer) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(server.site);
    url.setPort(server.port);
    url.setPath(QStringLiteral("/~cddb/cddb.cgi"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("cmd"), command);
    query.addQueryItem(QStringLiteral("hello"), QStringLiteral("user localhost Tunvira 1.0"));
    query.addQueryItem(QStringLiteral("proto"), QStringLiteral("6"));
    url.setQuery(query);

    UrlFetchOptions options;
    options.protocols = "http";
    options.maxRedirects = 0;
    options.timeoutMs = server.timeoutMs;
    options.maxBytes = kMaxAnswerBytes;
    options.proxy = server.proxy.trimmed().toUtf8();
    options.userAgent.clear();
    // Spaces, encoded as %20, are sent as plus signs: "cddb read rock 1" travels as
    // cddb+read+rock+1.
    UrlFetchResult result = FetchUrl(url.toEncoded().replace("%20", "+"), options);
    *answer = std::move(result.body);
    return result.outcome == UrlFetchResult::Answered && result.status == 200;
}

int Lookup(const Server &server, const QString &queryCommand, int tracks,
           const std::function<void()> &answered, CddbDisc *disc) {
    QByteArray answer;
    if (!Get(server, queryCommand, &answer))
        return -1;
    if (answered)
        answered();
    int code = 0;
    const QVector<CddbMatch> matches = ParseQueryAnswer(answer, &code);
    // A success code without a match that could be parsed counts as an unknown disc, like 202;
    // other answers without matches are failures.
    if (code == 202 || (matches.isEmpty() && (code == 200 || code == 210 || code == 211)))
        return -2;
    if (matches.isEmpty())
        return -1;
    QByteArray entry;
    const QString read = QStringLiteral("cddb read %1 %2").arg(matches[0].category, matches[0].discId);
    if (!Get(server, read, &entry))
        return -1;
    if (!ParseReadAnswer(entry, tracks, disc))
        return StatusCode(entry) == 401 ? -2 : -1;
    return 3;
}

} // namespace Cddb
