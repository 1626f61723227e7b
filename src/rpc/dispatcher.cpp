/*
 * Turns one HTTP body into one reply. A single request goes straight to handleOne(); a JSON array
 * goes through handleBatch(), which runs handleOne() for its members in turn and joins their
 * encoded answers. handleOne() decodes, finds the method, applies the batch rules, authenticates,
 * checks the arguments, runs the handler and encodes, and it turns exceptions into replies. The
 * registry that add() fills is read here without a lock, so registration has to be over before
 * calls are handled on several threads.
 */
#include "dispatcher.h"

#include "rpc_error.h"
#include "wire_codes.h"
#include "write_methods.h"

namespace qrv::rpc {
namespace {

using core::Value;

QString typeName(Dispatcher::Param p)
{
    switch (p) {
    case Dispatcher::Param::Text:
        return QStringLiteral("texto");
    case Dispatcher::Param::Date:
        return QStringLiteral("data");
    case Dispatcher::Param::I4:
        return QStringLiteral("inteiro");
    case Dispatcher::Param::Bool:
        return QStringLiteral("lógico");
    case Dispatcher::Param::Packet:
        return QStringLiteral("pacote");
    }
    return {};
}

// The type tags must be equal and nothing is converted: a Text holding digits does not pass for an
// I4.
bool matches(Dispatcher::Param p, const Value& v)
{
    switch (p) {
    case Dispatcher::Param::Text:
        return v.type() == Value::Type::Text;
    case Dispatcher::Param::Date:
        return v.type() == Value::Type::Date;
    case Dispatcher::Param::I4:
        return v.type() == Value::Type::I4;
    case Dispatcher::Param::Bool:
        return v.type() == Value::Type::Bool;
    case Dispatcher::Param::Packet:
        return v.type() == Value::Type::Packet;
    }
    return false;
}

// Arguments are matched by position, so only trailing ones can be left out. With three parameters
// and optional 1, two or three arguments pass; one fails because 1 + 1 < 3, and four exceed the
// signature.
void checkSignature(const QString& method, const std::vector<Dispatcher::Param>& sig, std::size_t optional,
                    const std::vector<Value>& params)
{
    // optional is added to the count instead of being subtracted from sig.size(): the sizes are
    // unsigned, and a subtraction could wrap around.
    if (params.size() > sig.size() || params.size() + optional < sig.size())
        throw RpcError(QStringLiteral("Parâmetros inválidos: %1 espera %2 argumento(s) e recebeu %3.")
                           .arg(method)
                           .arg(sig.size())
                           .arg(params.size()),
                       400, wire::kInvalidParams);
    // Runs over the arguments sent, not over the signature; the count check above keeps sig[i] in
    // range.
    for (std::size_t i = 0; i < params.size(); ++i)
        if (!matches(sig[i], params[i]))
            throw RpcError(QStringLiteral("Parâmetros inválidos: o argumento %1 de %2 deve ser %3.")
                               .arg(i + 1)
                               .arg(method, typeName(sig[i])),
                           400, wire::kInvalidParams);
}

int statusOf(int code)
{
    return wire::httpStatusOf(code);
}

// A batch larger than this is refused whole: the client sends a handful, and one body must not
// fan out into an unbounded number of calls.
constexpr std::size_t kMaxBatch = 64;

// Stands in for handleOne() when splitBatch() yields an empty view. There is no id to echo, so the
// error is encoded with an empty one, and the reply is not silent: it takes its place in the
// array.
Dispatcher::Reply memberNotAnObject()
{
    Dispatcher::Reply r;
    r.httpStatus = 400;
    r.error = QStringLiteral("Requisição inválida: o membro do lote não é um objeto.");
    r.body = wire::EncodedResponse{wire::encodeError({}, wire::kInvalidRequest, r.error), {}, {}};
    return r;
}

// A notification's reply: nothing goes back, whatever became of it.
Dispatcher::Reply silenced(Dispatcher::Reply reply, bool notification)
{
    if (notification) {
        reply.silent = true;
        reply.httpStatus = 204;
        reply.body = {};
    }
    return reply;
}

} // namespace

// Adding the same object and method again replaces the earlier entry, because QHash::insert
// overwrites.
void Dispatcher::add(const QString& object, const QString& method, std::vector<Param> signature,
                     Handler handler, Access access, std::size_t optional)
{
    m_objects[object].insert(method, Entry{std::move(signature), std::move(handler), access, optional});
}

bool Dispatcher::hasObject(const QString& object) const
{
    return m_objects.contains(object);
}

// The pairs come in QHash's iteration order, which is unspecified; a caller that needs a stable
// order has to sort them.
std::vector<std::pair<QString, QString>> Dispatcher::methods() const
{
    std::vector<std::pair<QString, QString>> out;
    for (auto o = m_objects.constBegin(); o != m_objects.constEnd(); ++o)
        for (auto m = o->constBegin(); m != o->constEnd(); ++m)
            out.emplace_back(o.key(), m.key());
    return out;
}

Dispatcher::Reply Dispatcher::handle(const InboundCall& call) const
{
    if (!wire::isBatch(call.body))
        return handleOne(call, call.body, false);
    // One key cannot stand for several writes: a keyed write travels alone.
    if (!call.idempotencyKey.empty()) {
        // Refused before the body is split, so no member has run.
        Reply reply;
        reply.httpStatus = 400;
        reply.error = QStringLiteral("Requisição inválida: Idempotency-Key não é aceita em lote.");
        reply.body = wire::EncodedResponse{wire::encodeError({}, wire::kInvalidRequest, reply.error), {}, {}};
        return reply;
    }
    return handleBatch(call);
}

// Each member is handled exactly as a call of its own (its token checked, its rights, its errors),
// in order; the answer is the array of their responses. The batch itself travels with HTTP 200.
Dispatcher::Reply Dispatcher::handleBatch(const InboundCall& call) const
{
    Reply reply;
    // Used only before the first member runs, so a batch refused as a whole has had no effect.
    // reply.ok keeps its default of false.
    const auto refuseWhole = [&](int status, int code, const QString& text) {
        reply.httpStatus = status;
        reply.error = text;
        reply.body = wire::EncodedResponse{wire::encodeError({}, code, text), {}, {}};
        return reply;
    };
    std::vector<std::string_view> members;
    try {
        members = wire::splitBatch(call.body);
    } catch (const wire::WireError& e) {
        return refuseWhole(statusOf(e.code()), e.code(), e.text());
    }
    if (members.empty())
        return refuseWhole(400, wire::kInvalidRequest, QStringLiteral("Requisição inválida: lote vazio."));
    if (members.size() > kMaxBatch)
        return refuseWhole(
            400, wire::kInvalidRequest,
            QStringLiteral("Requisição inválida: lote com mais de %1 chamadas.").arg(kMaxBatch));

    // Holds until an answered member fails. The loop also reads it to tell whether an error has
    // been recorded yet.
    reply.ok = true;
    reply.members.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        Reply one = members[i].empty() ? memberNotAnObject() : handleOne(call, members[i], true);
        if (i)
            reply.method += u',';
        reply.method += one.method;
        reply.members.push_back({one.method, one.httpStatus, one.ok});
        // The first member that yields an operator code sets it for the whole batch.
        if (reply.operatorCode.isEmpty())
            reply.operatorCode = one.operatorCode;
        // Once ok is false, later failures leave the first error in place. A failed notification
        // does not count here, though its entry in members still shows it.
        if (!one.ok && reply.ok && !one.silent) {
            reply.ok = false;
            reply.error = one.error;
        }
        if (one.silent)
            continue; // a notification has no place in the answer
        // The brackets and commas go into the members' own text, so that the parts can be sent one
        // after another. The test is on parts and not on i: for a notification followed by A and
        // B, the parts must read "[A" and ",B]", although A is member 1.
        one.body.head.insert(0, reply.parts.empty() ? "[" : ",");
        reply.parts.push_back(std::move(one.body));
    }
    if (reply.parts.empty()) {
        reply.silent = true;
        return reply;
    }
    reply.parts.back().tail += ']';
    return reply;
}

Dispatcher::Reply Dispatcher::handleOne(const InboundCall& call, std::string_view body, bool inBatch) const
{
    const QString& object = call.object;
    Reply reply;
    std::string id;
    // Takes id by reference, so the error carries whatever id is known when it is called: empty
    // before decoding has succeeded, the request's own afterwards.
    const auto fault = [&](int status, int code, const QString& text) {
        reply.httpStatus = status;
        reply.ok = false;
        reply.error = text;
        reply.body = wire::EncodedResponse{wire::encodeError(id, code, text), {}, {}};
    };
    bool notification = false;
    try {
        wire::Request request = wire::decodeRequest(body);
        // Both are kept outside the try block, because the catch clauses and the final silenced()
        // need them after request is gone.
        id = request.id;
        notification = request.notification;
        reply.method = QString::fromStdString(request.method);

        const auto obj = m_objects.constFind(object);
        if (obj == m_objects.constEnd()) {
            fault(404, wire::kMethodNotFound,
                  QStringLiteral("Objeto de servidor desconhecido: %1.").arg(object));
            return silenced(std::move(reply), notification);
        }
        const auto entry = obj->constFind(reply.method);
        if (entry == obj->constEnd()) {
            fault(404, wire::kMethodNotFound,
                  QStringLiteral("Método desconhecido: %1.%2.").arg(object, reply.method));
            return silenced(std::move(reply), notification);
        }

        // A public method (the login) is one try per request: a batch must not multiply password guesses.
        if (inBatch && entry->access == Access::Public) {
            fault(
                400, wire::kInvalidRequest,
                QStringLiteral("Requisição inválida: %1.%2 não é aceito em lote.").arg(object, reply.method));
            return silenced(std::move(reply), notification);
        }
        // A write in a batch would be sent again, unkeyed, by a retry of the batch.
        if (inBatch && WriteMethods::isWrite(object, reply.method)) {
            fault(400, wire::kInvalidRequest,
                  QStringLiteral("Requisição inválida: %1.%2 altera dados e não é aceito em lote; envie-o "
                                 "sozinho, com a sua Idempotency-Key.")
                      .arg(object, reply.method));
            return silenced(std::move(reply), notification);
        }
        CallContext ctx;
        ctx.object = object;
        ctx.method = reply.method;
        ctx.token = call.token;
        ctx.idempotencyKey = inBatch ? std::string_view() : call.idempotencyKey;
        ctx.rawParams = request.rawParams;
        ctx.peer = call.peer;
        ctx.caller = call.caller;
        ctx.memory = call.memory;
        try {
            // A core::Error from the authentication hook (the database failed) is a refusal too.
            if (entry->access == Access::LoggedIn && authenticate)
                authenticate(ctx);
            reply.operatorCode = ctx.operatorCode;
            if (onCall) // only calls that passed authentication
                onCall(ctx, request.rawParams);
            // Comes after authentication, so a refused caller gets that error and not one about
            // its arguments. onCall has by then been told of calls that fail here.
            checkSignature(reply.method, entry->signature, entry->optional, request.params);
            Result result = entry->handler(ctx, request.params);
            // Read again because the handler may have set the code in the context itself, as a
            // Public method has no hook run for it.
            reply.operatorCode = ctx.operatorCode;
            reply.body = wire::encodeResult(id, result);
            // The answer stays in memory until it is sent: it counts against the budget.
            if (call.memory && !notification && !call.memory->take(reply.body.size())) {
                // The handler has already run, and nothing it did is undone here; only its answer
                // is swapped for a short refusal, which is not counted against the budget.
                result = Result{};
                result.ok = false;
                result.error = CallMemory::answerTooLarge();
                reply.body = wire::encodeResult(id, result);
            }
            reply.ok = result.ok;
            if (!result.ok)
                reply.error = result.error;
        } catch (const RpcError&) {
            // ctx ends with the outer try block, so the operator code has to be saved before the
            // error moves on to the clause that builds the reply.
            reply.operatorCode = ctx.operatorCode;
            throw;
        } catch (const core::Error& e) {
            reply.operatorCode = ctx.operatorCode;
            // A refusal travels as an ordinary result with ok false, so httpStatus stays 200.
            Result refused;
            refused.ok = false;
            refused.error = e.text();
            reply.ok = false;
            reply.error = e.text();
            reply.body = wire::encodeResult(id, refused);
        }
    } catch (const wire::WireError& e) {
        // When decodeRequest() threw, id was never assigned; the error brings the one it holds, so
        // that the client can match the answer to its request.
        if (id.empty())
            id = e.requestId();
        notification = e.ofNotification();
        fault(statusOf(e.code()), e.code(), e.text());
    } catch (const RpcError& e) {
        // Zero means that the thrower set none. The code is settled first, since a missing HTTP
        // status is derived from it.
        const int code = e.code() ? e.code() : wire::kInternalError;
        fault(e.httpStatus() ? e.httpStatus() : statusOf(code), code, e.text());
    } catch (const std::exception& e) {
        fault(500, wire::kInternalError, QStringLiteral("Erro interno do servidor de aplicação."));
        // Must follow fault(), which puts the generic text in both the body and reply.error. Only
        // the log's copy is replaced, so the exception's text does not reach the client.
        reply.error = QStringLiteral("falha interna: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        fault(500, wire::kInternalError, QStringLiteral("Erro interno do servidor de aplicação."));
    }
    return silenced(std::move(reply), notification);
}

} // namespace qrv::rpc
