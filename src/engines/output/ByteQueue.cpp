/*
 * Passes bytes between two threads through one buffer, guarded by one mutex and one condition
 * variable. Write adds what fits and waits for room for the rest; Read takes what is there, and
 * each change wakes the waiters to test their conditions again. After Finish the queued bytes can
 * still be read out, while Abort ends both sides at once.
 */
#include "engines/output/ByteQueue.h"

#include <algorithm>
#include <chrono>

bool ByteQueue::Write(const char *data, qsizetype length) {
    std::unique_lock lock(m_mutex);
    while (length > 0) {
        m_changed.wait(lock, [&] { return m_aborted || m_data.size() - m_readPos < m_capacity; });
        if (m_aborted)
            return false;
        // Read only moves m_readPos, so the spent bytes are dropped here, and only once they fill
        // half the buffer, which keeps the shifting of unread bytes rare.
        if (m_readPos > 0 && m_readPos >= m_data.size() / 2) {
            m_data.remove(0, m_readPos);
            m_readPos = 0;
        }
        const qsizetype n = std::min(length, m_capacity - (m_data.size() - m_readPos));
        m_data.append(data, n);
        data += n;
        length -= n;
        m_changed.notify_all();
    }
    return true;
}

qsizetype ByteQueue::Read(char *out, qsizetype length) {
    qsizetype n;
    while ((n = Read(out, length, 1000)) < 0) {
    }
    return n;
}

qsizetype ByteQueue::Read(char *out, qsizetype length, int waitMs) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(waitMs),
                            [&] { return m_aborted || m_finished || m_readPos < m_data.size(); }))
        return -1;
    if (m_aborted)
        return 0;
    // With room in `out`, n is 0 only when the queue is finished and drained.
    const qsizetype n = std::min(length, m_data.size() - m_readPos);
    std::copy_n(m_data.constData() + m_readPos, n, out);
    m_readPos += n;
    m_changed.notify_all();
    return n;
}

void ByteQueue::Finish() {
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_changed.notify_all();
}

void ByteQueue::Abort() {
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    m_changed.notify_all();
}
