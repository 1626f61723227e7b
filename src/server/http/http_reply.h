#pragma once
#include "rpc/dispatcher.h"

#include <QString>
#include <string>

struct MHD_Connection;

namespace qrv::server {

// Answers queued on a libmicrohttpd connection.
struct HttpReply {
    // A JSON body. close: the connection closes after it (the request's body was not read).
    static int json(MHD_Connection* c, unsigned status, std::string body, bool close = false);
    // Any other body, of the given Content-Type (the metrics' text).
    static int text(MHD_Connection* c, unsigned status, std::string body, const char* contentType);
    // A JSON-RPC error with no id (the request was refused before its body was read).
    static int error(MHD_Connection* c, unsigned status, int code, const QString& text, bool close = true);
    // A dispatcher's reply: small ones as one buffer, large ones from where the packet lies.
    // close: the connection closes after it (the server is stopping).
    static int reply(MHD_Connection* c, rpc::Dispatcher::Reply&& reply, bool close = false);
};

} // namespace qrv::server
