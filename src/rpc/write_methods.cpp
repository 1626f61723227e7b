/*
 * Tells writes from other calls by looking an object and method pair up in a fixed table; the
 * match is exact and case-sensitive, and an unlisted pair gives false.
 */
#include "write_methods.h"

#include <array>
#include <string_view>

namespace qrv::rpc {
namespace {

struct Write {
    std::u16string_view object;
    std::u16string_view method;
};

constexpr std::array kWrites{
    Write{u"QRV00300.rdmAvaliacao", u"SetTestCand"},
    Write{u"QRV00300.rdmAvaliacao", u"SetAvaliacao"},
    Write{u"QRV00300.rdmAvaliacao", u"SetSituCand"},
    Write{u"QRV00300.rdmAvaliacao", u"SetDelAval"},
};

bool same(const QString& text, std::u16string_view name)
{
    return QStringView(text) == QStringView(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace

bool WriteMethods::isWrite(const QString& object, const QString& method)
{
    // Both names must match the same row.
    for (const Write& w : kWrites)
        if (same(method, w.method) && same(object, w.object))
            return true;
    return false;
}

} // namespace qrv::rpc
