/*
 * Keeps messages as plain "key|text" lines and scans them in order at each lookup, with no index
 * and no check for duplicates when adding. ShowMsg() fetches its text through Msg() and hands it
 * to showMessage(), so an installed message hook sees these messages too.
 */
#include "framework/services/messages.h"

namespace qrv::fw {

namespace {

MsgKind kindOf(MsgType type)
{
    switch (type) {
    case MsgType::Warning:
        return MsgKind::Warning;
    case MsgType::Error:
        return MsgKind::Error;
    case MsgType::Information:
        return MsgKind::Information;
    case MsgType::Confirmation:
        return MsgKind::Confirmation;
    }
    return MsgKind::Information;
}

} // namespace

TMessages::TMessages(QObject* parent, const QString& name) : QObject(parent)
{
    setObjectName(name);
}

void TMessages::setLines(const QStringList& lines)
{
    m_lines = lines;
}

void TMessages::add(const QString& key, const QString& text)
{
    // The first bar ends the key, so a key must not hold one: adding "a|b" with text "c" is found
    // under "a" as "b|c".
    m_lines << key + QLatin1Char('|') + text;
}

bool TMessages::contains(const QString& key) const
{
    for (const QString& line : m_lines) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        if (bar >= 0 &&
            QStringView(line).left(bar).trimmed().compare(key.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString TMessages::Msg(const QString& key) const
{
    const QString wanted = key.trimmed();
    for (const QString& line : m_lines) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        if (bar < 0)
            continue;
        // Blanks around the key are ignored but the text is kept whole, later bars included: " k |
        // x|y" gives " x|y" for "k".
        if (QStringView(line).left(bar).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return line.mid(bar + 1);
    }
    return key;
}

int TMessages::ShowMsg(const QString& key, MsgType type, MsgButtons buttons, int /*helpContext*/) const
{
    return showMessage(kindOf(type), Msg(key), buttons);
}

} // namespace qrv::fw
