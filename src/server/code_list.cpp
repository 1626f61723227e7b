#include "code_list.h"

#include "rpc/json_out.h"

namespace qrv::server {

CodeList::CodeList(const QString& text)
{
    m_utf8 = text.toStdString();
    const std::string_view all(m_utf8);
    m_json.reserve(all.size() + all.size() / 4 + 2);
    rpc::StringOut os(m_json);
    rpc::JsonWriter w(os);
    w.StartArray();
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
        if (!code.empty()) {
            w.String(code.data(), static_cast<rapidjson::SizeType>(code.size()));
            m_codes.push_back(code);
        }
        pos = next + 1;
    }
    w.EndArray();
}

} // namespace qrv::server
