/*
 * Turns the command line and the settings file into the values the host starts with. parse() lets
 * Qt split the arguments, answers help and version early, then takes each value from the command
 * line or, where the option is absent, from the [host] group, and finally checks server and
 * database. Bad input leaves through fail(), which throws core::Error with a text for the user.
 * The members are assigned before those last checks, so a throw can leave them partly filled.
 */
#include "host_options.h"

#include "core/errors.h"

#include <QCommandLineParser>
#include <QSettings>
#include <QUrl>

namespace qrv::host {

namespace {

// Used when the address names no port. The text in usage() repeats the number, so the two must
// change together.
constexpr int kDefaultServerPort = 8211;

[[noreturn]] void fail(const QString& text)
{
    throw core::Error(text);
}

// A missing key gives an empty text, which parse() treats the same as a value not set.
QString settingText(QSettings& settings, const QString& key)
{
    return settings.value(key).toString().trimmed();
}

// A list key may be written as a QSettings list or as one comma-separated text.
QStringList settingList(QSettings& settings, const QString& key)
{
    // The text "A, ,B" gives A and B: items are trimmed and blank ones dropped. A missing key ends
    // as an empty list in the same way.
    QStringList out;
    const QVariant v = settings.value(key);
    const QStringList raw =
        v.typeId() == QMetaType::QStringList ? v.toStringList() : v.toString().split(QLatin1Char(','));
    for (const QString& item : raw)
        if (!item.trimmed().isEmpty())
            out << item.trimmed();
    return out;
}

QString usage()
{
    return QStringLiteral(
        "Uso:\n"
        "  qrv-host --server http[s]://HOST:PORTA --db URL [--company CD] [--operator CODIGO]\n"
        "           [--module ARQUIVO]... [--open TELA]...\n"
        "\n"
        "  --server    servidor de aplicação (padrão da porta: 8211)\n"
        "  --db        banco de dados compartilhado, somente leitura: sqlite:CAMINHO ou postgresql://...\n"
        "  --company   empresa sugerida no login\n"
        "  --operator  operador sugerido no login\n"
        "  --module    módulo a carregar (pode repetir; padrão: PKG_QRV00300 ao lado do executável)\n"
        "  --open      tela a abrir ao iniciar, por exemplo QRV00300 (pode repetir)\n"
        "\n"
        "A senha vem da variável de ambiente QRV_PASSWORD ou da janela de login, nunca da linha de comando.\n"
        "As opções também podem vir de ~/.config/qrv/qrv.ini, grupo [host]; a linha de comando prevalece.");
}

} // namespace

// The scheme decides only whether host keeps its https prefix, not the default port: host name srv
// without a port gives 8211 with either scheme.
void HostOptions::parseServerUrl(const QString& text, QString& host, int& port)
{
    // StrictMode makes malformed text invalid, where the tolerant mode would try to repair it.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString bad =
        QStringLiteral("Endereço do servidor de aplicação inválido: \"%1\". Use http://HOST:PORTA.");
    // The empty host catches an address without a scheme: QUrl reads "srv:8211" as scheme srv and
    // path 8211, which is valid but has no host.
    if (!url.isValid() || url.host().isEmpty())
        fail(bad.arg(text));
    const bool tls = url.scheme() == QLatin1String("https");
    if (!tls && url.scheme() != QLatin1String("http"))
        fail(QStringLiteral("O endereço do servidor de aplicação deve começar por http:// ou https:// "
                            "(recebido \"%1\").")
                 .arg(text));
    if (!url.userInfo().isEmpty())
        fail(QStringLiteral("O endereço do servidor de aplicação não pode levar usuário nem senha."));
    // A lone trailing slash is accepted. Any other path is refused, because only host and port are
    // handed on and the rest would be lost silently.
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        fail(bad.arg(text));
    if (url.hasQuery() || url.hasFragment())
        fail(bad.arg(text));
    // The connection speaks TLS to a host written with its scheme (see RpcClient).
    host = tls ? QStringLiteral("https://") + url.host() : url.host();
    port = url.port(kDefaultServerPort);
    // Both outputs are already written when this check throws, so a caller must not use them after
    // an error.
    if (port <= 0 || port > 65535)
        fail(bad.arg(text));
}

HostOptions::Outcome HostOptions::parse(const QStringList& arguments, QSettings& settings)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("QRV: avaliação e teste de candidatos."));
    const QCommandLineOption optHelp({QStringLiteral("h"), QStringLiteral("help")},
                                     QStringLiteral("Mostra esta ajuda."));
    const QCommandLineOption optVersion(QStringLiteral("version"), QStringLiteral("Mostra a versão."));
    const QCommandLineOption optServer(QStringLiteral("server"),
                                       QStringLiteral("Servidor de aplicação, http://HOST:PORTA."),
                                       QStringLiteral("URL"));
    const QCommandLineOption optDb(
        QStringLiteral("db"),
        QStringLiteral("Banco de dados compartilhado: sqlite:CAMINHO ou postgresql://..."),
        QStringLiteral("URL"));
    const QCommandLineOption optCompany(QStringLiteral("company"),
                                        QStringLiteral("Empresa sugerida no login."), QStringLiteral("CD"));
    const QCommandLineOption optOperator(
        QStringLiteral("operator"), QStringLiteral("Operador sugerido no login."), QStringLiteral("CODE"));
    const QCommandLineOption optModule(
        QStringLiteral("module"), QStringLiteral("Módulo a carregar (pode repetir); padrão: PKG_QRV00300."),
        QStringLiteral("PATH"));
    const QCommandLineOption optOpen(QStringLiteral("open"),
                                     QStringLiteral("Tela a abrir ao iniciar (ex.: QRV00300)."),
                                     QStringLiteral("CODE"));
    parser.addOptions({optHelp, optVersion, optServer, optDb, optCompany, optOperator, optModule, optOpen});
    // parse() only reports failure, while process() would print Qt's own message and exit; this
    // way errors reach the caller as core::Error.
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty())
            fail(QStringLiteral("Opção desconhecida: --%1. Use --help para ver as opções.")
                     .arg(parser.unknownOptionNames().first()));
        // Reached for example when --db is the last argument and has no value after it.
        fail(QStringLiteral("Opção sem valor ou inválida (%1). Use --help para ver as opções.")
                 .arg(parser.errorText()));
    }
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("Argumento não reconhecido: %1").arg(parser.positionalArguments().first()));
    // Checked after the errors above, so --help next to an unknown option still fails, but before
    // the required values, so it works with no server or database configured.
    if (parser.isSet(optHelp)) {
        m_helpText = usage();
        return Outcome::Help;
    }
    if (parser.isSet(optVersion))
        return Outcome::Version;

    // Being present on the command line is what counts: an empty --company there hides the one in
    // the settings. When such an option is repeated, value() gives the last one.
    auto pick = [&](const QCommandLineOption& o, const QString& key) {
        return parser.isSet(o) ? parser.value(o).trimmed() : settingText(settings, key);
    };
    serverUrl = pick(optServer, QStringLiteral("host/server"));
    databaseUrl = pick(optDb, QStringLiteral("host/db"));
    company = pick(optCompany, QStringLiteral("host/company"));
    operatorCode = pick(optOperator, QStringLiteral("host/operator"));
    // The lists are not merged: one --module on the command line replaces the whole list of the
    // settings. The same holds for --open.
    modules = parser.isSet(optModule) ? parser.values(optModule)
                                      : settingList(settings, QStringLiteral("host/module"));
    this->open =
        parser.isSet(optOpen) ? parser.values(optOpen) : settingList(settings, QStringLiteral("host/open"));

    if (serverUrl.isEmpty())
        fail(QStringLiteral("Informe o servidor de aplicação: --server http://HOST:PORTA (ou \"server\" no "
                            "grupo [host] de %1).")
                 .arg(settings.fileName()));
    parseServerUrl(serverUrl, serverHost, serverPort);
    // Only presence is required at this point; the kind of database is not examined here.
    if (databaseUrl.isEmpty())
        fail(QStringLiteral("Informe o banco de dados: --db sqlite:CAMINHO ou --db postgresql://... (ou "
                            "\"db\" no grupo [host] de %1).")
                 .arg(settings.fileName()));
    // A command line is visible to every user of the machine: no database password there.
    if (parser.isSet(optDb) && !QUrl(databaseUrl).password().isEmpty())
        fail(QStringLiteral(
            "Não informe a senha do banco de dados na linha de comando; use PGPASSWORD ou ~/.pgpass."));
    return Outcome::Run;
}

} // namespace qrv::host
