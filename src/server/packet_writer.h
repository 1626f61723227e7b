#pragma once
#include "core/value.h"
#include "db.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrv::server {

// Writes a data packet straight from query rows into its JSON text, one pass, no row objects:
//   {"fields":[{"name":"CDCAND","type":"string","size":12},...],"rows":[["000123",...],...]}
// Columns of the rows come in field order. Dates arrive as YYYY-MM-DD and leave as ISO date-times.
// A stored text longer than its field, or not valid UTF-8, stops the packet with core::Error: the
// client would refuse it anyway, and a clear text beats a packet it cannot read.
class PacketWriter {
public:
    enum class Kind { String, Date, Integer };
    struct Field {
        const char* name;
        Kind kind;
        int size; // characters, strings only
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

    explicit PacketWriter(const Layout& layout);
    void addRows(DbRows& rows);
    // One row from values at hand, in field order; nullopt is null.
    void addRow(const std::vector<std::optional<std::string_view>>& cells);
    int rowCount() const { return m_rows; }
    core::Value finish(); // Value::packet

    // s as a JSON string (quotes included), escaped as RapidJSON's writer does; false, with nothing
    // appended, when s is not valid UTF-8. Sets characters to the number of code points.
    static bool appendJsonString(std::string& out, std::string_view s, std::size_t& characters);

private:
    void addRow(DbRows& rows);
    void addCell(const Field& f, std::string_view v);

    const Layout& m_layout;
    std::string m_out;
    int m_rows = 0;
};

} // namespace qrv::server
