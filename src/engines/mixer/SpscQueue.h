#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>

// Fixed-size queue between exactly one producer thread and one consumer thread, without locks
// or allocation, so the audio thread may use either end.
template <typename T, std::size_t Capacity>
class SpscQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    // Producer only. False when full.
    bool Push(const T &value) {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail - m_head.load(std::memory_order_acquire) == Capacity)
            return false;
        m_items[tail & (Capacity - 1)] = value;
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer only. False when empty.
    bool Pop(T &value) {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tail.load(std::memory_order_acquire))
            return false;
        value = m_items[head & (Capacity - 1)];
        m_head.store(head + 1, std::memory_order_release);
        return true;
    }

    // Either side; exact only while the other side is idle.
    std::size_t Size() const {
        return m_tail.load(std::memory_order_acquire) - m_head.load(std::memory_order_acquire);
    }

private:
    std::array<T, Capacity> m_items{};
    alignas(64) std::atomic<std::size_t> m_head{0};
    alignas(64) std::atomic<std::size_t> m_tail{0};
};

// Ring of samples between one producer and one consumer thread, without locks; the storage is
// allocated once by the constructor.
template <typename T>
class SpscRing {
public:
    explicit SpscRing(std::size_t capacityPow2) : m_mask(capacityPow2 - 1), m_data(new T[capacityPow2]) {}
    ~SpscRing() { delete[] m_data; }
    SpscRing(const SpscRing &) = delete;
    SpscRing &operator=(const SpscRing &) = delete;

    // Producer only. Returns the samples written (fewer when full).
    std::size_t Write(const T *src, std::size_t count) {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        const std::size_t room = m_mask + 1 - (tail - m_head.load(std::memory_order_acquire));
        const std::size_t n = count < room ? count : room;
        // Two straight copies (before and after the wrap) rather than a masked index a sample.
        const std::size_t at = tail & m_mask;
        const std::size_t first = std::min(n, m_mask + 1 - at);
        std::copy_n(src, first, m_data + at);
        std::copy_n(src + first, n - first, m_data);
        m_tail.store(tail + n, std::memory_order_release);
        return n;
    }

    // Consumer only. Returns the samples read.
    std::size_t Read(T *dst, std::size_t count) {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        const std::size_t avail = m_tail.load(std::memory_order_acquire) - head;
        const std::size_t n = count < avail ? count : avail;
        const std::size_t at = head & m_mask;
        const std::size_t first = std::min(n, m_mask + 1 - at);
        std::copy_n(m_data + at, first, dst);
        std::copy_n(m_data, n - first, dst + first);
        m_head.store(head + n, std::memory_order_release);
        return n;
    }

    // Either side; exact only while the other side is idle.
    std::size_t Size() const {
        return m_tail.load(std::memory_order_acquire) - m_head.load(std::memory_order_acquire);
    }

private:
    std::size_t m_mask;
    T *m_data;
    alignas(64) std::atomic<std::size_t> m_head{0};
    alignas(64) std::atomic<std::size_t> m_tail{0};
};
