#include "client/CurlEasy.h"

#include <curl/curl.h>
#include <mutex>

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlEasy::CurlEasy()
    : m_errorBuffer(new char[CURL_ERROR_SIZE]())
{
    initCurlOnce();
    m_curl = curl_easy_init();
    if (m_curl)
        curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_errorBuffer.get());
}

CurlEasy::~CurlEasy()
{
    release();
}

CurlEasy::CurlEasy(CurlEasy&& other) noexcept
    : m_curl(other.m_curl)
    , m_errorBuffer(std::move(other.m_errorBuffer))
    , m_lists(std::move(other.m_lists))
{
    other.m_curl = nullptr;
    other.m_lists.clear();
}

CurlEasy& CurlEasy::operator=(CurlEasy&& other) noexcept
{
    if (this != &other) {
        release();
        m_curl = other.m_curl;
        m_errorBuffer = std::move(other.m_errorBuffer);
        m_lists = std::move(other.m_lists);
        other.m_curl = nullptr;
        other.m_lists.clear();
    }
    return *this;
}

void CurlEasy::release()
{
    // The handle first: its cleanup may still send (FTP QUIT) with the options that point at the lists.
    if (m_curl)
        curl_easy_cleanup(m_curl);
    m_curl = nullptr;
    for (curl_slist* list : m_lists)
        curl_slist_free_all(list);
    m_lists.clear();
}

curl_slist* CurlEasy::headerList(const std::vector<QByteArray>& lines)
{
    curl_slist* list = nullptr;
    for (const QByteArray& line : lines)
        list = curl_slist_append(list, line.constData());
    m_lists.push_back(list);
    return list;
}

QByteArray CurlEasy::errorText() const
{
    return m_errorBuffer ? QByteArray(m_errorBuffer.get()) : QByteArray();
}

void CurlEasy::clearError()
{
    if (m_errorBuffer)
        m_errorBuffer[0] = '\0';
}
