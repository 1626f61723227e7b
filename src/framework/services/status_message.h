#pragma once
#include "framework/fw_export.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace qrv::fw {

// The short note of what the last action did ("Teste gravado.", "172 linhas exportadas para
// ..."), for the host's status bar (StatusMessageLabel shows it): shown at once, replaced by the
// next one, and cleared after a while so that an old result is never taken for a new one. Screens
// call showStatus; without a host that shows it, the note is only kept.
class QRV_FW_EXPORT StatusMessage : public QObject {
    Q_OBJECT
public:
    static StatusMessage& instance();

    void show(const QString& text);
    void clear();
    QString text() const { return m_text; }

    // How long a note stays, in milliseconds (10 s; tests shorten it).
    static void setDuration(int ms);
    static int duration();

signals:
    void changed(const QString& text); // empty: cleared

private:
    StatusMessage();
    QString m_text;
    QTimer m_timer;
};

// StatusMessage::instance().show(text)
QRV_FW_EXPORT void showStatus(const QString& text);

} // namespace qrv::fw
