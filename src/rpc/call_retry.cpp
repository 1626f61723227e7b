/*
 * Makes the key that marks a write as the same one when it is sent again, and judges from a
 * response whether the server itself answered.
 */
#include "call_retry.h"

#include "wire.h"
#include "write_methods.h"

#include <QRandomGenerator>

namespace qrv::rpc {

std::string CallRetry::newKey()
{
    quint32 bits[4];
    QRandomGenerator::system()->fillRange(bits);
    static const char* const hex = "0123456789abcdef";
    std::string key = "\"";
    // Each 32-bit word gives eight hex digits, highest first: 32 digits, 34 characters with the
    // quotes.
    for (quint32 word : bits)
        for (int shift = 28; shift >= 0; shift -= 4)
            key += hex[(word >> shift) & 0xF];
    key += '"';
    return key;
}

bool CallRetry::isWrite(const QString& object, const QString& method)
{
    return WriteMethods::isWrite(object, method);
}

bool CallRetry::noAnswer(bool responded, int httpStatus, std::string_view body)
{
    if (!responded)
        return true;
    // Any other status counts as an answer, whatever its body holds.
    if (httpStatus != 502 && httpStatus != 503 && httpStatus != 504)
        return false;
    try {
        wire::decodeResponse(body);
        return false; // the server's own answer, e.g. its database being unavailable
    } catch (const wire::WireError&) {
        return true;
    }
}

} // namespace qrv::rpc
