#pragma once
#include "core_export.h"

#include <cstddef>
#include <string_view>

// UTF-8 checks shared by the packet reader (client) and the packet writer (server).
namespace qrv::core {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
QRV_CORE_EXPORT bool validUtf8(const char* s, std::size_t bytes);
inline bool validUtf8(std::string_view s)
{
    return validUtf8(s.data(), s.size());
}

// Length of a UTF-8 text in UTF-16 code units: the unit of QString::size() and so of a packet
// field's size.
QRV_CORE_EXPORT std::size_t utf16Length(const char* utf8, std::size_t bytes);
inline std::size_t utf16Length(std::string_view s)
{
    return utf16Length(s.data(), s.size());
}

} // namespace qrv::core
