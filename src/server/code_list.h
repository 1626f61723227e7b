#pragma once
#include <QString>
#include <string>
#include <vector>

namespace qrv::server {

// A code list as the filter sends it: each code preceded by "_" ("_001_004"). Read as data only:
// the codes reach the database as one JSON array parameter, never as SQL, in time linear in the
// length of the text.
class CodeList {
public:
    explicit CodeList(const QString& text);
    bool isEmpty() const { return m_count == 0; }
    std::size_t size() const { return m_count; }
    const std::string& json() const { return m_json; } // ["001","004"]

private:
    std::string m_json;
    std::size_t m_count = 0;
};

} // namespace qrv::server
