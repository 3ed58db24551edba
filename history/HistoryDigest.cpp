/*
 * Hashes bytes with SHA-256 and returns the digest as hexadecimal. The function comes from
 * libcrypto, loaded on first use or linked in, as the build chooses; when the lookup gives null,
 * Qt's hash does the work, so callers see no difference in the result.
 */
#include "history/HistoryDigest.h"

#include <QCryptographicHash>
#include <mutex>

#ifdef MIRAVEL_CRYPTO_ON_DEMAND
#include <dlfcn.h>
#include <openssl/opensslv.h>
#elif defined(MIRAVEL_CRYPTO_LINKED)
#include <openssl/sha.h>
#endif

namespace {

using Sha256 = unsigned char* (*)(const unsigned char*, size_t, unsigned char*);

Sha256 openSslDigest()
{
#ifdef MIRAVEL_CRYPTO_ON_DEMAND
    static std::once_flag once;
    static Sha256 digest = nullptr;
    std::call_once(once, [] {
#define MIRAVEL_TEXT(x) #x
#define MIRAVEL_LIBCRYPTO(major) "libcrypto.so." MIRAVEL_TEXT(major)
        // OPENSSL_VERSION_MAJOR expands before it is made a string, so major 3 gives
        // "libcrypto.so.3". A failed load leaves digest null, and call_once does not try again.
        if (void* library = dlopen(MIRAVEL_LIBCRYPTO(OPENSSL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL))
            digest = reinterpret_cast<Sha256>(dlsym(library, "SHA256"));
#undef MIRAVEL_LIBCRYPTO
#undef MIRAVEL_TEXT
    });
    return digest;
#elif defined(MIRAVEL_CRYPTO_LINKED)
    return &SHA256;
#else
    return nullptr;
#endif
}

}  // namespace

namespace HistoryDigest {

QByteArray sha256Hex(const QByteArray& bytes)
{
    if (const Sha256 digest = openSslDigest()) {
        QByteArray raw(32, Qt::Uninitialized);
        digest(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<size_t>(bytes.size()),
               reinterpret_cast<unsigned char*>(raw.data()));
        return raw.toHex();
    }
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

}  // namespace HistoryDigest
