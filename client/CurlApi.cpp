/*
 * Fills the table through which the client reaches libcurl. With MIRAVEL_CURL_ON_DEMAND the
 * library is opened with dlopen and its functions are looked up by name; if either step fails, the
 * table holds the local missing… functions, so a caller gets an ordinary failure and not a null
 * function pointer. Otherwise it holds the linked functions. On success curl's global set-up has
 * run before get() hands the table out.
 */
#include "client/CurlApi.h"

#include <cstdio>
#include <mutex>

#ifdef MIRAVEL_CURL_ON_DEMAND
#include <dlfcn.h>
#endif

namespace {

#ifdef MIRAVEL_CURL_ON_DEMAND

constexpr const char* kLibrary = "libcurl.so.4";
// Written only while loadTable() runs inside call_once, so readers that come through get() need no
// lock. snprintf cuts a longer text to 255 characters.
char g_loadError[256] = "libcurl could not be loaded";

CURL* missingInit()
{
    return nullptr;
}
CURLcode missingSetopt(CURL*, CURLoption, ...)
{
    return CURLE_FAILED_INIT;
}
CURLcode missingPerform(CURL*)
{
    return CURLE_FAILED_INIT;
}
CURLcode missingGetinfo(CURL*, CURLINFO, ...)
{
    return CURLE_FAILED_INIT;
}
void missingCleanup(CURL*)
{
}
const char* missingStrerror(CURLcode)
{
    return g_loadError;
}
CURLSH* missingShareInit()
{
    return nullptr;
}
CURLSHcode missingShareSetopt(CURLSH*, CURLSHoption, ...)
{
    return CURLSHE_NOT_BUILT_IN;
}
CURLSHcode missingShareCleanup(CURLSH*)
{
    return CURLSHE_OK;
}
curl_slist* missingSlistAppend(curl_slist*, const char*)
{
    return nullptr;
}
void missingSlistFreeAll(curl_slist*)
{
}

CurlApi missingTable()
{
    // Filled by position, in the order of CurlApi's members. CURL and CURLSH are both void, so
    // swapping the two init entries would still compile.
    return {missingInit,         missingSetopt,      missingPerform,     missingGetinfo,
            missingCleanup,      missingStrerror,    missingShareInit,   missingShareSetopt,
            missingShareCleanup, missingSlistAppend, missingSlistFreeAll};
}

// The pointer type is deduced from `into`; dlsym knows only the name, so the member's declared
// signature has to match libcurl's.
template <typename Function> bool resolve(void* library, const char* name, Function& into)
{
    into = reinterpret_cast<Function>(dlsym(library, name));
    return into != nullptr;
}

CurlApi loadTable()
{
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a later call.
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::snprintf(g_loadError, sizeof g_loadError, "libcurl could not be loaded: %s", dlerror());
        return missingTable();
    }
    CurlApi api{};
    CURLcode (*globalInit)(long) = nullptr;
    // Stops at the first name not found; the half-filled `api` is then dropped for the missing
    // table.
    const bool complete = resolve(library, "curl_global_init", globalInit) &&
        resolve(library, "curl_easy_init", api.easyInit) && resolve(library, "curl_easy_setopt", api.easySetopt) &&
        resolve(library, "curl_easy_perform", api.easyPerform) &&
        resolve(library, "curl_easy_getinfo", api.easyGetinfo) &&
        resolve(library, "curl_easy_cleanup", api.easyCleanup) &&
        resolve(library, "curl_easy_strerror", api.easyStrerror) &&
        resolve(library, "curl_share_init", api.shareInit) && resolve(library, "curl_share_setopt", api.shareSetopt) &&
        resolve(library, "curl_share_cleanup", api.shareCleanup) &&
        resolve(library, "curl_slist_append", api.slistAppend) &&
        resolve(library, "curl_slist_free_all", api.slistFreeAll);
    if (!complete) {
        std::snprintf(g_loadError, sizeof g_loadError, "libcurl could not be loaded: %s lacks a function", kLibrary);
        return missingTable();  // the library stays loaded: nothing of it is called
    }
    globalInit(CURL_GLOBAL_DEFAULT);
    return api;
}

#else

// curl.h turns these names into type-checking macros; the parentheses take the functions themselves.
CurlApi loadTable()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return {(curl_easy_init),     (curl_easy_setopt),   (curl_easy_perform),  (curl_easy_getinfo),
            (curl_easy_cleanup),  (curl_easy_strerror), (curl_share_init),    (curl_share_setopt),
            (curl_share_cleanup), (curl_slist_append),  (curl_slist_free_all)};
}

#endif

}  // namespace

const CurlApi& CurlApi::get()
{
    static std::once_flag once;
    static CurlApi table;
    // Threads that arrive during the first call wait for it. A failed load is kept as well: later
    // calls get the same failing table without another try.
    std::call_once(once, [] { table = loadTable(); });
    return table;
}
