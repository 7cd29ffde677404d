#include "engines/output/CurlTransfer.h"

#include <mutex>

void CurlTransfer::InitializeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlTransfer::CurlTransfer() {
    InitializeOnce();
    m_easy = curl_easy_init();
    m_multi = curl_multi_init();
}

CurlTransfer::~CurlTransfer() {
    if (m_begun)
        curl_multi_remove_handle(m_multi, m_easy);
    if (m_easy)
        curl_easy_cleanup(m_easy);
    if (m_multi)
        curl_multi_cleanup(m_multi);
}

void CurlTransfer::Begin() {
    curl_multi_add_handle(m_multi, m_easy);
    m_begun = true;
}

CURLcode CurlTransfer::Result(CURLcode none) const {
    CURLcode code = none;
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &left))
        if (msg->msg == CURLMSG_DONE)
            code = msg->data.result;
    return code;
}
