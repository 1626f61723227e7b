/*
 * Turns a database error's kind into a Portuguese sentence for the user and sets the technical
 * message aside for the log. The two part ways in refuseIfKnown: the sentence travels in the
 * thrown core::Error, the cause waits in a per-thread string until takeCause fetches it on that
 * same thread.
 */
#include "server/db/db_failure.h"

#include "core/errors.h"

namespace qrv::server {
namespace {

std::string& threadCause()
{
    thread_local std::string cause;
    return cause;
}

} // namespace

std::optional<QString> DbFailure::textFor(const DbError& e)
{
    switch (e.kind()) {
    case DbError::Kind::Busy:
        return QStringLiteral("O banco de dados está ocupado; tente de novo em instantes.");
    case DbError::Kind::Connection:
        return QStringLiteral("O banco de dados está indisponível no momento.");
    case DbError::Kind::Full:
        return QStringLiteral(
            "O disco do banco de dados está cheio: nada foi gravado. Avise o administrador do "
            "sistema.");
    case DbError::Kind::ReadOnly:
        return QStringLiteral(
            "O banco de dados não aceita gravações (somente leitura): nada foi gravado. Avise o "
            "administrador do sistema.");
    case DbError::Kind::Io:
        return QStringLiteral(
            "Falha de leitura ou gravação no disco do banco de dados: nada foi gravado. Avise o "
            "administrador do sistema.");
    // Unique, ForeignKey and Other end here, so refuseIfKnown returns and the caller must handle
    // them.
    default:
        return std::nullopt;
    }
}

void DbFailure::refuseIfKnown(const DbError& e)
{
    const auto text = textFor(e);
    if (!text)
        return;
    noteCause(e.what());
    throw core::Error(*text);
}

void DbFailure::noteCause(const std::string& cause)
{
    threadCause() = cause;
}

std::string DbFailure::takeCause()
{
    std::string out;
    // The swap empties the slot, so a second call returns "" and not a stale cause.
    out.swap(threadCause());
    return out;
}

} // namespace qrv::server
