#pragma once
#include <QString>
#include <QStringList>

namespace qrv::test {

// Statements of an SQL script: one per ";" at the end of a line; "--" lines are comments. A last
// statement without its ";" is kept.
QStringList statementsOf(const QString& script);

// The text of tests/support/fixture.sql ("" when it cannot be read).
QString fixturePath();
QString fixtureScript();

} // namespace qrv::test
