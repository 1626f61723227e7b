#include "host_options.h"

#include "core/errors.h"

#include <QCommandLineParser>
#include <QSettings>
#include <QUrl>

namespace qrv::host {

namespace {

constexpr int kDefaultServerPort = 8211;

[[noreturn]] void fail(const QString& text)
{
    throw core::Error(text);
}

QString settingText(QSettings& settings, const QString& key)
{
    return settings.value(key).toString().trimmed();
}

// A list key may be written as a QSettings list or as one comma-separated text.
QStringList settingList(QSettings& settings, const QString& key)
{
    QStringList out;
    const QVariant v = settings.value(key);
    const QStringList raw = v.typeId() == QMetaType::QStringList ? v.toStringList()
                                                                 : v.toString().split(QLatin1Char(','));
    for (const QString& item : raw)
        if (!item.trimmed().isEmpty())
            out << item.trimmed();
    return out;
}

} // namespace

void HostOptions::parseServerUrl(const QString& text, QString& host, int& port)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString bad = QStringLiteral("Endereço do servidor de aplicação inválido: \"%1\". Use http://HOST:PORTA.");
    if (!url.isValid() || url.host().isEmpty())
        fail(bad.arg(text));
    if (url.scheme() != QLatin1String("http"))
        fail(QStringLiteral("O endereço do servidor de aplicação deve começar por http:// (recebido \"%1\").").arg(text));
    if (!url.userInfo().isEmpty())
        fail(QStringLiteral("O endereço do servidor de aplicação não pode levar usuário nem senha."));
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        fail(bad.arg(text));
    if (url.hasQuery() || url.hasFragment())
        fail(bad.arg(text));
    host = url.host();
    port = url.port(kDefaultServerPort);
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
                                    QStringLiteral("Servidor de aplicação, http://HOST:PORTA."), QStringLiteral("URL"));
    const QCommandLineOption optDb(QStringLiteral("db"),
                                QStringLiteral("Banco de dados compartilhado: sqlite:CAMINHO ou postgresql://..."),
                                QStringLiteral("URL"));
    const QCommandLineOption optCompany(QStringLiteral("company"), QStringLiteral("Empresa sugerida no login."),
                                     QStringLiteral("CD"));
    const QCommandLineOption optOperator(QStringLiteral("operator"), QStringLiteral("Operador sugerido no login."),
                                QStringLiteral("CODE"));
    const QCommandLineOption optModule(QStringLiteral("module"),
                                    QStringLiteral("Módulo a carregar (pode repetir); padrão: PKG_QRV00300."),
                                    QStringLiteral("PATH"));
    const QCommandLineOption optOpen(QStringLiteral("open"), QStringLiteral("Tela a abrir ao iniciar (ex.: QRV00300)."),
                                  QStringLiteral("CODE"));
    parser.addOptions({optHelp, optVersion, optServer, optDb, optCompany, optOperator, optModule, optOpen});
    if (!parser.parse(arguments))
        fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("Argumento não reconhecido: %1").arg(parser.positionalArguments().first()));
    if (parser.isSet(optHelp)) {
        m_helpText = parser.helpText();
        return Outcome::Help;
    }
    if (parser.isSet(optVersion))
        return Outcome::Version;

    auto pick = [&](const QCommandLineOption& o, const QString& key) {
        return parser.isSet(o) ? parser.value(o).trimmed() : settingText(settings, key);
    };
    serverUrl = pick(optServer, QStringLiteral("server"));
    databaseUrl = pick(optDb, QStringLiteral("db"));
    company = pick(optCompany, QStringLiteral("company"));
    operatorCode = pick(optOperator, QStringLiteral("operator"));
    modules = parser.isSet(optModule) ? parser.values(optModule) : settingList(settings, QStringLiteral("module"));
    this->open = parser.isSet(optOpen) ? parser.values(optOpen) : settingList(settings, QStringLiteral("open"));

    if (serverUrl.isEmpty())
        fail(QStringLiteral("Informe o servidor de aplicação: --server http://HOST:PORTA (ou \"server\" em %1).")
                 .arg(settings.fileName()));
    parseServerUrl(serverUrl, serverHost, serverPort);
    if (databaseUrl.isEmpty())
        fail(QStringLiteral("Informe o banco de dados: --db sqlite:CAMINHO ou --db postgresql://... (ou \"db\" em %1).")
                 .arg(settings.fileName()));
    // A command line is visible to every user of the machine: no database password there.
    if (parser.isSet(optDb) && !QUrl(databaseUrl).password().isEmpty())
        fail(QStringLiteral("Não informe a senha do banco de dados na linha de comando; use PGPASSWORD ou ~/.pgpass."));
    return Outcome::Run;
}

} // namespace qrv::host
