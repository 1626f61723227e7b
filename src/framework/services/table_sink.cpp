/*
 * Decodes each UTF-8 cell by its length, since a string_view need not end in a null, and calls
 * addRow.
 */
#include "framework/services/table_sink.h"

namespace qrv::fw {

void TableSink::addRowUtf8(const std::vector<std::string_view>& cells)
{
    QStringList texts;
    texts.reserve(qsizetype(cells.size()));
    for (const std::string_view cell : cells)
        texts << QString::fromUtf8(cell.data(), qsizetype(cell.size()));
    addRow(texts);
}

} // namespace qrv::fw
