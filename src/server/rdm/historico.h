#pragma once
#include "rpc/dispatcher.h"
#include "server/db/connection_pool.h"
#include "server/db/db.h"
#include "server/rdm/packet_writer.h"

#include <string>

namespace qrv::server {

// GetHistorico(CDEMPRESA, CDCAND) on "QRV00300.rdmAvaliacao": the candidate's audit rows in the
// company, newest first (the order they were written, NRAUDITORIA descending), one packet row per
// field a change touched:
//   NRAUDITORIA   the audit row, shared by the rows of one change
//   DTAUDITORIA   when, in UTC
//   CDOPERADOR, NMOPERADOR   who
//   NMTABELA      what: TESTCAND (test result), AVALCAND (evaluation), SITUACAOCAND (situation)
//   TPOPERACAO    I insert, U update, D delete
//   CDTESTE, DTREGISTRO      which record: the test and its date, or the evaluation's date
//   NMCAMPO, DSVALORANTIGO, DSVALORNOVO   the field with its old and new value as stored (dates
//                 YYYY-MM-DD; null for none)
// The company and candidate codes themselves are left out where they are the ones asked for. A
// change with no field left keeps one row with an empty NMCAMPO. Same authentication, company
// rights and refusals as the module's other methods.
class Historico {
public:
    // Registers the method on the remote data module.
    static void registerIn(rpc::Dispatcher& dispatcher, ConnectionPool& pool);
    // The packet, read on db.
    static core::Value read(DbConnection& db, const std::string& company, const std::string& candidate);

    static const PacketWriter::Layout& layout();
};

} // namespace qrv::server
