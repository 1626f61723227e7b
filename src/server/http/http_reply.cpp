#include "server/http/http_reply.h"

#include "rpc/wire.h"

#include <microhttpd.h>

#include <vector>

namespace qrv::server {
namespace {

// Keeps a response's pieces alive until libmicrohttpd has sent them.
struct HeldResponse {
    std::vector<rpc::wire::EncodedResponse> parts;
};

void releaseHeld(void* cls)
{
    delete static_cast<HeldResponse*>(cls);
}

void releaseString(void* cls)
{
    delete static_cast<std::string*>(cls);
}

// Replies up to this size go out as one buffer, so libmicrohttpd sends the status line, the headers
// and the body with one write (a body in pieces goes out after the headers, and costs the peer a
// second read); larger ones go out from where the packet lies, without copying it.
constexpr std::size_t kJoinUpTo = 256u * 1024;

MHD_Result queue(MHD_Connection* c, unsigned status, MHD_Response* r, bool close,
                 const char* contentType = "application/json")
{
    if (!r)
        return MHD_NO;
    MHD_add_response_header(r, "Content-Type", contentType);
    if (close)
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result ok = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return ok;
}

MHD_Result queueBuffer(MHD_Connection* c, unsigned status, std::string* held, bool close,
                       const char* contentType = "application/json")
{
    MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(held->size(), held->data(),
                                                                             &releaseString, held);
    if (!r)
        delete held;
    return queue(c, status, r, close, contentType);
}

} // namespace

int HttpReply::json(MHD_Connection* c, unsigned status, std::string body, bool close)
{
    return queueBuffer(c, status, new std::string(std::move(body)), close);
}

int HttpReply::text(MHD_Connection* c, unsigned status, std::string body, const char* contentType)
{
    return queueBuffer(c, status, new std::string(std::move(body)), false, contentType);
}

int HttpReply::error(MHD_Connection* c, unsigned status, int code, const QString& text, bool close)
{
    return json(c, status, rpc::wire::encodeError({}, code, text), close);
}

int HttpReply::reply(MHD_Connection* c, rpc::Dispatcher::Reply&& reply, bool close)
{
    const unsigned status = static_cast<unsigned>(reply.httpStatus);
    if (reply.silent) {
        MHD_Response* r = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        if (!r)
            return MHD_NO;
        if (close)
            MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result ok = MHD_queue_response(c, MHD_HTTP_NO_CONTENT, r);
        MHD_destroy_response(r);
        return ok;
    }
    if (reply.parts.empty()) {
        if (reply.body.packet.type() != core::Value::Type::Packet) {
            auto* whole = new std::string(std::move(reply.body.head));
            whole->append(reply.body.tail);
            return queueBuffer(c, status, whole, close);
        }
        if (reply.body.size() <= kJoinUpTo)
            return queueBuffer(c, status, new std::string(reply.body.joined()), close);
        reply.parts.push_back(std::move(reply.body));
    }
    std::size_t total = 0;
    for (const auto& p : reply.parts)
        total += p.size();
    if (total <= kJoinUpTo) {
        auto* whole = new std::string;
        whole->reserve(total);
        for (const auto& p : reply.parts)
            whole->append(p.joined());
        return queueBuffer(c, status, whole, close);
    }
    // Large: from where each piece lies, without copying the packets into one text.
    auto* held = new HeldResponse{std::move(reply.parts)};
    std::vector<MHD_IoVec> iov;
    iov.reserve(held->parts.size() * 3);
    for (const auto& p : held->parts) {
        if (!p.head.empty())
            iov.push_back({p.head.data(), p.head.size()});
        if (p.packet.type() == core::Value::Type::Packet) {
            const std::string& packet = p.packet.packetJson();
            iov.push_back({packet.data(), packet.size()});
        }
        if (!p.tail.empty())
            iov.push_back({p.tail.data(), p.tail.size()});
    }
    MHD_Response* r =
        MHD_create_response_from_iovec(iov.data(), static_cast<unsigned>(iov.size()), &releaseHeld, held);
    if (!r)
        delete held;
    return queue(c, status, r, close);
}

} // namespace qrv::server
