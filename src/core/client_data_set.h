#pragma once
#include "change_set.h"
#include "core_export.h"
#include "field.h"
#include "packet.h"
#include "value.h"

#include <QObject>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace qrv::core {

class DataSource;

enum class DataSetState { Inactive, Browse, Edit, Insert };

// A client data set: an in-memory table filled from data packets, with persistent fields fixed by
// the screen, a current record, the edit/insert/post/cancel/delete state machine, events in a fixed
// order (listed at Handler below) and a change log that can be sent as a change set and merged once accepted.
// Storage is by column, so a million-row list stays compact and moves in constant time.
class QRV_CORE_EXPORT ClientDataSet : public QObject {
    Q_OBJECT
public:
    explicit ClientDataSet(QObject* parent = nullptr, const QString& name = {});
    ~ClientDataSet() override;

    // ---- persistent fields (fixed before the first load) ----
    Field& addField(const QString& name, FieldType type, int size = 0);
    Field* findField(const QString& name) const;   // exact name; null when absent
    Field& fieldByName(const QString& name) const; // DataSetError "Campo 'X' não encontrado." when absent
    int fieldCount() const;
    Field& field(int index) const;
    std::vector<FieldDef> fieldDefs() const;

    // ---- loading ----
    // SetData: the packet must carry exactly the persistent fields (same names and types, in any
    // column order; a string's size must match) - otherwise DataSetError naming the field. Replaces
    // all rows and pending changes, closes and reopens the set (state handlers see both), stands on
    // the first row and raises AfterScroll when the set is not empty. A refused packet changes
    // nothing. A set with no persistent fields takes its fields from the packet (the same Field
    // objects while the layout stays the same). setDataJson expects "fields" before "rows".
    void setData(const Packet& packet);
    void setData(const Value& packetValue);  // Value::packet holding the JSON text
    void setDataJson(std::string_view json); // decodes straight into column storage
    void open();  // opens an empty set with the persistent fields (no packet loaded yet)
    void close(); // Inactive; rows and changes dropped
    bool active() const;

    // ---- state and navigation ----
    DataSetState state() const;
    bool isEditing() const { return state() == DataSetState::Edit || state() == DataSetState::Insert; }
    // A record being inserted is visible (recordCount counts it, valueAt and ActiveRecordScope
    // reach it at its position) and drawn as Inserted until it is posted or cancelled.
    bool isEmpty() const;
    int recordCount() const;
    int recNo() const;    // 1-based; 0 when empty (in insert: the position of the new row)
    void setRecNo(int n); // beyond the end: the last record; < 1: the first
    void first();
    void last();
    void next();
    void prior();
    void moveBy(int distance);
    bool bof() const;
    bool eof() const;

    // ---- order of the rows (an index over them) ----
    // sortBy shows the rows in the order of one field (texts with letter case and accents ignored,
    // empty values first; ties in the loaded order), clearSort in the order they were loaded. The
    // current record stays current (no AfterScroll); a pending edit is posted first. The sort holds
    // across loads: a new packet is shown sorted, on its first row in that order. A set not open yet
    // takes the order for its first load.
    void sortBy(int fieldIndex, bool descending = false);
    void clearSort();
    int sortField() const; // -1 in the loaded order
    bool sortDescending() const;
    // The first record number at or after fromRecNo, in the order shown, whose text in the field
    // starts with the text, letter case and accents ignored (foldText); 0 when none.
    int findStartingWith(int fieldIndex, const QString& text, int fromRecNo = 1) const;

    // Moving posts a pending edit first; a refused post stops the move.
    // An edit or insert in which no field was written (OnNewRecord's defaults do not count) is
    // cancelled instead of posted. AfterScroll is raised when the current record changes.
    void insert();         // new record before the current one
    void append();         // new record at the end
    void edit();           // empty set: DataSetError
    void post();           // no-op in Browse
    void cancel();         // no-op in Browse
    void deleteRecord();   // in Insert: cancels; empty set: DataSetError
    bool modified() const; // a field of the edited record was written

    // ---- reading another row without moving (grids drawing rows, searches) ----
    // While a scope is alive, fields read the given row (1-based); no events are raised.
    class QRV_CORE_EXPORT ActiveRecordScope {
    public:
        ActiveRecordScope(ClientDataSet& ds, int recNo);
        ~ActiveRecordScope();
        ActiveRecordScope(const ActiveRecordScope&) = delete;
        ActiveRecordScope& operator=(const ActiveRecordScope&) = delete;

    private:
        ClientDataSet& m_ds;
        int m_saved;
    };
    CellValue valueAt(int recNo, int fieldIndex) const; // stored/edited value of a row, no events
    // A visible row's stored cell as a bulk reader (an export) takes it, without building a
    // CellValue: a text's UTF-8 bytes (empty when null or empty), a date's or float's number (NaN
    // when null), an integer. False for the record being edited or inserted, whose values are not
    // stored yet (read them with valueAt), and for a row or field out of range.
    struct StoredCell {
        std::string_view text;
        double number = 0;
        qint32 integer = 0;
        bool null = true;
    };
    bool storedCellAt(int recNo, int fieldIndex, StoredCell& out) const;

    // ---- change log ----
    int changeCount() const;  // rows with a pending change
    ChangeSet delta() const;  // GetDelta: all fields of each changed row, in the order first changed
    Value deltaValue() const; // the delta as Value::packet (encodeChangeSet)
    void mergeChangeLog();    // pending changes become the base data
    enum class UpdateStatus { Unmodified, Modified, Inserted };
    UpdateStatus updateStatus() const;            // of the current record
    UpdateStatus updateStatusAt(int recNo) const; // of a visible row
    bool hasPendingDeletes() const;

    // ---- events, in this order ----
    // insert/append: BeforeInsert, (state Insert), OnNewRecord, AfterInsert, AfterScroll
    // edit: BeforeEdit, (state Edit), AfterEdit
    // post: (links' updateData), BeforePost, (stored, state Browse), AfterPost
    //       an exception in BeforePost cancels the post: the set stays in Edit/Insert with every value
    // cancel: BeforeCancel, (state Browse), AfterCancel, AfterScroll
    // delete: BeforeDelete, (removed), AfterDelete, AfterScroll
    // a move to another record (first, last, next, prior, moveBy, setRecNo): BeforeScroll,
    //       (moved), AfterScroll; an exception in BeforeScroll keeps the current record
    // An exception in an After handler reaches the caller; the set keeps the state it reached.
    using Handler = std::function<void(ClientDataSet& sender)>;
    Handler BeforeInsert, OnNewRecord, AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost;
    Handler BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll, AfterScroll, AfterOpen,
        AfterClose;

    // Suspends control notifications (bulk work); each disable needs an enable.
    void disableControls();
    void enableControls();

    // ---- used by Field and DataSource ----
    void attachSource(DataSource* ds);
    void detachSource(DataSource* ds);
    struct Impl; // opaque: defined in client_data_set_p.h

private:
    // Field reads and writes the active record's cells through the private state.
    friend class Field;
    Impl& impl() const { return *d; }
    std::unique_ptr<Impl> d;
};

} // namespace qrv::core
