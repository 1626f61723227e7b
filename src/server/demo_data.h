#pragma once
#include "server/db/db.h"

#include <QDate>

namespace qrv::server {

// A deterministic demo data set: three companies, about fifteen tests, eight situations and the
// given number of candidates with plausible Brazilian names, their test results and evaluations
// over the three years before `today`, their situations and a few hirings (ADMISSAO). The same
// count and day always give the same rows; rows that exist already are kept.
class DemoData {
public:
    static constexpr const char* kOperator = "DEMO";
    static constexpr const char* kOperatorName = "Operador de Demonstração";

    // Companies, tests and situations only.
    static void loadReference(DbConnection& db);
    // The demo operator must exist (test results name it as their CDOPERADOR).
    static void load(DbConnection& db, int candidates, const QDate& today = QDate::currentDate());
    // Candidate code of the n-th candidate (1-based): zero-padded, at least six digits.
    static std::string candidateCode(int n, int candidates);
};

} // namespace qrv::server
