#include "engines/output/CurlTransfer.h"

#include "core/Descriptors.h"

#include <mutex>
#ifndef _WIN32
#include <sys/socket.h>
#endif

namespace {

// curl opens its connections without close-on-exec; a browser started while a station plays
// would otherwise keep the station's connection open after Stop.
curl_socket_t OpenSocket(void *, curlsocktype, curl_sockaddr *address) {
#ifdef SOCK_CLOEXEC
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
#else
    return ::socket(address->family, address->socktype, address->protocol);
#endif
}

} // namespace

void CurlTransfer::InitializeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlTransfer::CurlTransfer() {
    InitializeOnce();
    m_easy = curl_easy_init();
    m_multi = curl_multi_init();
    if (m_easy)
        curl_easy_setopt(m_easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    // The multi handle's wake-up pair is made without close-on-exec.
    Descriptors::MarkAllCloseOnExec();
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
