/*
 * Prepares a database in a fixed order: check the options, check that an operator to be written
 * without a password already exists, upgrade the schema, write the given operator, load the demo
 * data. Refusals throw core::Error through refuse; those about options and passwords come before
 * the upgrade. Both operators go through upsertOperator, each in its own transaction, so a failure
 * in the demo part leaves the first one committed. Running it again updates names and passwords
 * and adds grants, but removes none.
 */
#include "server/init_command.h"

#include "core/errors.h"
#include "server/auth/password_hash.h"
#include "server/db/db.h"
#include "server/demo_data.h"
#include "server/schema.h"

#include <QTextStream>

namespace qrv::server {
namespace {

[[noreturn]] void refuse(const QString& text)
{
    throw core::Error(text);
}

void checkWidth(const QString& value, int width, const QString& what)
{
    // Counts code points, not UTF-16 units: an emoji such as U+1F600 is one here and two in
    // QString::size.
    if (value.toUcs4().size() > width)
        refuse(QStringLiteral("%1 \"%2\" tem mais de %3 caracteres.").arg(what, value).arg(width));
}

// Adds the operator or updates its name and password; grants the companies.
void upsertOperator(DbConnection& db, const QString& code, const QString& name,
                    const std::optional<QString>& password, const QStringList& companies)
{
    // The parameters hold views, so each std::string behind them is a named local that outlives
    // the query.
    const std::string cd = code.toStdString();
    const DbParam key[] = {std::string_view(cd)};
    const bool exists = db.exists("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = $1", key);
    // run checks this ahead of the upgrade; here it guards the insert itself, which needs a
    // password to hash.
    if (!exists && (!password || password->isEmpty()))
        refuse(
            QStringLiteral("Defina a senha do operador %1 na variável de ambiente QRV_PASSWORD.").arg(code));

    // A new operator without a name gets the code as its name; an existing one keeps the name it
    // has.
    const std::string nm = (name.isEmpty() ? code : name).toStdString();
    if (!exists) {
        const std::string hash = PasswordHash::hash(password->toStdString());
        const DbParam p[] = {std::string_view(cd), std::string_view(nm), std::string_view(hash)};
        db.exec("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSSENHA) VALUES ($1, $2, $3)", p);
    } else {
        if (!name.isEmpty()) {
            const DbParam p[] = {std::string_view(nm), std::string_view(cd)};
            db.exec("UPDATE OPERADOR SET NMOPERADOR = $1 WHERE CDOPERADOR = $2", p);
        }
        // No password, or an empty one, leaves the stored hash alone.
        if (password && !password->isEmpty()) {
            const std::string hash = PasswordHash::hash(password->toStdString());
            const DbParam p[] = {std::string_view(hash), std::string_view(cd)};
            db.exec("UPDATE OPERADOR SET DSSENHA = $1 WHERE CDOPERADOR = $2", p);
        }
    }
    for (const QString& company : companies) {
        const std::string emp = company.toStdString();
        const std::string empName = QStringLiteral("Empresa %1").arg(company).toStdString();
        const DbParam e[] = {std::string_view(emp), std::string_view(empName)};
        // An existing company keeps its name, and a repeated init does not fail on it; a new
        // company 07 is named "Empresa 07".
        db.exec("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ($1, $2) ON CONFLICT DO NOTHING", e);
        const DbParam g[] = {std::string_view(cd), std::string_view(emp)};
        // Grants are only added: a company left out of the list this time stays granted.
        db.exec("INSERT INTO OPEREMPRESA (CDOPERADOR, CDEMPRESA) VALUES ($1, $2) ON CONFLICT DO NOTHING", g);
    }
}

} // namespace

void InitCommand::run(const InitOptions& options, QTextStream& out)
{
    if (!options.operatorCode.isEmpty()) {
        checkWidth(options.operatorCode, 12, QStringLiteral("O código de operador"));
        checkWidth(options.operatorName, 50, QStringLiteral("O nome de operador"));
    } else if (!options.operatorName.isEmpty() || !options.companies.isEmpty()) {
        refuse(QStringLiteral("--operator-name e --company pedem --operator."));
    }
    for (const QString& c : options.companies) {
        if (c.isEmpty())
            refuse(QStringLiteral("Código de empresa vazio em --company."));
        checkWidth(c, 2, QStringLiteral("O código de empresa"));
    }
    // 0 passes, and still brings the reference data and the demo operator.
    if (options.demoCandidates && *options.demoCandidates < 0)
        refuse(QStringLiteral("--demo pede um número de candidatos positivo."));
    // An empty password counts as none, the same test upsertOperator makes.
    const bool noPassword = !options.password || options.password->isEmpty();
    if (noPassword && (!options.operatorCode.isEmpty() || options.demoCandidates)) {
        // Checked before any change, so a refused init leaves the database as it was.
        auto probe = openDatabase(options.dbUrl);
        const bool hasSchema = Schema::currentVersion(*probe) > 0;
        auto known = [&](const QString& code) {
            const std::string cd = code.toStdString();
            const DbParam key[] = {std::string_view(cd)};
            // hasSchema comes first so that OPERADOR is not queried in a database at version 0,
            // where the operator counts as unknown.
            return hasSchema && probe->exists("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = $1", key);
        };
        const QString demo = QString::fromLatin1(DemoData::kOperator);
        const auto missing = [](const QString& code) {
            return QStringLiteral("Defina a senha do operador %1 na variável de ambiente QRV_PASSWORD.")
                .arg(code);
        };
        if (!options.operatorCode.isEmpty() && !known(options.operatorCode))
            refuse(missing(options.operatorCode));
        if (options.demoCandidates && !known(demo))
            refuse(missing(demo));
    }

    auto db = openDatabase(options.dbUrl);
    // The value returned is the version found, not the one reached: 0 means the schema was just
    // created.
    const int before = Schema::upgrade(*db);
    const int after = Schema::latestVersion();
    // Stops before any operator or demo row is written to a schema newer than this server knows.
    if (before > after)
        refuse(QStringLiteral("O banco está na versão %1 do esquema, mais nova que a deste servidor (%2).")
                   .arg(before)
                   .arg(after));
    if (before == after)
        out << QStringLiteral("Esquema já na versão %1.").arg(after) << Qt::endl;
    else if (before == 0)
        out << QStringLiteral("Esquema criado na versão %1.").arg(after) << Qt::endl;
    else
        out << QStringLiteral("Esquema atualizado da versão %1 para a %2.").arg(before).arg(after)
            << Qt::endl;

    if (!options.operatorCode.isEmpty()) {
        // Operator, companies and grants are committed together, and the message follows the
        // commit.
        Transaction tx(*db, true);
        upsertOperator(*db, options.operatorCode, options.operatorName, options.password, options.companies);
        tx.commit();
        out << QStringLiteral("Operador %1 gravado com acesso a: %2.")
                   .arg(options.operatorCode, options.companies.isEmpty()
                                                  ? QStringLiteral("(nenhuma empresa nova)")
                                                  : options.companies.join(QStringLiteral(", ")))
            << Qt::endl;
    }
    if (options.demoCandidates) {
        DemoData::loadReference(*db);
        {
            // The inner block ends this transaction before DemoData::load uses the same
            // connection.
            Transaction tx(*db, true);
            // The demo operator may use two of the three demo companies.
            const QStringList demoCompanies{QStringLiteral("01"), QStringLiteral("02")};
            // The same password serves both operators, so a run that has one also resets the demo
            // operator's.
            upsertOperator(*db, QString::fromLatin1(DemoData::kOperator),
                           QString::fromUtf8(DemoData::kOperatorName), options.password, demoCompanies);
            tx.commit();
        }
        DemoData::load(*db, *options.demoCandidates);
        out << QStringLiteral(
                   "Dados de demonstração carregados: %1 candidatos; operador %2 (empresas 01 e 02).")
                   .arg(*options.demoCandidates)
                   .arg(QString::fromLatin1(DemoData::kOperator))
            << Qt::endl;
    }
}

} // namespace qrv::server
