/*
 * Runs the three lookups over a data set and applies what the user chose. Each one works out its
 * starting state, gets an answer either from the installed hook or from a modal dialog, and then
 * treats that answer the same way where it can: PesquisaLista rewrites the code list,
 * Pesquisar_Plus and Procura move the current record. Row numbers are 1-based throughout, and 0
 * stands for no row. A cancelled lookup returns before the list or the record is touched by the
 * code here.
 */
#include "framework/dialogs/lookup.h"

#include "framework/dialogs/lookup_dialog.h"
#include "framework/dialogs/search_dialog.h"
#include "framework/services/message_hook.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/field.h"

#include <QApplication>
#include <QSet>

namespace qrv::fw {

namespace {

LookupHook& lookupHook()
{
    static LookupHook hook;
    return hook;
}

// A modal window comes first, so a lookup opened from inside another dialog gets that dialog as
// its parent.
QWidget* dialogParent()
{
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    return QApplication::activeWindow();
}

bool hasRows(const core::ClientDataSet* ds)
{
    return ds && ds->active() && !ds->isEmpty();
}

int rowCountOf(const core::ClientDataSet* ds)
{
    return hasRows(ds) ? ds->recordCount() : 0;
}

} // namespace

void setLookupHook(LookupHook hook)
{
    lookupHook() = std::move(hook);
}

bool hasLookupHook()
{
    return bool(lookupHook());
}

// Empty and blank pieces are dropped and the others trimmed: "_001__ 004" gives "001" and "004".
QStringList splitCodeList(const QString& list)
{
    QStringList codes;
    for (const QString& piece : list.split(QLatin1Char('_'), Qt::SkipEmptyParts)) {
        const QString code = piece.trimmed();
        if (!code.isEmpty())
            codes << code;
    }
    return codes;
}

// The separator goes before each code, the first included, so no codes give an empty string.
QString joinCodeList(const QStringList& codes)
{
    QString out;
    for (const QString& c : codes)
        out += QLatin1Char('_') + c;
    return out;
}

bool PesquisaLista(core::DataSource& source, const QString& keyField, const QString& title, bool keepUnlisted,
                   QString& list)
{
    core::ClientDataSet* ds = source.dataSet();
    // An unset, inactive or empty data set gives 0 rows, so the loops below never read a value
    // with keyIndex still at -1.
    const int n = rowCountOf(ds);
    int keyIndex = -1;
    if (ds && ds->active())
        keyIndex = ds->fieldByName(keyField).index(); // an unknown key field is the screen's error

    const QStringList before = splitCodeList(list);
    const QSet<QString> wanted(before.begin(), before.end());
    std::vector<int> marked;
    QSet<QString> listed;
    for (int r = 1; r <= n; ++r) {
        const QString code = ds->valueAt(r, keyIndex).toString().trimmed();
        // listed collects the codes of all rows, marked or not; keepUnlisted needs it later to
        // tell an unmarked code from one the data set does not hold.
        listed.insert(code);
        if (wanted.contains(code))
            marked.push_back(r);
    }

    std::vector<int> chosen;
    if (lookupHook()) {
        LookupRequest request;
        request.kind = LookupKind::Multiple;
        request.title = title;
        request.dataSet = ds;
        request.keyField = keyField;
        request.marked = marked;
        request.currentRow = n > 0 ? 1 : 0;
        const LookupAnswer answer = lookupHook()(request);
        if (!answer.accepted)
            return false;
        chosen = answer.rows;
    } else {
        LookupDialog dialog(ds, true, title, dialogParent());
        dialog.setMarked(marked);
        if (!marked.empty())
            dialog.setCurrentRecNo(marked.front());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        chosen = dialog.marked();
    }

    // Sorting by row number puts the codes in row order, however the answer was ordered: rows 4
    // and 2 holding "003" and "001" give "_001_003".
    std::sort(chosen.begin(), chosen.end());
    QStringList codes;
    QSet<QString> seen;
    for (int r : chosen) {
        if (r < 1 || r > n)
            continue;
        const QString code = ds->valueAt(r, keyIndex).toString().trimmed();
        // Rows that share a key value add their code once, and a row with a blank key adds none.
        if (!code.isEmpty() && !seen.contains(code)) {
            seen.insert(code);
            codes << code;
        }
    }
    // With the list "_001_009", rows for 001 and 002 and only 002 marked, the result is
    // "_002_009": 001 is listed but unmarked and goes, 009 is not listed and stays.
    if (keepUnlisted)
        for (const QString& code : before)
            if (!listed.contains(code) && !seen.contains(code)) {
                seen.insert(code);
                codes << code;
            }
    list = joinCodeList(codes);
    return true;
}

bool Pesquisar_Plus(core::DataSource& source, const QString& title, bool filterRows, bool startOnCurrent)
{
    core::ClientDataSet* ds = source.dataSet();
    const int n = rowCountOf(ds);
    // A record number below 1 is raised to 1, so a data set with rows opens on one of them.
    const int start = n == 0 ? 0 : (startOnCurrent ? std::max(1, ds->recNo()) : 1);

    int picked = 0;
    if (lookupHook()) {
        LookupRequest request;
        request.kind = LookupKind::Single;
        request.title = title;
        request.dataSet = ds;
        request.currentRow = start;
        const LookupAnswer answer = lookupHook()(request);
        if (!answer.accepted || answer.rows.empty())
            return false;
        picked = answer.rows.front();
    } else {
        LookupDialog dialog(ds, false, title, dialogParent());
        dialog.setFilterRows(filterRows);
        if (start > 0)
            dialog.setCurrentRecNo(start);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        picked = dialog.currentRecNo();
    }
    // Hook and dialog answers both pass this range check before the data set is moved.
    if (picked < 1 || picked > n)
        return false;
    if (ds->recNo() != picked)
        ds->setRecNo(picked);
    return true;
}

bool Procura(core::ClientDataSet& dataSet)
{
    if (!hasRows(&dataSet)) {
        showMessage(MsgKind::Information, QStringLiteral("Não há registros para procurar."), MsgButtons::Ok);
        return false;
    }
    if (lookupHook()) {
        LookupRequest request;
        request.kind = LookupKind::Search;
        request.title = QStringLiteral("Procurar");
        request.dataSet = &dataSet;
        request.currentRow = dataSet.recNo();
        const LookupAnswer answer = lookupHook()(request);
        if (!answer.accepted)
            return false;
        core::Field* field = dataSet.findField(answer.searchField);
        if (!field)
            return false;
        // The hook route makes one search, starting after the current record; the dialog further
        // down can make many.
        const int found = SearchDialog::findNext(dataSet, field->index(), answer.searchText, dataSet.recNo());
        if (found == 0) {
            showMessage(MsgKind::Information,
                        QStringLiteral("Nenhum registro encontrado com \"%1\" em %2.")
                            .arg(answer.searchText, field->label()),
                        MsgButtons::Ok);
            return false;
        }
        dataSet.setRecNo(found);
        return true;
    }
    SearchDialog dialog(dataSet, dialogParent());
    dialog.exec();
    // The result tells whether some search succeeded, not how the window was closed; closing it
    // after a hit still returns true.
    return dialog.foundAny();
}

} // namespace qrv::fw
