#pragma once

#include <QByteArray>

// SHA-256 of what the history cuts from a long text, as lowercase hexadecimal. OpenSSL's digest uses the
// processor's hash instructions (about twenty times Qt's own on a 20 KB reply), but loading libcrypto costs a
// short process more than the digest saves: it is loaded on the first long text, so that a run that cuts
// nothing never loads it. Without it, Qt's own digest gives the same text.
namespace HistoryDigest {

QByteArray sha256Hex(const QByteArray& bytes);

}  // namespace HistoryDigest
