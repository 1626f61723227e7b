#pragma once
#include <QString>
#include <QStringList>

class QSettings;

namespace qrv::host {

// What the host runs with: the command line over the settings file (~/.config/qrv/qrv.ini), the
// command line winning.
//   qrv-host --server http://HOST:PORT --db URL [--company CD] [--operator CODE]
//            [--module PATH]... [--open CODE]...
// The settings file holds the same options as keys of its [host] group: server, db, company,
// operator, module (a list), open (a list). A password never comes from either.
class HostOptions {
public:
    enum class Outcome { Run, Help, Version };

    // Parses arguments (argv, program name first) over the settings. Throws core::Error with a
    // text for the user when an option is missing or malformed.
    Outcome parse(const QStringList& arguments, QSettings& settings);
    QString helpText() const { return m_helpText; }

    QString serverUrl; // as given
    QString serverHost;
    int serverPort = 0;
    QString databaseUrl;
    QString company; // preferred company (pre-fills the login)
    QString operatorCode;
    QStringList modules; // paths; empty: the default module
    QStringList open;    // screen codes to open at start

    // Splits "http://HOST:PORT" into host and port; throws core::Error when it is not one.
    static void parseServerUrl(const QString& url, QString& host, int& port);

private:
    QString m_helpText;
};

} // namespace qrv::host
