#pragma once
#include "core_export.h"

#include <QString>
#include <string>
#include <string_view>

namespace qrv::core {

// A text folded for searching and sorting: letter case and accents ignored ("Avaliação" ->
// "avaliacao").
QRV_CORE_EXPORT QString foldText(const QString& text);

// The same fold over UTF-8 bytes, appended to out as UTF-8: the sort keys of a million names.
// ASCII and the accented Latin-1 letters fold byte by byte, anything else through foldText.
QRV_CORE_EXPORT void appendFoldedUtf8(std::string_view utf8, std::string& out);

} // namespace qrv::core
