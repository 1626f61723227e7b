#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

class QTextStream;

namespace qrv::server {

struct InitOptions {
    std::string dbUrl;
    std::optional<int> demoCandidates; // --demo[=N]
    QString operatorCode;              // --operator
    QString operatorName;              // --operator-name
    QStringList companies;             // --company, repeated
    std::optional<QString> password;   // from QRV_PASSWORD, never from an argument
};

// qrv-server init: creates or upgrades the schema, then adds or updates the operator given and
// grants it the companies given (creating companies that do not exist), and loads the demo data set
// with its operator when asked. Touches nothing else. Throws core::Error with a text for the user.
class InitCommand {
public:
    static void run(const InitOptions& options, QTextStream& out);
};

} // namespace qrv::server
