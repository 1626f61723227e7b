#pragma once
#include <QString>

namespace qrv::host {

// The name of a company (EMPRESA.NMEMPRESA) read from the shared database; "" when the database is
// not open or the company is not there. Used for the company list of the login and the status bar.
QString companyName(const QString& code);

} // namespace qrv::host
