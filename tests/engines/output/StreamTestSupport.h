#pragma once

// Shared pieces of the output-layer tests: a sync recorder and a fixture that initialises the
// layer on the null device running as fast as the streams deliver.

#include "engines/mixer/DeviceMixer.h"
#include "engines/output/Bass.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

// Records what the syncs of one channel report; the callbacks run on the stream's thread.
class SyncLog {
public:
    void Attach(HSTREAM stream) {
        m_stream = stream;
        ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, &SyncLog::OnMeta, this), 0u);
        ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, &SyncLog::OnEnd, this), 0u);
    }
    // True once `text` has been the stream's metadata (now or through a sync) within `ms`.
    bool WaitForMeta(const QByteArray &text, int ms = 10000) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            return m_metas.contains(text) || BASS_StreamGetTags(m_stream, BASS_TAG_META).value(0) == text;
        });
    }
    bool WaitForEnd(int ms = 15000) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_ends > 0; });
    }
    QList<QByteArray> Metas() {
        std::lock_guard lock(m_mutex);
        return m_metas;
    }
    // The data of the last end sync: why the stream ended.
    DWORD EndData() {
        std::lock_guard lock(m_mutex);
        return m_endData;
    }

private:
    static void OnMeta(HSYNC, DWORD channel, DWORD, void *user) {
        auto *self = static_cast<SyncLog *>(user);
        const QByteArray text = BASS_StreamGetTags(channel, BASS_TAG_META).value(0);
        std::lock_guard lock(self->m_mutex);
        self->m_metas.append(text);
        self->m_changed.notify_all();
    }
    static void OnEnd(HSYNC, DWORD, DWORD data, void *user) {
        auto *self = static_cast<SyncLog *>(user);
        std::lock_guard lock(self->m_mutex);
        ++self->m_ends;
        self->m_endData = data;
        self->m_changed.notify_all();
    }

    HSTREAM m_stream = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<QByteArray> m_metas;
    int m_ends = 0;
    DWORD m_endData = DWORD(-1);
};

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        DeviceMixer::Instance().SetNullSpeed(0);
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 15000);
        BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 10000);
    }
    void TearDown() override {
        BASS_Free();
        DeviceMixer::Instance().SetNullSpeed(1.0);
    }
    QTemporaryDir m_config;
};
