/*
 * Free helpers that report failures to the user or the caller, and that test or normalize typed
 * text, codes and dates.
 */
#include "framework/services/routines.h"

#include "framework/services/abort.h"
#include "framework/services/guard.h"
#include "framework/services/message_hook.h"
#include "framework/services/messages.h"

#include "core/errors.h"

namespace qrv::fw {

void MensErro(const QString& text, bool stop)
{
    showMessage(MsgKind::Error, text, MsgButtons::Ok);
    // Thrown after the message was shown; guard() stays silent on Abort, so the user sees one
    // message.
    if (stop)
        throw Abort();
}

core::Value CheckResultServ(const rpc::Result& result, bool raise, int /*helpContext*/)
{
    if (result.ok)
        return result.data;
    const QString text = result.error.trimmed().isEmpty()
                             ? QStringLiteral("O servidor de aplicação recusou a operação.")
                             : result.error;
    // Not shown here: the catcher, such as guard(), displays it.
    if (raise)
        throw core::Error(text);
    showError(text);
    return {};
}

bool EmptyString(const QString& text)
{
    for (const QChar c : text) {
        // A date or time field holding just its separators, like "  /  /    ", counts as empty.
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char(':'))
            continue;
        return false;
    }
    return true;
}

QString Ajusta(const QString& code, int width)
{
    const QString trimmed = code.trimmed();
    // Longer codes are never cut, and the padding below stays positive: "7" at width 4 becomes
    // "0007".
    if (trimmed.isEmpty() || trimmed.size() >= width)
        return trimmed;
    return QString(width - trimmed.size(), QLatin1Char('0')) + trimmed;
}

QDate UltimoDiaMes(const QDate& date)
{
    if (!date.isValid())
        return {};
    return QDate(date.year(), date.month(), date.daysInMonth());
}

} // namespace qrv::fw
