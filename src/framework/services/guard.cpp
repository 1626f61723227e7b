#include "framework/services/guard.h"

#include "framework/services/abort.h"
#include "framework/services/message_hook.h"

#include "core/errors.h"

#include <exception>

namespace qrv::fw {

namespace {

ErrorDisplay& errorDisplay()
{
    static ErrorDisplay display;
    return display;
}

} // namespace

void setErrorDisplay(ErrorDisplay display)
{
    errorDisplay() = std::move(display);
}

void showError(const QString& text)
{
    if (errorDisplay()) {
        errorDisplay()(text);
        return;
    }
    showMessage(MsgKind::Error, text, MsgButtons::Ok);
}

void guard(const std::function<void()>& f)
{
    // The display itself may fail (a replaced display that throws); that must not escape either.
    auto display = [](const QString& text) {
        try {
            showError(text);
        } catch (...) {
        }
    };
    try {
        f();
    } catch (const Abort&) {
        // silent: the user has already been told
    } catch (const core::Error& e) {
        display(e.text());
    } catch (const std::exception& e) {
        display(QString::fromUtf8(e.what()));
    } catch (...) {
        display(QStringLiteral("Erro inesperado."));
    }
}

} // namespace qrv::fw
