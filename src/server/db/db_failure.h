#pragma once
#include "server/db/db.h"

#include <QString>
#include <optional>
#include <string>

namespace qrv::server {

// Database failures the user can be told about in plain words (busy, unavailable, disk full,
// read-only, input/output error). The technical cause is kept for the call's log line.
class DbFailure {
public:
    // The text for the user, or nothing when the failure is not one of those.
    static std::optional<QString> textFor(const DbError& e);
    // Throws core::Error with the text (a refusal the user reads) and keeps e's message for the
    // log; rethrows nothing itself when there is no text: the caller goes on.
    static void refuseIfKnown(const DbError& e);
    // The cause kept on this thread by the last refusal, cleared by reading it.
    static std::string takeCause();
    static void noteCause(const std::string& cause);
};

} // namespace qrv::server
