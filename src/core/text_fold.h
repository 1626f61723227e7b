#pragma once
#include "core_export.h"

#include <QString>
#include <string>
#include <string_view>

namespace qrv::core {

// A text folded for searching and sorting: letter case and accents ignored ("Avaliação" ->
// "avaliacao").
QRV_CORE_EXPORT QString foldText(const QString& text);

// The same fold over UTF-8 bytes, appended to out as UTF-8; plain ASCII never leaves the bytes.
QRV_CORE_EXPORT void appendFoldedUtf8(std::string_view utf8, std::string& out);

} // namespace qrv::core
