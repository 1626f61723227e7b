#pragma once
#include <QSet>
#include <QString>
#include <QStringList>

namespace qrv::server {

// The logged-in operator behind a token.
struct Session {
    QString operatorCode;
    QString operatorName;
    QStringList companies; // the operator's companies (OPEREMPRESA), ordered
    qint64 expiresAt = 0;  // seconds since the epoch

    bool hasCompany(const QString& code) const { return companies.contains(code); }
};

} // namespace qrv::server
