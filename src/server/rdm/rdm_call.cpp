/*
 * Checks a remote call's arguments and wraps its handler against database errors. An empty company
 * code is refused with 403 before the session is looked up; otherwise a missing session gives 401
 * before the code is compared. Access refusals leave as RpcError, an overlong code or a duplicate
 * key as core::Error.
 */
#include "server/rdm/rdm_call.h"

#include "core/errors.h"
#include "rpc/rpc_error.h"
#include "rpc/wire_codes.h"
#include "server/db/db.h"
#include "server/db/db_failure.h"

#include <utility>

namespace qrv::server::rdm {

const Session& sessionOf(const rpc::CallContext& ctx)
{
    // The pointer form of any_cast gives null instead of throwing, so an empty or differently
    // typed session ends in the 401.
    const auto* s = std::any_cast<Session>(&ctx.session);
    if (!s)
        throw rpc::RpcError(QStringLiteral("Acesso não autenticado: entre no sistema."), 401,
                            rpc::wire::kUnauthorized);
    return *s;
}

std::string companyArgument(const rpc::CallContext& ctx, const core::Value& v)
{
    const QString code = v.asText();
    if (code.isEmpty())
        throw rpc::RpcError(QStringLiteral("Acesso negado: empresa não informada."), 403,
                            rpc::wire::kForbidden);
    if (!sessionOf(ctx).hasCompany(code))
        throw rpc::RpcError(QStringLiteral("Acesso negado à empresa %1.").arg(code.left(20)), 403,
                            rpc::wire::kForbidden);
    return code.toStdString();
}

std::string codeArgument(const core::Value& v, int width, const QString& what)
{
    const QString s = v.asText();
    // Counts code points, not UTF-16 units; a text of exactly width characters passes.
    if (s.toUcs4().size() > width)
        throw core::Error(QStringLiteral("%1 tem mais de %2 caracteres.").arg(what).arg(width));
    return s.toStdString();
}

rpc::Dispatcher::Handler refusingDbFailures(rpc::Dispatcher::Handler handler)
{
    return [handler = std::move(handler)](rpc::CallContext& ctx, const std::vector<core::Value>& p) {
        try {
            return handler(ctx, p);
        } catch (const DbError& e) {
            // Goes first, so a failure it words wins over the duplicate-key text below.
            DbFailure::refuseIfKnown(e);
            if (e.kind() == DbError::Kind::Unique)
                throw core::Error(QStringLiteral("Registro já cadastrado."));
            throw;
        }
    };
}

} // namespace qrv::server::rdm
