#pragma once

#include <QByteArray>
#include <memory>
#include <vector>

typedef void CURL;
struct curl_slist;

// The one owner of a libcurl easy handle, its header lists and its error buffer: move-only, and its destructor
// frees all three. HTTP and FTP use it alike.
class CurlEasy {
public:
    CurlEasy();  // a fresh handle with the error buffer registered; curl's global set-up runs once
    ~CurlEasy();
    CurlEasy(CurlEasy&& other) noexcept;
    CurlEasy& operator=(CurlEasy&& other) noexcept;
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* get() const { return m_curl; }
    explicit operator bool() const { return m_curl != nullptr; }

    // A header list that lives as long as this owner; handed to CURLOPT_HTTPHEADER.
    curl_slist* headerList(const std::vector<QByteArray>& lines);

    // What curl wrote into the error buffer during the last perform; cleared by clearError().
    QByteArray errorText() const;
    void clearError();

private:
    void release();

    CURL* m_curl = nullptr;
    std::unique_ptr<char[]> m_errorBuffer;  // on the heap, so that a move keeps the address curl holds
    std::vector<curl_slist*> m_lists;
};
