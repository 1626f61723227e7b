#include "schema.h"

#include "idempotency_store.h"

#include <string>
#include <vector>

namespace qrv::server {
namespace {

// Tables every version shares; types written so that both dialects read them alike. Dates are DATE
// (SQLite keeps them as YYYY-MM-DD text); codes and names are VARCHAR of the packet widths.
const char* const kVersion1Common = R"SQL(
CREATE TABLE EMPRESA (
    CDEMPRESA VARCHAR(2) NOT NULL PRIMARY KEY,
    NMEMPRESA VARCHAR(60) NOT NULL
);
CREATE TABLE OPERADOR (
    CDOPERADOR VARCHAR(12) NOT NULL PRIMARY KEY,
    NMOPERADOR VARCHAR(50) NOT NULL,
    DSSENHA VARCHAR(255) NOT NULL
);
CREATE TABLE OPEREMPRESA (
    CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR),
    CDEMPRESA VARCHAR(2) NOT NULL REFERENCES EMPRESA (CDEMPRESA),
    PRIMARY KEY (CDOPERADOR, CDEMPRESA)
);
CREATE TABLE CANDIDATO (
    CDCAND VARCHAR(12) NOT NULL PRIMARY KEY,
    NMCANDI VARCHAR(40) NOT NULL
);
CREATE TABLE TESTESELEC (
    CDTESTE VARCHAR(3) NOT NULL PRIMARY KEY,
    NMTESTE VARCHAR(20) NOT NULL
);
CREATE TABLE SITUCAND (
    CDSITUCAND VARCHAR(2) NOT NULL PRIMARY KEY,
    NMSITUCAND VARCHAR(20) NOT NULL
);
CREATE TABLE SITUACAOCAND (
    CDEMPRESA VARCHAR(2) NOT NULL REFERENCES EMPRESA (CDEMPRESA),
    CDCAND VARCHAR(12) NOT NULL REFERENCES CANDIDATO (CDCAND),
    CDSITUCAND VARCHAR(2) NOT NULL REFERENCES SITUCAND (CDSITUCAND),
    PRIMARY KEY (CDEMPRESA, CDCAND)
);
CREATE INDEX SITUACAOCAND_SITU ON SITUACAOCAND (CDEMPRESA, CDSITUCAND);
CREATE TABLE TESTCAND (
    CDEMPRESA VARCHAR(2) NOT NULL REFERENCES EMPRESA (CDEMPRESA),
    CDCAND VARCHAR(12) NOT NULL REFERENCES CANDIDATO (CDCAND),
    CDTESTE VARCHAR(3) NOT NULL REFERENCES TESTESELEC (CDTESTE),
    DTTESTCAND DATE NOT NULL,
    NRNTTESTCAND VARCHAR(15),
    DSOBTESTCAND VARCHAR(500),
    CDSITUCAND VARCHAR(2) REFERENCES SITUCAND (CDSITUCAND),
    CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR),
    DSGRAUQUALIFIC VARCHAR(100),
    PRIMARY KEY (CDEMPRESA, CDCAND, CDTESTE, DTTESTCAND)
);
CREATE INDEX TESTCAND_TESTE ON TESTCAND (CDEMPRESA, CDTESTE, DTTESTCAND);
CREATE TABLE AVALCAND (
    CDEMPRESA VARCHAR(2) NOT NULL REFERENCES EMPRESA (CDEMPRESA),
    CDCAND VARCHAR(12) NOT NULL REFERENCES CANDIDATO (CDCAND),
    DTAVALCAND DATE NOT NULL,
    DSGRAUQUACAN VARCHAR(100),
    DSOBSAVACAND VARCHAR(100),
    PRIMARY KEY (CDEMPRESA, CDCAND, DTAVALCAND)
);
CREATE TABLE ADMISSAO (
    CDEMPRESA VARCHAR(2) NOT NULL,
    CDCAND VARCHAR(12) NOT NULL,
    DTAVALCAND DATE NOT NULL,
    DTADMISSAO DATE NOT NULL,
    PRIMARY KEY (CDEMPRESA, CDCAND),
    FOREIGN KEY (CDEMPRESA, CDCAND, DTAVALCAND) REFERENCES AVALCAND (CDEMPRESA, CDCAND, DTAVALCAND)
);
CREATE INDEX ADMISSAO_AVAL ON ADMISSAO (CDEMPRESA, CDCAND, DTAVALCAND);
CREATE TABLE SESSAO (
    DSTOKENHASH VARCHAR(64) NOT NULL PRIMARY KEY,
    CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR),
    NRCRIACAO BIGINT NOT NULL,
    NREXPIRA BIGINT NOT NULL
);
CREATE INDEX SESSAO_EXPIRA ON SESSAO (NREXPIRA);
)SQL";

const char* const kVersion1AuditSqlite = R"SQL(
CREATE TABLE AUDITORIA (
    NRAUDITORIA INTEGER PRIMARY KEY AUTOINCREMENT,
    DTAUDITORIA VARCHAR(19) NOT NULL,
    CDOPERADOR VARCHAR(12) NOT NULL,
    NMTABELA VARCHAR(30) NOT NULL,
    TPOPERACAO VARCHAR(1) NOT NULL,
    DSCHAVE VARCHAR(200) NOT NULL,
    DSVALORANTIGO TEXT,
    DSVALORNOVO TEXT
);
)SQL";

const char* const kVersion1AuditPostgres = R"SQL(
CREATE TABLE AUDITORIA (
    NRAUDITORIA BIGSERIAL PRIMARY KEY,
    DTAUDITORIA TIMESTAMP(0) NOT NULL,
    CDOPERADOR VARCHAR(12) NOT NULL,
    NMTABELA VARCHAR(30) NOT NULL,
    TPOPERACAO VARCHAR(1) NOT NULL,
    DSCHAVE VARCHAR(200) NOT NULL,
    DSVALORANTIGO TEXT,
    DSVALORNOVO TEXT
);
)SQL";

std::vector<std::string> migrations(Dialect dialect)
{
    std::vector<std::string> m;
    std::string common = kVersion1Common;
    if (dialect == Dialect::Sqlite) {
        // Tables keyed by codes are clustered on their key: one B-tree seek per lookup, not two.
        for (std::size_t at = common.find("\n);"); at != std::string::npos; at = common.find("\n);", at + 1))
            common.replace(at, 3, "\n) WITHOUT ROWID;");
    }
    m.push_back(common + (dialect == Dialect::Sqlite ? kVersion1AuditSqlite : kVersion1AuditPostgres));
    // Exactly-once writes: the keys of applied write calls. A self-contained step; keep it after the others.
    m.push_back(IdempotencyStore::schemaScript(dialect));
    return m;
}

const char* const kVersionTable = "CREATE TABLE IF NOT EXISTS QRV_VERSAO (NRVERSAO INTEGER NOT NULL)";

} // namespace

int Schema::latestVersion()
{
    return static_cast<int>(migrations(Dialect::Sqlite).size());
}

int Schema::currentVersion(DbConnection& db)
{
    const char* probe = db.dialect() == Dialect::Sqlite
                            ? "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'QRV_VERSAO'"
                            : "SELECT CASE WHEN to_regclass('qrv_versao') IS NULL THEN 0 ELSE 1 END";
    if (db.scalarInt(probe) == 0)
        return 0;
    return static_cast<int>(db.scalarInt("SELECT MAX(NRVERSAO) FROM QRV_VERSAO", {}, 0));
}

int Schema::upgrade(DbConnection& db)
{
    db.execScript(kVersionTable);
    Transaction tx(db, true);
    if (db.dialect() == Dialect::Postgres)
        db.execScript("LOCK TABLE QRV_VERSAO IN EXCLUSIVE MODE"); // two inits at once take turns
    const int found = static_cast<int>(db.scalarInt("SELECT MAX(NRVERSAO) FROM QRV_VERSAO", {}, 0));
    const auto scripts = migrations(db.dialect());
    for (int v = found + 1; v <= static_cast<int>(scripts.size()); ++v) {
        db.execScript(scripts[static_cast<std::size_t>(v - 1)]);
        const DbParam p[] = {std::int64_t(v)};
        db.exec("INSERT INTO QRV_VERSAO (NRVERSAO) VALUES ($1)", p);
    }
    tx.commit();
    return found;
}

} // namespace qrv::server
