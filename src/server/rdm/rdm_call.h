#pragma once
#include "rpc/call_context.h"
#include "rpc/dispatcher.h"
#include "server/auth/session.h"

#include "core/value.h"

#include <QString>
#include <string>

// What every method of the remote data module does with its call before reading: the session of
// the logged-in operator, company-code arguments checked against the operator's companies, code
// arguments checked against their width, and database failures the user can act on turned into
// refusals.
namespace qrv::server::rdm {

// The session the authentication hook left; 401 when there is none.
const Session& sessionOf(const rpc::CallContext& ctx);
// A company-code argument: one of the operator's companies, or 403 before anything is read.
std::string companyArgument(const rpc::CallContext& ctx, const core::Value& v);
// A code argument: refused ({"ok":false}) when longer than its field.
std::string codeArgument(const core::Value& v, int width, const QString& what);
// The handler with the database failures DbFailure words, and duplicate keys, answered as
// refusals; any other failure stays a fault for the log.
rpc::Dispatcher::Handler refusingDbFailures(rpc::Dispatcher::Handler handler);

} // namespace qrv::server::rdm
