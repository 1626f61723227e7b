#pragma once
#include "core/value.h"
#include "rpc/call_memory.h"
#include "rpc/json_out.h"
#include "server/db/db.h"

#include <atomic>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrv::server {

// Writes a data packet straight from query rows into its JSON text, one pass, no row objects:
//   {"fields":[{"name":"CDCAND","type":"string","size":12},...],"rows":[["000123",...],...]}
// Columns of the rows come in field order. Dates arrive as YYYY-MM-DD and leave as ISO date-times.
// A stored text longer than its field (in UTF-16 units, as the client counts), or not valid UTF-8,
// stops the packet with core::Error: the client would refuse it anyway, and a clear text beats a
// packet it cannot read.
class PacketWriter {
public:
    enum class Kind { String, Date, Integer };
    struct Field {
        const char* name;
        Kind kind;
        int size; // UTF-16 units, strings only
    };
    // A packet's fields with the JSON of its header, made once per packet shape.
    class Layout {
    public:
        Layout(std::initializer_list<Field> fields);
        const std::vector<Field>& fields() const { return m_fields; }
        const std::string& header() const { return m_header; }

    private:
        std::vector<Field> m_fields;
        std::string m_header;
    };

    // memory: the call's share of the server's memory budget; a packet that grows past what it could
    // still take stops with core::Error (CallMemory::answerTooLarge) instead of growing on.
    explicit PacketWriter(const Layout& layout, const rpc::CallMemory* memory = nullptr);
    // A part of a packet written beside others (its rows only), joined into the packet by join().
    // partsBytes: what all the packet's parts have written so far, counted against memory together.
    PacketWriter(const Layout& layout, const rpc::CallMemory* memory, std::atomic<std::size_t>& partsBytes);
    PacketWriter(const PacketWriter&) = delete;
    PacketWriter& operator=(const PacketWriter&) = delete;
    void addRows(DbRows& rows);
    // One row from values at hand, in field order; nullopt is null.
    void addRow(const std::vector<std::optional<std::string_view>>& cells);
    int rowCount() const { return m_rows; }
    const Layout& layout() const { return m_layout; }
    const rpc::CallMemory* memory() const { return m_memory; }
    // Appends the parts' rows, in their order, after this writer's; the parts are left empty.
    void join(std::span<PacketWriter* const> parts);
    core::Value finish(); // Value::packet

private:
    void addRow(DbRows& rows);
    void addCell(const Field& f, std::string_view v);
    void checkRoom();

    const Layout& m_layout;
    const rpc::CallMemory* m_memory;
    std::string m_out; // texts are escaped as RapidJSON's writer escapes them (rpc::appendJsonString)
    int m_rows = 0;
    std::atomic<std::size_t>* m_partsBytes = nullptr; // a part's: the count shared with the others
    std::size_t m_counted = 0;                        // a part's bytes already in that count
};

} // namespace qrv::server
