#pragma once
#include "framework/fw_export.h"

#include <QString>

namespace qrv::fw {

// Says in the status bar how an action ended, whichever way its handler is left: `done` when the
// scope ends normally, `failed` when an exception leaves it (the exception itself goes on to the
// error display). An empty text says nothing for that way.
class QRV_FW_EXPORT StatusOutcome {
public:
    StatusOutcome(QString done, QString failed);
    ~StatusOutcome();
    StatusOutcome(const StatusOutcome&) = delete;
    StatusOutcome& operator=(const StatusOutcome&) = delete;

    // Replaces the text for a normal end (when it is only known at the end: a count).
    void setDone(const QString& text) { m_done = text; }

private:
    QString m_done;
    QString m_failed;
    int m_exceptions;
};

} // namespace qrv::fw
