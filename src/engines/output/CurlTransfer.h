#pragma once

#include <curl/curl.h>

// One easy handle driven through a multi handle of its own, so that the caller's loop can look
// at a cancel flag, a deadline or a stall between waits instead of sitting in a blocking
// perform. Both handles go together, the easy one taken off the multi first.
class CurlTransfer {
public:
    CurlTransfer();
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer &) = delete;
    CurlTransfer &operator=(const CurlTransfer &) = delete;

    bool Made() const { return m_easy && m_multi; } // false when curl could not make them
    CURL *Easy() const { return m_easy; }
    CURLM *Multi() const { return m_multi; }
    // Hands the easy handle, its options set, to the multi handle.
    void Begin();
    // curl's result for the finished transfer, or `none` when none has finished.
    CURLcode Result(CURLcode none) const;

    // Once per process; the constructor calls it too.
    static void InitializeOnce();

private:
    CURL *m_easy = nullptr;
    CURLM *m_multi = nullptr;
    bool m_begun = false;
};
