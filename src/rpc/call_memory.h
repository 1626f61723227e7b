#pragma once
#include "rpc_export.h"

#include <QString>
#include <cstddef>

namespace qrv::rpc {

// The memory one request may take from the server process's budget for calls in flight: its body,
// the parsing of it, the answers built. What it takes stays taken until its answer is sent.
class QRV_RPC_EXPORT CallMemory {
public:
    virtual ~CallMemory() = default;
    // Takes bytes from the budget; false (and nothing taken) when they do not fit now.
    virtual bool take(std::size_t bytes) = 0;
    // Whether bytes more would fit now, without taking them: a large answer being built stops as
    // soon as it cannot be sent anyway.
    virtual bool fits(std::size_t bytes) const = 0;

    static QString answerTooLarge()
    {
        return QStringLiteral(
            "A resposta não cabe agora na memória que o servidor de aplicação reserva às chamadas em "
            "andamento; tente de novo em instantes ou restrinja a consulta.");
    }
    static QString requestTooLarge()
    {
        return QStringLiteral(
            "A requisição não cabe agora na memória que o servidor de aplicação reserva às chamadas em "
            "andamento; tente de novo em instantes.");
    }
};

} // namespace qrv::rpc
