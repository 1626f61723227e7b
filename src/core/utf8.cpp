/*
 * Checks that bytes are well-formed UTF-8 and counts the UTF-16 units they would take. The two
 * work independently: the count does no checking, so it is meaningful only for valid text.
 */
#include "utf8.h"

#include <QtGlobal>
#include <cstring>

namespace qrv::core {

std::size_t utf16Length(const char* utf8, std::size_t bytes)
{
    // Every byte that is not a continuation byte starts a code point; four-byte sequences
    // need a surrogate pair.
    size_t units = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        units += (b & 0xC0) != 0x80;
        // A lead byte of F0 or above adds a second unit: C3 A9 counts 1, F0 9F 98 80 counts 2.
        units += b >= 0xF0;
    }
    return units;
}

bool validUtf8(const char* s, std::size_t bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0;
    while (i < bytes) {
        // Eight ASCII bytes at a time: the common case.
        if (i + 8 <= bytes) {
            quint64 word;
            // memcpy reads the word without requiring p + i to be aligned.
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        char32_t cp;
        // C0 and C1 are left out because they could only begin overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > bytes)
            return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned cc = p[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Needs the whole code point: ED A0 80 has well-formed bytes but decodes to D800, a
        // surrogate.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

} // namespace qrv::core
