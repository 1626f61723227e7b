#pragma once
#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace qrv::server {

// A code list as the filter sends it: each code preceded by "_" ("_001_004"). Read as data only:
// the codes reach the database as one JSON array parameter, never as SQL, in time linear in the
// length of the text.
class CodeList {
public:
    explicit CodeList(const QString& text);
    CodeList(const CodeList&) = delete;
    CodeList& operator=(const CodeList&) = delete;
    bool isEmpty() const { return m_codes.empty(); }
    std::size_t size() const { return m_codes.size(); }
    const std::string& json() const; // ["001","004"], made on first use (a merged pass needs none)
    const std::vector<std::string_view>& codes() const { return m_codes; } // views into this object

private:
    std::string m_utf8;
    mutable std::string m_json;
    mutable bool m_jsonBuilt = false;
    std::vector<std::string_view> m_codes;
};

} // namespace qrv::server
