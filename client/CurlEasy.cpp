/*
 * Ties an easy handle to the error buffer and header lists it holds raw pointers to. The
 * destructor and move assignment free through release(), and a move empties its source so that
 * nothing is freed twice.
 */
#include "client/CurlEasy.h"

#include "client/CurlApi.h"

CurlEasy::CurlEasy()
    : m_errorBuffer(new char[CURL_ERROR_SIZE]())
{
    m_curl = curlApi().easyInit();  // libcurl is loaded and set up on the first handle
    if (m_curl)
        curlApi().easySetopt(m_curl, CURLOPT_ERRORBUFFER, m_errorBuffer.get());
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
        // Must run before the buffer is replaced: the old handle may write its error text there
        // until its cleanup ends.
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
        curlApi().easyCleanup(m_curl);
    m_curl = nullptr;
    for (curl_slist* list : m_lists)
        curlApi().slistFreeAll(list);
    m_lists.clear();
}

curl_slist* CurlEasy::headerList(const std::vector<QByteArray>& lines)
{
    curl_slist* list = nullptr;
    // curl copies each line, so `lines` may be temporary. No lines give a null list, which curl
    // takes as no custom headers.
    for (const QByteArray& line : lines)
        list = curlApi().slistAppend(list, line.constData());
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
