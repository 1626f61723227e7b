/*
 * Turns the arguments of qrv-server into a ServerCommand, filling gaps from an INI settings file.
 * The parse method settles the verb first, takes --demo out by hand, then gives the rest to a
 * QCommandLineParser that knows just the options of that verb. The settings file is opened only
 * after that, since --config may name another one. Help and version return before any of this, so
 * they need neither a database URL nor a settings file. Bad input ends in usageError, which
 * throws, so the caller gets a complete command or an exception.
 */
#include "server/server_cli.h"

#include "core/errors.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace qrv::server {
namespace {

// Being noreturn, it lets callers go straight on after a failed check without a return of their
// own. The usage text follows the message after a blank line.
[[noreturn]] void usageError(const QString& text)
{
    throw core::Error(text + QStringLiteral("\n\n") + ServerCli::usage());
}

// toInt clears ok for empty text, for anything but a whole number and for a value beyond int, so
// these fail like a value below min. The default min of 1 refuses 0; options where 0 has a meaning
// pass 0 instead.
int positiveInt(const QString& text, const QString& option, int min = 1)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min)
        usageError(QStringLiteral("Valor inválido para --%1: \"%2\".").arg(option, text));
    return v;
}

void parseListen(const QString& text, ServeOptions& out)
{
    // Splitting at the last colon keeps the colons of a bracketed IPv6 host: "[::1]:8211" gives
    // host "[::1]" and port 8211. The test for colon <= 0 refuses both a text without a colon and
    // one with an empty host, such as ":8211".
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        usageError(QStringLiteral("--listen pede HOST:PORTA, recebeu \"%1\".").arg(text));
    out.host = text.left(colon).toStdString();
    // Port 0 passes because min is 0. An empty port, as in "localhost:", fails in positiveInt, and
    // 65536 fails in the check below.
    out.port = positiveInt(text.mid(colon + 1), QStringLiteral("listen"), 0);
    if (out.port > 65535)
        usageError(QStringLiteral("Porta inválida em --listen: \"%1\".").arg(text));
}

} // namespace

QString ServerCli::defaultSettingsFile()
{
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/qrv/qrv.ini");
    // The system file is chosen only when it exists and the user's does not. With neither present
    // the user's path is returned, so the result may name a file that does not exist.
    return QFileInfo::exists(user) || !QFileInfo::exists(systemSettingsFile()) ? user : systemSettingsFile();
}

QString ServerCli::systemSettingsFile()
{
    // The directory is joined to the rest at compile time, so QRV_SYSCONFDIR must be defined by
    // the build as a string literal.
    return QStringLiteral(QRV_SYSCONFDIR "/qrv/qrv.ini");
}

QString ServerCli::usage()
{
    return QStringLiteral(
        "Uso:\n"
        "  qrv-server init  --db URL [--demo[=CANDIDATOS]] [--operator CODIGO --operator-name NOME --company "
        "CD...]\n"
        "  qrv-server serve --db URL [--listen 127.0.0.1:8211] [--threads N] [--tls-cert ARQ --tls-key ARQ]\n"
        "                   [--insecure] [--token-hours HORAS] [--idempotency-hours HORAS] [--record ARQ] "
        "[--log ARQ]\n"
        "                   [--max-per-peer CONEXOES] [--max-memory MIB] [--max-keys-per-operator N]\n"
        "                   [--request-timeout SEGUNDOS] [--metrics-allow ENDERECO[/PREFIXO],...]\n"
        "                   [--trusted-proxy END[,END...]] [--drain-seconds SEGUNDOS] [--db-connections N]\n"
        "                   [--allow-root]\n"
        "  qrv-server backup [--db URL] ARQ       cópia consistente do banco, mesmo enquanto é servido\n"
        "  qrv-server restore ARQ [--db URL]      substitui o banco (parado) pela cópia\n"
        "  qrv-server --version\n"
        "--config ARQ: o arquivo de configuração (padrão: ~/.config/qrv/qrv.ini se existir, senão "
        "/etc/qrv/qrv.ini).\n"
        "--allow-root: serve mesmo como root (sem ela, serve recusa rodar como root).\n"
        "--log: o registro do servidor vai para ARQ (reaberto com SIGHUP) em vez da saída de erros.\n"
        "--max-per-peer: conexões abertas por endereço de cliente (padrão 256; 0: sem limite).\n"
        "--max-memory: memória das chamadas em andamento, juntas: corpos, sua leitura e as respostas "
        "(padrão 256 MiB).\n"
        "--max-keys-per-operator: chaves de idempotência guardadas por operador (padrão 10000, cerca de\n"
        "  3 MB do banco por operador; 0: sem limite).\n"
        "--request-timeout: prazo para receber cada requisição inteira (padrão 30 s).\n"
        "--trusted-proxy: endereços IP dos balanceadores que enviam o protocolo PROXY (versão 2); deles o\n"
        "  cabeçalho é exigido, de qualquer outro é recusado.\n"
        "--drain-seconds: com SIGTERM, por quanto tempo /health responde 503 antes de parar (padrão 5 s),\n"
        "  atendendo as chamadas; deve bastar para o balanceador verificar duas vezes.\n"
        "--db-connections: conexões ao banco que o servidor mantém no máximo (padrão: uma por linha).\n"
        "--metrics-allow: endereços ou redes que, além da máquina local, podem ler /metrics.\n"
        "URL: sqlite:CAMINHO ou postgresql://... A senha vem da variável de ambiente QRV_PASSWORD.\n"
        "As opções também podem vir do arquivo de configuração, grupo [server]; a linha de comando "
        "prevalece.");
}

ServerCommand ServerCli::parse(const QStringList& arguments, const QString& settingsFile)
{
    ServerCommand cmd;
    cmd.helpText = usage();
    QStringList args = arguments;
    // Element 0 is the program name, so fewer than two elements means that no command was given.
    // The kind then stays at its default, Help.
    if (args.size() < 2 || args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h") ||
        args[1] == QLatin1String("help"))
        return cmd;
    const QString verb = args[1];
    if (verb == QLatin1String("--version")) {
        cmd.kind = ServerCommand::Kind::Version;
        return cmd;
    }
    if (verb == QLatin1String("init"))
        cmd.kind = ServerCommand::Kind::Init;
    else if (verb == QLatin1String("serve"))
        cmd.kind = ServerCommand::Kind::Serve;
    else if (verb == QLatin1String("backup"))
        cmd.kind = ServerCommand::Kind::Backup;
    else if (verb == QLatin1String("restore"))
        cmd.kind = ServerCommand::Kind::Restore;
    else
        usageError(QStringLiteral("Comando desconhecido: \"%1\".").arg(verb));
    // Without this the parser would report the verb as a positional argument. The program name
    // stays at index 0, where QCommandLineParser expects and skips it.
    args.removeAt(1);

    // --demo takes an optional value, which QCommandLineParser cannot express.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--demo")) {
            // A bare --demo asks for 2000 candidates. The i-- makes up for the removal: the next
            // argument slides into the same index, and the loop's ++i comes back to it instead of
            // stepping over it.
            cmd.init.demoCandidates = 2000;
            args.removeAt(i--);
        } else if (args[i].startsWith(QLatin1String("--demo="))) {
            // mid(7) drops the seven characters of "--demo=", so "--demo=50" gives 50. Zero is
            // accepted, while "--demo=" with nothing after it is refused.
            cmd.init.demoCandidates = positiveInt(args[i].mid(7), QStringLiteral("demo"), 0);
            args.removeAt(i--);
        }
    }
    // The parser never sees --demo, so it cannot report it as unknown to serve; this check does.
    if (cmd.kind == ServerCommand::Kind::Serve && cmd.init.demoCandidates)
        usageError(QStringLiteral("--demo é opção de init."));

    QCommandLineParser p;
    // With this mode "-db" is read as "--db" and not as the two short options d and b.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption db(QStringLiteral("db"), {}, QStringLiteral("URL"));
    const QCommandLineOption op(QStringLiteral("operator"), {}, QStringLiteral("CODIGO"));
    const QCommandLineOption opName(QStringLiteral("operator-name"), {}, QStringLiteral("NOME"));
    const QCommandLineOption company(QStringLiteral("company"), {}, QStringLiteral("CD"));
    const QCommandLineOption listen(QStringLiteral("listen"), {}, QStringLiteral("HOST:PORTA"));
    const QCommandLineOption threads(QStringLiteral("threads"), {}, QStringLiteral("N"));
    const QCommandLineOption cert(QStringLiteral("tls-cert"), {}, QStringLiteral("ARQ"));
    const QCommandLineOption key(QStringLiteral("tls-key"), {}, QStringLiteral("ARQ"));
    const QCommandLineOption insecure(QStringLiteral("insecure"));
    const QCommandLineOption tokenHours(QStringLiteral("token-hours"), {}, QStringLiteral("HORAS"));
    const QCommandLineOption record(QStringLiteral("record"), {}, QStringLiteral("ARQ"));
    const QCommandLineOption keyHours(QStringLiteral("idempotency-hours"), {}, QStringLiteral("HORAS"));
    // Declared only so that it can be refused with an explanation further down; left out, it would
    // be reported as an unknown option.
    const QCommandLineOption password(QStringLiteral("password"), {}, QStringLiteral("SENHA"));
    const QCommandLineOption logFile(QStringLiteral("log"), {}, QStringLiteral("ARQ"));
    const QCommandLineOption perPeer(QStringLiteral("max-per-peer"), {}, QStringLiteral("N"));
    // max-body-memory: its name when it counted the bodies alone.
    const QCommandLineOption callMemory(
        QStringList{QStringLiteral("max-memory"), QStringLiteral("max-body-memory")}, {},
        QStringLiteral("MIB"));
    const QCommandLineOption maxKeys(QStringLiteral("max-keys-per-operator"), {}, QStringLiteral("N"));
    const QCommandLineOption requestTimeout(QStringLiteral("request-timeout"), {}, QStringLiteral("S"));
    const QCommandLineOption trustedProxy(QStringLiteral("trusted-proxy"), {}, QStringLiteral("END"));
    const QCommandLineOption drainSeconds(QStringLiteral("drain-seconds"), {}, QStringLiteral("S"));
    const QCommandLineOption dbConnections(QStringLiteral("db-connections"), {}, QStringLiteral("N"));
    const QCommandLineOption metricsAllow(QStringLiteral("metrics-allow"), {}, QStringLiteral("ENDERECOS"));
    const QCommandLineOption config(QStringLiteral("config"), {}, QStringLiteral("ARQ"));
    const QCommandLineOption allowRoot(QStringLiteral("allow-root"));
    const bool copies = cmd.kind == ServerCommand::Kind::Backup || cmd.kind == ServerCommand::Kind::Restore;
    // Each command registers its own options alone, so an option of another command, such as
    // --listen given to init, is reported as unknown.
    if (cmd.kind == ServerCommand::Kind::Init)
        p.addOptions({db, op, opName, company, password, config});
    else if (copies)
        p.addOptions({db, password, config});
    else
        p.addOptions({db,           listen,       threads,      cert,          key,
                      insecure,     tokenHours,   keyHours,     record,        password,
                      logFile,      perPeer,      callMemory,   maxKeys,       requestTimeout,
                      metricsAllow, trustedProxy, drainSeconds, dbConnections, config,
                      allowRoot});
    if (!p.parse(args)) {
        // parse fails both for an unknown option and for a missing value; the list of unknown
        // names tells the two apart.
        if (!p.unknownOptionNames().isEmpty())
            usageError(QStringLiteral("Opção desconhecida: --%1.").arg(p.unknownOptionNames().first()));
        usageError(QStringLiteral("Opção sem o valor que pede (%1).").arg(p.errorText()));
    }
    if (p.isSet(password))
        usageError(QStringLiteral("A senha não é aceita na linha de comando: use a variável QRV_PASSWORD."));
    // backup and restore take the first positional argument as their file. Whatever is left is
    // refused, which for init and serve means any positional argument at all.
    QStringList positional = p.positionalArguments();
    if (copies) {
        if (positional.isEmpty())
            usageError(QStringLiteral("Falta o arquivo da cópia (qrv-server %1 ... ARQ).").arg(verb));
        cmd.backup.file = positional.takeFirst();
    }
    if (!positional.isEmpty())
        usageError(QStringLiteral("Argumento inesperado: \"%1\".").arg(positional.first()));

    const QString settingsPath = p.isSet(config) ? p.value(config) : settingsFile;
    // QSettings treats a missing file as an empty one, so a mistyped --config would pass unnoticed
    // without this check. The default file is not checked, as it may well be absent.
    if (p.isSet(config) && !QFileInfo(settingsPath).isReadable())
        usageError(QStringLiteral("Não foi possível ler o arquivo de configuração %1.").arg(settingsPath));
    QSettings settings(settingsPath, QSettings::IniFormat);
    // Looks in three places in turn: the command line, the key in [server], then the same key
    // outside any group. The result is empty when none has it. An option given several times is
    // joined with commas, so "--trusted-proxy A --trusted-proxy B" gives "A,B", the same form as a
    // list in the settings file.
    const auto value = [&](const QCommandLineOption& o) -> QString {
        const QString name = o.names().first();
        if (p.isSet(o))
            return p.values(o).join(u',');
        const QString grouped = QStringLiteral("server/") + name;
        // An INI value with commas reads as a list.
        if (settings.contains(grouped))
            return settings.value(grouped).toStringList().join(u',');
        return settings.value(name).toStringList().join(u',');
    };

    // Checked ahead of the branches below because init, serve, backup and restore all need a
    // database. The message names the settings file actually consulted.
    const QString url = value(db);
    if (url.isEmpty())
        usageError(
            QStringLiteral("Falta --db URL (ou a chave db do grupo [server] de %1).").arg(settingsPath));
    if (copies) {
        cmd.backup.dbUrl = url.toStdString();
        return cmd;
    }

    if (cmd.kind == ServerCommand::Kind::Init) {
        cmd.init.dbUrl = url.toStdString();
        // The operator and the companies are read from the parser directly, not through value(),
        // so the settings file cannot supply them.
        cmd.init.operatorCode = p.value(op);
        cmd.init.operatorName = p.value(opName);
        cmd.init.companies = p.values(company);
        // When the variable is not set, the password field keeps its initial state; a variable
        // that is set but empty is still passed on.
        if (qEnvironmentVariableIsSet("QRV_PASSWORD"))
            cmd.init.password = qEnvironmentVariable("QRV_PASSWORD");
        return cmd;
    }

    // From here on, most options are assigned only when their text is not empty, so an option
    // found nowhere keeps the default that ServeOptions gives it.
    ServeOptions& s = cmd.serve;
    s.dbUrl = url.toStdString();
    // Read from the command line alone: unlike insecure, it cannot be switched on by the settings
    // file.
    cmd.allowRoot = p.isSet(allowRoot);
    const QString listenText = value(listen);
    if (!listenText.isEmpty())
        parseListen(listenText, s);
    const QString threadsText = value(threads);
    if (!threadsText.isEmpty())
        s.threads = positiveInt(threadsText, QStringLiteral("threads"));
    s.tlsCert = value(cert).toStdString();
    s.tlsKey = value(key).toStdString();
    // A flag has no value, so value() would return empty text even when it is set; isSet and
    // toBool are used instead. In the file, "false", "0" or an empty value leaves it off.
    s.insecure = p.isSet(insecure) || settings.value(QStringLiteral("server/insecure"), false).toBool();
    const QString hours = value(tokenHours);
    if (!hours.isEmpty())
        s.tokenLifetime = std::chrono::hours(positiveInt(hours, QStringLiteral("token-hours")));
    const QString keepKeys = value(keyHours);
    if (!keepKeys.isEmpty())
        s.idempotencyRetention =
            std::chrono::hours(positiveInt(keepKeys, QStringLiteral("idempotency-hours")));
    s.recordFile = value(record).toStdString();
    s.logFile = value(logFile).toStdString();
    if (const QString t = value(perPeer); !t.isEmpty())
        s.maxConnectionsPerPeer = positiveInt(t, QStringLiteral("max-per-peer"), 0);
    // The cast comes before the multiplication so that it is done in size_t: 2048 MiB is
    // 2147483648 bytes, one more than a 32-bit int can hold.
    if (const QString t = value(callMemory); !t.isEmpty())
        s.maxCallMemory = std::size_t(positiveInt(t, QStringLiteral("max-memory"))) * 1024 * 1024;
    if (const QString t = value(maxKeys); !t.isEmpty())
        s.maxKeysPerOperator = positiveInt(t, QStringLiteral("max-keys-per-operator"), 0);
    if (const QString t = value(requestTimeout); !t.isEmpty())
        s.requestDeadline = std::chrono::seconds(positiveInt(t, QStringLiteral("request-timeout")));
    // Empty pieces are skipped and spaces trimmed: "A, B," gives "A" and "B". Empty text gives no
    // entries.
    for (const QString& a : value(trustedProxy).split(u',', Qt::SkipEmptyParts))
        s.trustedProxies.push_back(a.trimmed().toStdString());
    if (const QString t = value(drainSeconds); !t.isEmpty())
        s.drainPeriod = std::chrono::seconds(positiveInt(t, QStringLiteral("drain-seconds"), 0));
    if (const QString t = value(dbConnections); !t.isEmpty())
        s.dbConnections = positiveInt(t, QStringLiteral("db-connections"));
    // In the settings file "a, b" reads as a list of two, not as the text.
    s.metricsAllow =
        p.isSet(metricsAllow) ? p.value(metricsAllow).toStdString()
        : settings.contains(QStringLiteral("server/metrics-allow"))
            ? settings.value(QStringLiteral("server/metrics-allow")).toStringList().join(u',').toStdString()
            : std::string();
    return cmd;
}

} // namespace qrv::server
