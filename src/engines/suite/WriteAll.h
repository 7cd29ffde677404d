#pragma once

#include <QFile>

// Writes all of data. A short write is retried, so that one that cannot go on ends in an error
// carrying the system's reason (QFile reports a short write with none). Open the file
// unbuffered, or a failing buffered flush loses the reason the same way.
inline bool WriteAll(QFile &file, const char *data, qint64 size) {
    while (size > 0) {
        const qint64 n = file.write(data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}
