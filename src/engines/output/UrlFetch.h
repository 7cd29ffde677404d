#pragma once

#include <QByteArray>
#include <functional>

// Fetches a small document over http or https (a station's playlist): redirects followed, at
// most maxBytes, all within timeoutMs. Blocks the calling thread; gives up within a few
// milliseconds once `cancelled` turns true. False (body empty) on any failure, a larger body
// or a cancel. Any thread.
bool FetchDocument(const QByteArray &url, qsizetype maxBytes, int timeoutMs,
                   const std::function<bool()> &cancelled, QByteArray *body);
