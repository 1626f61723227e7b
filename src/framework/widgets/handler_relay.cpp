/*
 * Carries a handler's exception around Qt's signal code: run stores it while fromCode is acting,
 * and fromCode rethrows it once act has returned; otherwise the handler goes through guard.
 */
#include "framework/widgets/handler_relay.h"

#include "framework/services/guard.h"

namespace qrv::fw {

void HandlerRelay::fromCode(const std::function<void()>& act)
{
    m_fromCode = true;
    m_error = nullptr;
    act();
    m_fromCode = false;
    if (m_error) {
        std::exception_ptr e = m_error;
        m_error = nullptr;
        std::rethrow_exception(e);
    }
}

void HandlerRelay::run(const std::function<void()>& handler)
{
    if (m_fromCode) {
        try {
            handler();
        } catch (...) {
            m_error = std::current_exception();
        }
        return;
    }
    guard(handler);
}

} // namespace qrv::fw
