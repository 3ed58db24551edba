#pragma once

#include <curl/curl.h>

// libcurl's functions as the client calls them. Only FTP and the cloud's HTTPS use libcurl, so a program loads
// it when the first of those runs (MIRAVEL_CURL_ON_DEMAND), not at start-up: the plain HTTP path to the
// terminals never does. Without it, the table points at the linked library.
struct CurlApi {
    CURL* (*easyInit)();
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyPerform)(CURL*);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    void (*easyCleanup)(CURL*);
    const char* (*easyStrerror)(CURLcode);
    CURLSH* (*shareInit)();
    CURLSHcode (*shareSetopt)(CURLSH*, CURLSHoption, ...);
    CURLSHcode (*shareCleanup)(CURLSH*);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);

    // The table, libcurl loaded and its global set-up run on the first call. When libcurl cannot be loaded,
    // every entry is a stand-in that fails: no handle, CURLE_FAILED_INIT, and a text naming the missing library.
    static const CurlApi& get();
};

inline const CurlApi& curlApi()
{
    return CurlApi::get();
}
