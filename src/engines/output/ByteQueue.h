#pragma once

#include <QByteArray>
#include <condition_variable>
#include <mutex>

// Bytes from a stream's transport thread to its decoder thread. Write blocks while the queue
// is full (so a paused stream holds bounded memory); Read blocks until bytes, the end or an
// abort.
class ByteQueue {
public:
    explicit ByteQueue(qsizetype capacity) : m_capacity(capacity) {}
    bool Write(const char *data, qsizetype length); // false once aborted
    qsizetype Read(char *out, qsizetype length);    // 0 at the end or after an abort
    // As Read, but returns -1 when no byte came within waitMs.
    qsizetype Read(char *out, qsizetype length, int waitMs);
    void Finish();
    void Abort();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QByteArray m_data;
    qsizetype m_readPos = 0;
    qsizetype m_capacity;
    bool m_finished = false;
    bool m_aborted = false;
};
