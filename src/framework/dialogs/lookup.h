#pragma once
#include "framework/fw_export.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace qrv::core {
class ClientDataSet;
class DataSource;
} // namespace qrv::core

namespace qrv::fw {

// Multiple-choice lookup (dialog frmPesquisaLista) over the rows of the source's data set. The
// list string holds the chosen codes of keyField, each preceded by "_" ("_001_004"), in the data
// set's row order; the codes already in it come up marked. Returns true when the user confirmed
// (the list is then rewritten, empty when nothing is marked); false when cancelled (the list is
// left unchanged). keepUnlisted: codes of the list that the data set does not hold are kept at
// its end (true) or dropped (false). An inactive or empty data set opens an empty list.
QRV_FW_EXPORT bool PesquisaLista(core::DataSource& source, const QString& keyField, const QString& title,
                                 bool keepUnlisted, QString& list);

// Single-choice lookup (dialog frmPesquisa) over the rows of the source's data set. Returns true
// when the user picked a row, which is then the data set's current row; false when cancelled (the
// current row is left where it was). filterRows: the search box hides the rows that do not match
// (true) or moves to the first match (false). startOnCurrent: the dialog opens on the data set's
// current row (true) or on its first row (false).
QRV_FW_EXPORT bool Pesquisar_Plus(core::DataSource& source, const QString& title, bool filterRows,
                                  bool startOnCurrent);

// Search dialog (frmProcura) over a data set: the user picks a column and types a text; each
// search moves the data set to the next row whose column text contains it (letter case ignored),
// wrapping at the end. Returns true when at least one search found a row.
QRV_FW_EXPORT bool Procura(core::ClientDataSet& dataSet);

// ---- test hook: answers the lookups without a modal dialog ----
enum class LookupKind { Single, Multiple, Search };

struct QRV_FW_EXPORT LookupRequest {
    LookupKind kind = LookupKind::Single;
    QString title;
    core::ClientDataSet* dataSet = nullptr; // the rows offered (may be null for an unset source)
    QString keyField;                       // Multiple: the key field
    std::vector<int> marked;                // Multiple: rows (1-based) marked when the dialog opens
    int currentRow = 0;                     // row (1-based) the dialog starts on; 0 when empty
};

struct QRV_FW_EXPORT LookupAnswer {
    bool accepted = false;
    std::vector<int> rows; // Single: the picked row; Multiple: the marked rows (1-based)
    QString searchField;   // Search: the column (field name) ...
    QString searchText;    // ... and the text searched for (one search)
};

using LookupHook = std::function<LookupAnswer(const LookupRequest& request)>;
QRV_FW_EXPORT void setLookupHook(LookupHook hook); // an empty function removes it
QRV_FW_EXPORT bool hasLookupHook();

// The codes of a list string, in order ("_001_004" -> {"001", "004"}).
QRV_FW_EXPORT QStringList splitCodeList(const QString& list);
QRV_FW_EXPORT QString joinCodeList(const QStringList& codes);

} // namespace qrv::fw
