// SortedRows against SQLite's own ORDER BY on the same rows: every cell of every row in the same
// place, for keys that differ in their bytes, lengths, accents, nulls and ties.
#include "server/db/db.h"
#include "server/rdm/sorted_rows.h"

#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <vector>

using qrv::server::DbRows;
using qrv::server::SortedRows;

namespace {

using Table = std::vector<std::vector<std::optional<std::string>>>;

// Reads the cursor through to its end, so each source is passed in once. Cells are optionals,
// which keeps a null apart from an empty string when two tables are compared.
Table readAll(DbRows& rows)
{
    Table out;
    while (rows.next()) {
        auto& row = out.emplace_back();
        for (int c = 0; c < rows.columnCount(); ++c) {
            const auto t = rows.textOrNull(c);
            row.push_back(t ? std::optional<std::string>(*t) : std::nullopt);
            // isNull and text tell the same as textOrNull, or the cell reads as a mismatch.
            if (rows.isNull(c) != !t || rows.text(c) != t.value_or(std::string_view()))
                row.back() = "isNull/text disagree";
        }
    }
    return out;
}

} // namespace

class TestSortedRows : public QObject {
    Q_OBJECT
private slots:
    void sameOrderAsSqlite_data()
    {
        QTest::addColumn<QStringList>("firstKeys");
        QTest::addColumn<QStringList>("secondKeys");
        // First keys go to column B and second keys to A, so the order is by date and then by
        // code: rows 3, 2, 1, 0.
        QTest::newRow("dates then codes")
            << QStringList{"2025-03-10", "2025-01-10", "2025-01-10", "2024-12-31"}
            << QStringList{"002", "010", "001", "100"};
        // Byte order, not numeric: "", "01", "1", "1 ", "10", "2", since a space (0x20) sorts
        // below '0' (0x30).
        QTest::newRow("prefixes and lengths")
            << QStringList{"1", "10", "1 ", "", "01", "2"} << QStringList{"a", "a", "a", "a", "a", "a"};
        // In UTF-8 these accented letters start with 0xC3, above every ASCII letter, so the order
        // is E, Z, e, f, é, ê.
        QTest::newRow("accents and case")
            << QStringList{"é", "e", "E", "f", "ê", "Z"} << QStringList{"x", "x", "y", "x", "x", "x"};
        // A null QString is stored as NULL, and nulls lead in both keys: rows 3, 1, 2, 4, 0.
        QTest::newRow("nulls first") << QStringList{"b", QString(), "a", QString(), "a"}
                                     << QStringList{"1", "2", QString(), "1", "0"};
        QTest::newRow("ties kept in the order read")
            << QStringList{"a", "a", "a"} << QStringList{"k", "k", "k"};
        QTest::newRow("no rows") << QStringList{} << QStringList{};
    }
    void sameOrderAsSqlite()
    {
        QFETCH(QStringList, firstKeys);
        QFETCH(QStringList, secondKeys);
        QTemporaryDir dir;
        auto db = qrv::server::openDatabase("sqlite:" + dir.filePath(QStringLiteral("t.db")).toStdString());
        // Text keys, as SortedRows asks (a DATE column would store "10" as the number 10).
        db->execScript("CREATE TABLE T (N INTEGER PRIMARY KEY, A VARCHAR(10), B VARCHAR(10), C VARCHAR(20))");
        for (int i = 0; i < firstKeys.size(); ++i) {
            // These strings must outlive the exec below, because the parameters are built from
            // views of them.
            const std::string a = secondKeys[i].toStdString(), b = firstKeys[i].toStdString();
            const std::string c = "row " + std::to_string(i);
            const auto textOrNull = [](const QString& key, const std::string& utf8) {
                // Tests isNull rather than isEmpty, so the "" key of the prefixes case is stored
                // as empty text and not as NULL.
                return key.isNull() ? qrv::server::DbParam() : qrv::server::DbParam(std::string_view(utf8));
            };
            const qrv::server::DbParam p[] = {std::int64_t(i), textOrNull(secondKeys[i], a),
                                              textOrNull(firstKeys[i], b), std::string_view(c)};
            db->exec("INSERT INTO T (N, A, B, C) VALUES ($1, $2, $3, $4)", p);
        }
        const std::string select = "SELECT N, A, B, C FROM T";
        const Table expected = readAll(*db->query(select + " ORDER BY B, A, N", {}));
        auto rows = db->query(select, {});
        // Zero-based columns 2 and 1 are B and A. N is not among the keys, so ties match the ORDER
        // BY only if the order of reading is kept.
        SortedRows sorted(*rows, {2, 1});
        QCOMPARE(readAll(sorted), expected);
    }
};

QTEST_GUILESS_MAIN(TestSortedRows)
#include "test_sorted_rows.moc"
