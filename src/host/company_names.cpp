/*
 * Looks up one company's name by its code with a bound query on the shared database; an empty code
 * or a failed query gives an empty string too.
 */
#include "company_names.h"

#include "framework/connection/dtm_db_geral.h"

#include <QSqlQuery>
#include <QVariant>

namespace qrv::host {

QString companyName(const QString& code)
{
    if (code.isEmpty() || !fw::DtmDBGeral::isOpen())
        return {};
    QSqlQuery q(fw::DtmDBGeral::database());
    q.prepare(QStringLiteral("SELECT NMEMPRESA FROM EMPRESA WHERE CDEMPRESA = ?"));
    q.addBindValue(code);
    if (!q.exec() || !q.next())
        return {};
    return q.value(0).toString().trimmed();
}

} // namespace qrv::host
