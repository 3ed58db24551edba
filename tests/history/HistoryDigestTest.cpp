#include "history/HistoryDigest.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

// The digest the history keeps of a cut text is SHA-256 whichever library makes it: known vectors, and texts
// of every length around the hash's 64-byte blocks against Qt's own digest.
TEST(HistoryDigest, IsSha256OfTheWholeText)
{
    EXPECT_EQ(HistoryDigest::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HistoryDigest::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QByteArray text;
    for (int size = 0; size < 300; ++size) {
        EXPECT_EQ(HistoryDigest::sha256Hex(text), QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex())
            << size;
        text.append(static_cast<char>(size * 37 + 11));
    }
    const QByteArray reply(20000, '\xe7');
    EXPECT_EQ(HistoryDigest::sha256Hex(reply), QCryptographicHash::hash(reply, QCryptographicHash::Sha256).toHex());
}
