#pragma once
#include "server/app_server.h"
#include "server/init_command.h"

#include <QString>
#include <QStringList>

namespace qrv::server {

// The command line of qrv-server, with defaults from the settings file (~/.config/qrv/qrv.ini,
// group [server], keys named as the options: db, listen, threads, tls-cert, tls-key, insecure,
// token-hours, idempotency-hours, record, log, max-per-peer, max-memory, max-keys-per-operator,
// request-timeout, metrics-allow); the command line wins.
//   qrv-server init  --db URL [--demo[=N]] [--operator CODE --operator-name NAME --company CD...]
//   qrv-server serve --db URL [--listen HOST:PORT] [--threads N] [--tls-cert F --tls-key F] [--insecure]
//                    [--token-hours H] [--idempotency-hours H] [--record FILE] [--log FILE] [--max-per-peer
//                    N]
//                    [--max-memory MIB] [--max-keys-per-operator N] [--request-timeout S]
//                    [--metrics-allow ADDR[/PREFIX],...]
// Passwords come from QRV_PASSWORD only.
struct ServerCommand {
    enum class Kind { Init, Serve, Help } kind = Kind::Help;
    InitOptions init;
    ServeOptions serve;
    QString helpText;
};

class ServerCli {
public:
    // Throws core::Error with a usage text for the user.
    static ServerCommand parse(const QStringList& arguments,
                               const QString& settingsFile = defaultSettingsFile());
    static QString defaultSettingsFile();
    static QString usage();
};

} // namespace qrv::server
