#pragma once
#include "core_export.h"
#include "packet.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace qrv::core::cells {

// Brings a value to the cell type of a field: QString (String), QDateTime in Qt::UTC
// (DateTime), qint32 (Integer), double (Float), or a null QVariant. Texts are read for the other
// types (dates as dd/mm/yyyy [hh:mm[:ss]] or ISO; numbers in C notation, a decimal comma accepted).
// emptyTextIsNull: an empty text becomes null (values written through a field) or stays an empty
// text (values loaded from a packet, where "" and null are different things).
// Returns false with the reason, in Portuguese and without the field's name, in error.
QRV_CORE_EXPORT bool normalize(const FieldDef& def, const CellValue& v, bool emptyTextIsNull, CellValue& out,
                               QString& error);

// A date typed or sent as text: dd/mm/yyyy or dd/mm/yy (see dates::parseShortDate), optionally
// followed by " hh:mm" or " hh:mm:ss"; or ISO YYYY-MM-DDTHH:MM:SS.
QRV_CORE_EXPORT std::optional<QDateTime> parseDateText(const QString& text);

// dd/mm/yyyy, with " hh:mm:ss" when the time is not midnight (withTime true).
QRV_CORE_EXPORT QString formatDateText(const QDateTime& dt, bool withTime);

} // namespace qrv::core::cells
