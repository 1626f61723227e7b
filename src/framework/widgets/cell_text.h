#pragma once
#include "framework/fw_export.h"

#include "core/packet.h"

#include <QString>

namespace qrv::fw {

// A cell value as the lookups show it: dates dd/mm/yyyy (with the time when it is not midnight),
// numbers in pt-BR, null as "".
QRV_FW_EXPORT QString cellText(const core::CellValue& value);

// The text folded for searching: letter case and accents ignored ("Avaliação" -> "avaliacao").
QRV_FW_EXPORT QString foldText(const QString& text);

} // namespace qrv::fw
