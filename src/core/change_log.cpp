/*
 * Keeps the log of pending row changes as a vector in order of first change, with a map from the
 * storage row on show to its index in that vector. statusOf answers from the map, and the record
 * methods update entries, map and counters together.
 */
#include "change_log.h"

namespace qrv::core {

namespace {
constexpr quint32 kNoRow = 0xFFFFFFFFu;
}

void ChangeLog::clear()
{
    m_entries.clear();
    m_byCurrent.clear();
    m_alive = 0;
    m_deletes = 0;
}

ChangeLog::Status ChangeLog::statusOf(quint32 currentRow) const
{
    const auto it = m_byCurrent.find(currentRow);
    if (it == m_byCurrent.end())
        return Status::Unmodified;
    return m_entries[it->second].op == Change::Op::Insert ? Status::Inserted : Status::Modified;
}

void ChangeLog::recordInsert(quint32 row)
{
    m_byCurrent[row] = m_entries.size();
    m_entries.push_back({Change::Op::Insert, kNoRow, row, true});
    ++m_alive;
}

void ChangeLog::recordModify(quint32 original, quint32 current)
{
    m_byCurrent[current] = m_entries.size();
    m_entries.push_back({Change::Op::Modify, original, current, true});
    ++m_alive;
}

void ChangeLog::recordRemove(quint32 current)
{
    const auto it = m_byCurrent.find(current);
    if (it == m_byCurrent.end()) {
        // An untracked row still shows its stored values, so it is its own original.
        m_entries.push_back({Change::Op::Delete, current, kNoRow, true});
        ++m_alive;
        ++m_deletes;
        return;
    }
    Entry& e = m_entries[it->second];
    m_byCurrent.erase(it);
    if (e.op == Change::Op::Insert) {
        // The entry is marked dead, not erased, because erasing would shift the indexes held in
        // m_byCurrent.
        e.alive = false;
        --m_alive;
        return;
    }
    e.op = Change::Op::Delete;
    e.current = kNoRow;
    ++m_deletes;
}

} // namespace qrv::core
