// The callback form decoder: query, body and content type from one input, split at its first two NUL bytes.
#include "intake/CallbackForm.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> parts = input.split('\0');
    const QByteArray query = parts.value(0);
    const QByteArray body = parts.value(1);
    const QByteArray contentType = parts.size() > 2 ? parts.mid(2).join('\0') : QByteArray();
    const CallbackForm form = CallbackForm::decode(query, body, contentType);
    form.value(QStringLiteral("personId"));
    form.value(QStringLiteral("IMAGE"));
    return 0;
}
