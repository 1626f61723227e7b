#pragma once
#include "change_set.h"
#include "core_export.h"
#include "packet.h"

#include <string>
#include <string_view>

namespace qrv::core {

// JSON encoding of packets and change sets:
//   {"fields":[{"name":"CDCAND","type":"string","size":12},{"name":"DTAVALCAND","type":"datetime"}],
//    "rows":[["000123","2026-11-30T00:00:00"],["000124",null]]}
//   {"fields":[...],"changes":[{"op":"insert","new":[...]},{"op":"modify","old":[...],"new":[...]},
//                              {"op":"delete","old":[...]}]}
// Decoding validates everything and throws DecodeError with a clear message (unknown type, a row of
// the wrong width, a text longer than its field, a malformed date, malformed JSON); it never cuts
// a value silently. Field sizes count UTF-16 code units (QString::size()), so a character outside
// the Basic Multilingual Plane takes two. In a packet "fields" must come before "rows" (the
// decoder streams the rows); a change set's keys may come in any order.
QRV_CORE_EXPORT std::string encodePacket(const Packet& p);
QRV_CORE_EXPORT Packet decodePacket(std::string_view json);
QRV_CORE_EXPORT std::string encodeChangeSet(const ChangeSet& cs);
QRV_CORE_EXPORT ChangeSet decodeChangeSet(std::string_view json);

} // namespace qrv::core
