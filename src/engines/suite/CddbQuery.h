#pragma once

#include "engines/suite/FreeDBInformation2.h"

#include <QString>
#include <functional>

namespace Cddb {

struct Server {
    QString site;
    int port = 80;
    int timeoutMs = 10000; // each command, connect included
    QString proxy;         // host[:port]; empty: no proxy at all
};

// One CDDB command over HTTP (the server's "/~cddb/cddb.cgi"). False when the server could not
// be reached in time or did not answer 200; `answer` holds what came otherwise. Blocks: run it
// on a worker thread.
bool Get(const Server &server, const QString &command, QByteArray *answer);

// A whole lookup: the query `queryCommand`, then the read of its first match for a disc of
// `tracks` tracks. `answered` runs (on the calling thread) once the query's answer is in.
// Returns the lookup's final status as OnFreeDBQueryStatus gives it: 3 with `disc` filled,
// -1 for a failure, -2 for a disc the server does not know.
int Lookup(const Server &server, const QString &queryCommand, int tracks,
           const std::function<void()> &answered, CddbDisc *disc);

} // namespace Cddb
