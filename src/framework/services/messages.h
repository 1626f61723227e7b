#pragma once
#include "framework/fw_export.h"
#include "framework/services/message_hook.h"

#include <QObject>
#include <QStringList>
#include <vector>

namespace qrv::fw {

// Dialog type of TMessages::ShowMsg.
enum class MsgType { Warning, Error, Information, Confirmation };

// A keyed message list: one line per message, "key|text"; texts are fetched by key with letter
// case ignored. Lines without a bar are ignored; the first line of a key wins.
class QRV_FW_EXPORT TMessages : public QObject {
    Q_OBJECT
public:
    explicit TMessages(QObject* parent = nullptr, const QString& name = QStringLiteral("msgPadrao"));

    void setLines(const QStringList& lines);
    QStringList lines() const { return m_lines; }
    void add(const QString& key, const QString& text); // appends "key|text"

    bool contains(const QString& key) const;
    // Text of the key; an unknown key gives the key itself, so a missing entry shows up plainly.
    QString Msg(const QString& key) const;
    // Modal message with the key's text; returns ModalResult (6 for Yes, 7 for No, 1 Ok, 2 Cancel).
    int ShowMsg(const QString& key, MsgType type, MsgButtons buttons, int helpContext = 0) const;

private:
    QStringList m_lines;
};

} // namespace qrv::fw
