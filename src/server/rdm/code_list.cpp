/*
 * Splits the filter's text into codes once, in the constructor, as views into the object's own
 * UTF-8 copy, and builds the JSON array from those views when it is first asked for.
 */
#include "server/rdm/code_list.h"

#include "rpc/json_out.h"

#include <algorithm>

namespace qrv::server {

CodeList::CodeList(const QString& text)
{
    m_utf8 = text.toStdString();
    const std::string_view all(m_utf8);
    // n separators bound n + 1 pieces, so adding codes never reallocates: "_001_004" reserves 3
    // and stores 2, its empty first piece being dropped.
    m_codes.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), '_')) + 1);
    std::size_t pos = 0;
    while (pos <= all.size()) {
        std::size_t next = all.find('_', pos);
        if (next == std::string_view::npos)
            next = all.size();
        std::string_view code = all.substr(pos, next - pos);
        while (!code.empty() && code.front() == ' ')
            code.remove_prefix(1);
        while (!code.empty() && code.back() == ' ')
            code.remove_suffix(1);
        if (!code.empty())
            m_codes.push_back(code);
        pos = next + 1;
    }
}

const std::string& CodeList::json() const
{
    std::call_once(m_jsonBuilt, [this] {
        // Two brackets, then two quotes and a comma per code; escaped characters may still make
        // the string grow.
        std::size_t bytes = 2;
        for (const std::string_view code : m_codes)
            bytes += code.size() + 3;
        m_json.reserve(bytes);
        m_json += '[';
        for (const std::string_view code : m_codes) {
            if (m_json.size() > 1)
                m_json += ',';
            rpc::appendJsonString(m_json, code);
        }
        m_json += ']';
    });
    return m_json;
}

} // namespace qrv::server
