/*
 * Hooks into the dispatcher and writes each call it reports as one JSON object to a sink.
 */
#include "server/log/call_record.h"

#include "rpc/dispatcher.h"
#include "rpc/json_out.h"

namespace qrv::server {

CallRecord::CallRecord(const std::string& file) : m_sink(file, LogSink::Delivery::Immediate) {}

void CallRecord::attachTo(rpc::Dispatcher& d)
{
    // The handler holds this, so the record must outlive the dispatcher's use of it.
    d.onCall = [this](const rpc::CallContext& ctx, std::string_view rawParams) {
        std::string line;
        rpc::StringOut os(line);
        rpc::JsonWriter w(os);
        w.StartObject();
        w.Key("object");
        rpc::writeText(w, ctx.object);
        w.Key("method");
        rpc::writeText(w, ctx.method);
        if (ctx.object != QLatin1String("Auth")) { // a password never reaches the file
            w.Key("params");
            // Copied verbatim, not parsed; the type only serves the writer's bookkeeping.
            w.RawValue(rawParams.data(), rawParams.size(), rapidjson::kArrayType);
        }
        w.EndObject();
        m_sink.write(std::move(line));
    };
}

} // namespace qrv::server
