#pragma once
#include <QString>
#include <mutex>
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
    // ["001","004"], made on first use (a merged pass needs none); the parts of a list read in
    // parts ask for it at once, on threads of their own.
    const std::string& json() const;
    const std::vector<std::string_view>& codes() const { return m_codes; } // views into this object

private:
    std::string m_utf8;
    mutable std::string m_json;
    mutable std::once_flag m_jsonBuilt;
    std::vector<std::string_view> m_codes;
};

} // namespace qrv::server
