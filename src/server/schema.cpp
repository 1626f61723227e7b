#include "server/schema.h"

#include "server/auth/device_tokens.h"

#include "server/rdm/idempotency_store.h"
#include <algorithm>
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

// Version 2: each audit row names the company and the candidate it concerns, for the history of
// one candidate. Existing rows take them from their key (a JSON object written by AuditLog) where
// both codes are texts of their widths; any other key leaves them empty. New rows are filled by
// AuditLog::write.
const char* const kVersion2AuditSqlite = R"SQL(
ALTER TABLE AUDITORIA ADD COLUMN CDEMPRESA VARCHAR(2);
ALTER TABLE AUDITORIA ADD COLUMN CDCAND VARCHAR(12);
UPDATE AUDITORIA SET CDEMPRESA = json_extract(DSCHAVE, '$.CDEMPRESA'), CDCAND = json_extract(DSCHAVE, '$.CDCAND')
 WHERE json_valid(DSCHAVE) AND json_type(DSCHAVE) = 'object'
   AND json_type(DSCHAVE, '$.CDEMPRESA') = 'text' AND length(json_extract(DSCHAVE, '$.CDEMPRESA')) <= 2
   AND json_type(DSCHAVE, '$.CDCAND') = 'text' AND length(json_extract(DSCHAVE, '$.CDCAND')) <= 12;
CREATE INDEX AUDITORIA_CAND ON AUDITORIA (CDEMPRESA, CDCAND, NRAUDITORIA);
)SQL";

// PostgreSQL 15 has no IS JSON test: a key that is not JSON is told apart by a function that
// answers null instead of failing, made for this script only (pg_temp).
const char* const kVersion2AuditPostgres = R"SQL(
ALTER TABLE AUDITORIA ADD COLUMN CDEMPRESA VARCHAR(2);
ALTER TABLE AUDITORIA ADD COLUMN CDCAND VARCHAR(12);
CREATE FUNCTION pg_temp.qrv_json_or_null(t TEXT) RETURNS JSON LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    RETURN t::json;
EXCEPTION WHEN others THEN
    RETURN NULL;
END $$;
UPDATE AUDITORIA a SET CDEMPRESA = k.j ->> 'CDEMPRESA', CDCAND = k.j ->> 'CDCAND'
  FROM (SELECT NRAUDITORIA, pg_temp.qrv_json_or_null(DSCHAVE) AS j FROM AUDITORIA) k
 WHERE k.NRAUDITORIA = a.NRAUDITORIA AND json_typeof(k.j) = 'object'
   AND json_typeof(k.j -> 'CDEMPRESA') = 'string' AND char_length(k.j ->> 'CDEMPRESA') <= 2
   AND json_typeof(k.j -> 'CDCAND') = 'string' AND char_length(k.j ->> 'CDCAND') <= 12;
DROP FUNCTION pg_temp.qrv_json_or_null(TEXT);
CREATE INDEX AUDITORIA_CAND ON AUDITORIA (CDEMPRESA, CDCAND, NRAUDITORIA);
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
    m.push_back(dialect == Dialect::Sqlite ? kVersion2AuditSqlite : kVersion2AuditPostgres);
    // Exactly-once writes: the keys of applied write calls.
    m.push_back(IdempotencyStore::schemaScript(dialect));
    // The clients an operator logged in from before (device tokens).
    m.push_back(DeviceTokens::schemaScript());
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
    const char* probe =
        db.dialect() == Dialect::Sqlite
            ? "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'QRV_VERSAO'"
            : "SELECT CASE WHEN to_regclass('qrv_versao') IS NULL THEN 0 ELSE 1 END";
    if (db.scalarInt(probe) == 0)
        return 0;
    return static_cast<int>(db.scalarInt("SELECT MAX(NRVERSAO) FROM QRV_VERSAO", {}, 0));
}

int Schema::upgrade(DbConnection& db)
{
    return upgradeTo(db, latestVersion());
}

int Schema::upgradeTo(DbConnection& db, int version)
{
    db.execScript(kVersionTable);
    Transaction tx(db, true);
    if (db.dialect() == Dialect::Postgres)
        db.execScript("LOCK TABLE QRV_VERSAO IN EXCLUSIVE MODE"); // two inits at once take turns
    const int found = static_cast<int>(db.scalarInt("SELECT MAX(NRVERSAO) FROM QRV_VERSAO", {}, 0));
    const auto scripts = migrations(db.dialect());
    for (int v = found + 1; v <= std::min(version, static_cast<int>(scripts.size())); ++v) {
        db.execScript(scripts[static_cast<std::size_t>(v - 1)]);
        const DbParam p[] = {std::int64_t(v)};
        db.exec("INSERT INTO QRV_VERSAO (NRVERSAO) VALUES ($1)", p);
    }
    tx.commit();
    return found;
}

} // namespace qrv::server
