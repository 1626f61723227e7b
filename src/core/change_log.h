#pragma once
#include "change_set.h"

#include <QtGlobal>
#include <unordered_map>
#include <vector>

namespace qrv::core {

// The pending changes of a client data set, one entry per changed row in the order the rows were
// first changed. An entry points at storage rows of the RowTable: the original (the stored values
// before the first change) and the current one. Inserted then modified stays one insert; inserted
// then deleted leaves nothing; modified then deleted becomes one delete of the original values.
class ChangeLog {
public:
    enum class Status { Unmodified, Modified, Inserted };
    struct Entry {
        Change::Op op;
        quint32 original; // Modify, Delete
        quint32 current;  // Insert, Modify
        bool alive;
    };

    void clear();
    int count() const { return m_alive; }
    bool hasDeletes() const { return m_deletes > 0; }
    const std::vector<Entry>& entries() const { return m_entries; }

    // By the storage row a visible position shows.
    Status statusOf(quint32 currentRow) const;

    void recordInsert(quint32 row);
    void recordModify(quint32 original, quint32 current);
    // The visible row showing storage row `current` is removed.
    void recordRemove(quint32 current);

private:
    std::vector<Entry> m_entries;
    std::unordered_map<quint32, size_t> m_byCurrent; // visible changed rows -> entry
    int m_alive = 0;
    int m_deletes = 0;
};

} // namespace qrv::core
