/*
 * Runs the directory searches one after another on a worker thread and gathers the stations they
 * return. For each search, Run builds the address with SearchUrl, fetches it, parses the body and
 * adds the records that can be stored to one vector. It emits nothing itself: progress and the
 * result are queued to the thread that owns the object. The first search that fails ends the run
 * with an error text and no stations. The owner sets m_cancel, which the worker's fetch options
 * and the queued result both read.
 */
#include "radio/StationUpdate.h"

#include "engines/output/UrlFetch.h"
#include "settings/SettingsStore.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QUrl>
#include <QUrlQuery>

namespace StationDirectory {

namespace {

const QString kSection = QStringLiteral("StationDirectory");

bool IsLoopback(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

Settings ReadSettings(const SettingsStore *store) {
    Settings s;
    // Without a store the defaults declared in Settings stand.
    if (!store)
        return s;
    s.base = store->ReadString(kSection, QStringLiteral("url"), s.base).trimmed();
    s.codec = store->ReadString(kSection, QStringLiteral("codec"), s.codec).trimmed();
    // qBound takes minimum, value, maximum: a stored limit of 0 becomes 1 and 9999 becomes 500.
    s.limit = qBound(1, store->ReadInteger(kSection, QStringLiteral("limit"), s.limit), 500);
    s.timeoutMs = qBound(100, store->ReadInteger(kSection, QStringLiteral("timeout"), s.timeoutMs), 120000);
    return s;
}

QByteArray SearchUrl(const Settings &settings, const QString &tag, QString *error) {
    // StrictMode makes a malformed address invalid instead of letting QUrl repair it into
    // something the user did not enter.
    QUrl url(settings.base, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool allowed = url.isValid() && !url.host().isEmpty() &&
                         (scheme == QLatin1String("https") ||
                          (scheme == QLatin1String("http") && IsLoopback(url.host())));
    if (!allowed || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
        *error = QStringLiteral("The station directory address \"%1\" is not an https:// address.")
                     .arg(settings.base);
        return {};
    }
    QString path = url.path();
    // Trailing slashes go first, so a base path of "/api/" and one of "/api" both give
    // "/api/json/stations/search", with no double slash.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/json/stations/search"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("tag"), tag);
    if (!settings.codec.isEmpty())
        query.addQueryItem(QStringLiteral("codec"), settings.codec);
    query.addQueryItem(QStringLiteral("order"), QStringLiteral("clickcount"));
    query.addQueryItem(QStringLiteral("reverse"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("limit"), QString::number(settings.limit));
    query.addQueryItem(QStringLiteral("hidebroken"), QStringLiteral("true"));
    url.setQuery(query);
    return url.toEncoded();
}

} // namespace StationDirectory

using namespace StationDirectory;

StationUpdate::StationUpdate(Settings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)) {}

// Destroying a std::thread that is still joinable terminates the program, so the worker has to be
// joined before m_worker goes.
StationUpdate::~StationUpdate() { Cancel(); }

void StationUpdate::Start() {
    // The thread stays joinable after Run has returned, until Cancel joins it; a second Start
    // therefore does nothing even when the first run is over.
    if (m_worker.joinable())
        return;
    // Cleared before the thread exists, so the worker cannot see a cancel left from earlier.
    m_cancel = false;
    m_worker = std::thread([this] { Run(); });
}

// The flag is set before the join, otherwise the join would wait for the remaining searches. Must
// not be called on the worker, since a thread cannot join itself. Calling it again, or before
// Start, is harmless.
void StationUpdate::Cancel() {
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

// Worker thread: fetches and parses only; results go to the owner's thread queued.
void StationUpdate::Run() {
    // Ends a run by queuing one call to the owner's thread, with the error and stations held in
    // the call itself, since Run's locals are gone by the time it executes. The call is bound to
    // this object, so Qt discards it if the object is destroyed first.
    auto finish = [this](const QString &error, std::vector<StationRecord> stations) {
        QMetaObject::invokeMethod(
            this,
            [this, error, stations = std::move(stations)] {
                if (m_cancel)
                    return; // a cancel that came after the worker's last step
                emit Finished(error, stations);
            },
            Qt::QueuedConnection);
    };
    UrlFetchOptions options;
    options.timeoutMs = m_settings.timeoutMs;
    options.maxBytes = kMaxAnswerBytes;
    options.cancelled = [this] { return m_cancel.load(); };

    const std::vector<Search> &searches = Searches();
    const int total = int(searches.size());
    std::vector<StationRecord> stations;
    for (int i = 0; i < total; ++i) {
        const Search &search = searches[size_t(i)];
        // i counts the searches already finished, so the first report is 0 of total. The tag is
        // copied because the call runs later on another thread.
        QMetaObject::invokeMethod(
            this, [this, i, total, tag = search.tag] { emit Progress(i, total, tag); }, Qt::QueuedConnection);
        QString error;
        const QByteArray url = SearchUrl(m_settings, search.tag, &error);
        if (url.isEmpty())
            return finish(error, {});
        // Only https leaves this machine; a redirect may not go back to plain http.
        options.protocols = url.startsWith("https:") ? "https" : "http";
        const UrlFetchResult answer = FetchUrl(url, options);
        const QString where = m_settings.base;
        switch (answer.outcome) {
        // Returns without calling finish, so a cancelled run posts no result.
        case UrlFetchResult::Cancelled: return;
        // Dividing by 1000.0 keeps fractions: 15000 ms reads as 15 seconds, 1500 ms as 1.5.
        case UrlFetchResult::TimedOut:
            return finish(QStringLiteral("The station directory at %1 did not answer within %2 seconds.")
                              .arg(where)
                              .arg(m_settings.timeoutMs / 1000.0),
                          {});
        // The shift by 20 turns the byte ceiling into whole units of 1048576 bytes for the
        // message.
        case UrlFetchResult::TooLarge:
            return finish(QStringLiteral("The station directory at %1 sent more than %2 MB for one search.")
                              .arg(where)
                              .arg(kMaxAnswerBytes >> 20),
                          {});
        case UrlFetchResult::Unreachable:
            return finish(QStringLiteral("The station directory at %1 could not be reached: %2.")
                              .arg(where, answer.error),
                          {});
        case UrlFetchResult::Answered: break;
        }
        // Answered means that a response arrived, not that it was a success, so the status is
        // checked before the body is parsed.
        if (!answer.Ok())
            return finish(QStringLiteral("The station directory at %1 answered with HTTP status %2.")
                              .arg(where)
                              .arg(answer.status),
                          {});
        std::vector<Listing> listings;
        if (!ParseStations(answer.body, &listings, &error))
            return finish(QStringLiteral("The station directory at %1 sent an answer Tunvira cannot read. %2")
                              .arg(where, error),
                          {});
        // A directory that ignores the limit it was asked for does not get to fill the file.
        if (listings.size() > size_t(m_settings.limit))
            listings.resize(size_t(m_settings.limit));
        // A listing for which ToRecord yields nothing is skipped; it does not fail the run.
        for (const Listing &listing : listings)
            if (auto record = ToRecord(listing, GenreForTags(listing.tags, search.genre)))
                stations.push_back(std::move(*record));
    }
    // Reached after the last search has succeeded. The empty error text is what marks success,
    // even when no station was found.
    finish(QString(), std::move(stations));
}
