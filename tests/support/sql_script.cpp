/*
 * Cuts a script into statements line by line without parsing SQL, and reads the fixture from a
 * path fixed at build time.
 */
#include "sql_script.h"

#include <QFile>

namespace qrv::test {

QStringList statementsOf(const QString& script)
{
    QStringList out;
    QString current;
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1String("--")))
            continue;
        current += line + QLatin1Char('\n');
        // Only a line's end is checked, so "a; b;" on one line stays a single statement, "a; b".
        if (t.endsWith(QLatin1Char(';'))) {
            out << current.trimmed().chopped(1);
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

QString fixturePath()
{
    return QStringLiteral(QRV_TEST_FIXTURE_SQL);
}

QString fixtureScript()
{
    QFile f(fixturePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace qrv::test
