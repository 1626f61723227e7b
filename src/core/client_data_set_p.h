#pragma once
// Private header: included only by client_data_set.cpp and field.cpp.
#include "change_log.h"
#include "client_data_set.h"
#include "row_sort.h"
#include "row_table.h"

#include <limits>
#include <memory>
#include <vector>

namespace qrv::core {

// Private state of a ClientDataSet, shared with Field (field.cpp).
struct ClientDataSet::Impl {
    static constexpr int kNoScope = std::numeric_limits<int>::min();

    // How the columns of a packet map onto the data set's fields.
    struct LayoutPlan {
        std::vector<int> fieldOfColumn; // packet column -> field index
        std::vector<FieldDef> defs;     // in field order
        bool replaceFields = false;     // fields made from the packet (no persistent fields)
    };

    explicit Impl(ClientDataSet& owner) : q(owner) {}

    ClientDataSet& q;
    std::vector<std::unique_ptr<Field>> fields;
    bool dynamicFields = false;
    DataSetState state = DataSetState::Inactive;
    RowTable table;
    RowSort sort; // the order shown, when sorted
    ChangeLog log;
    qsizetype pos = -1; // current visible position, -1 when there is no record
    bool bof = true;
    bool eof = true;

    // The record being edited or inserted (in insert, it is visible at pos).
    std::vector<CellValue> buffer;
    bool modified = false;
    qsizetype prevPos = -1; // where a cancelled insert returns

    int scopeRecNo = kNoScope;

    std::vector<DataSource*> sources;
    int disabled = 0;
    bool pendingState = false;
    bool pendingData = false;

    bool editing() const { return state == DataSetState::Edit || state == DataSetState::Insert; }
    qsizetype visibleCount() const { return table.count() + (state == DataSetState::Insert ? 1 : 0); }
    qsizetype activePos() const { return scopeRecNo != kNoScope ? qsizetype(scopeRecNo) - 1 : pos; }
    // Storage row shown at a visible position; -1 for the record being inserted or out of range.
    qint64 storageRowAt(qsizetype p) const;

    CellValue visibleValue(qsizetype p, int col) const;
    bool activeIsNull(int col) const;
    CellValue activeValue(int col) const { return visibleValue(activePos(), col); }
    CellValue storedActiveValue(int col) const;
    void write(Field& f, const CellValue& v);

    // Texts.
    QString suffix() const; // " (name)" when the data set has a name
    [[noreturn]] void raise(const QString& text) const;
    void requireActive() const;

    // Loading.
    QString planLayout(const std::vector<FieldDef>& packet, LayoutPlan& plan) const;
    void install(RowTable&& rows, const LayoutPlan& plan);
    void dropRows();

    // Operations.
    void checkBrowseMode();
    void moveTo(qsizetype target, bool atBof, bool atEof);
    void beginInsert(qsizetype at);
    void storeBuffer();
    void call(const Handler& h)
    {
        if (h)
            h(q);
    }

    // Notifications to the attached data sources.
    template <typename F> void forEachSource(F f);
    void notifyState();
    void notifyDataSetChanged();
    void notifyRecordMoved();
    void notifyRecordChanged(Field* field);
    void notifyUpdateData();
};

} // namespace qrv::core
