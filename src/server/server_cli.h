#pragma once
#include "server/app_server.h"
#include "server/backup_command.h"
#include "server/init_command.h"

#include <QString>
#include <QStringList>

namespace qrv::server {

// The command line of qrv-server, with defaults from the settings file (--config FILE, else
// ~/.config/qrv/qrv.ini when it exists, else the system's /etc/qrv/qrv.ini; group [server], keys named
// as the options: db, listen, threads, tls-cert, tls-key, insecure, token-hours, idempotency-hours,
// record, log, max-per-peer, max-memory, max-keys-per-operator, request-timeout, metrics-allow,
// trusted-proxy, drain-seconds, db-connections); the command line wins.
//   qrv-server backup [--db URL] FILE      qrv-server restore FILE [--db URL]      qrv-server --version
//   qrv-server init  --db URL [--demo[=N]] [--operator CODE --operator-name NAME --company CD...]
//   qrv-server serve --db URL [--listen HOST:PORT] [--threads N] [--tls-cert F --tls-key F] [--insecure]
//                    [--token-hours H] [--idempotency-hours H] [--record FILE] [--log FILE] [--max-per-peer
//                    N]
//                    [--max-memory MIB] [--max-keys-per-operator N] [--request-timeout S]
//                    [--metrics-allow ADDR[/PREFIX],...] [--trusted-proxy ADDR[,ADDR...]]
//                    [--drain-seconds S] [--db-connections N]
// Passwords come from QRV_PASSWORD only.
struct ServerCommand {
    enum class Kind { Init, Serve, Backup, Restore, Version, Help } kind = Kind::Help;
    InitOptions init;
    ServeOptions serve;
    BackupOptions backup;   // backup and restore
    bool allowRoot = false; // serve --allow-root
    QString helpText;
};

class ServerCli {
public:
    // Throws core::Error with a usage text for the user.
    static ServerCommand parse(const QStringList& arguments,
                               const QString& settingsFile = defaultSettingsFile());
    // The user's file when it exists, else the system's (the packages install it).
    static QString defaultSettingsFile();
    static QString systemSettingsFile();
    static QString usage();
};

} // namespace qrv::server
