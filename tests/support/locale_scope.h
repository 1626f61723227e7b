#pragma once
// Table rows under several default locales. Dates and numbers that the system parses or shows
// must not change with the machine's locale (or, where they are meant to be Brazilian, stay so):
// a table gets a "locale" column and each of its cases once per locale; the test function runs
// the row with that default QLocale and that C library locale, and puts both back afterwards.
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTest>
#include <clocale>
#include <string>

namespace qrv::test {

// The C library's neutral locale, the users' (Brazilian Portuguese) and the most common other one.
inline QStringList defaultLocales()
{
    return {QStringLiteral("C"), QStringLiteral("pt_BR"), QStringLiteral("en_US")};
}

// Sets the default QLocale and the C library's locale (LC_ALL) for the life of the scope.
class LocaleScope {
public:
    explicit LocaleScope(const QString& name) : m_qt(QLocale()), m_c(std::setlocale(LC_ALL, nullptr))
    {
        QLocale::setDefault(QLocale(name));
        const std::string c = name == QLatin1String("C") ? std::string("C") : name.toStdString() + ".UTF-8";
        m_ok = std::setlocale(LC_ALL, c.c_str()) != nullptr;
    }
    ~LocaleScope()
    {
        QLocale::setDefault(m_qt);
        std::setlocale(LC_ALL, m_c.c_str());
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

    // False when the C library does not have the locale (scripts/bootstrap compiles them).
    bool ok() const { return m_ok; }

private:
    QLocale m_qt;
    std::string m_c;
    bool m_ok = false;
};

// A row named "<locale>: <name>" with the locale in the first column.
inline QTestData& localeRow(const QString& locale, const char* name)
{
    return QTest::addRow("%s: %s", qPrintable(locale), name) << locale;
}

// localeRow for one locale: `const LocaleRows row(locale); row("case") << ...;`
class LocaleRows {
public:
    explicit LocaleRows(const QString& locale) : m_locale(locale) {}
    QTestData& operator()(const char* name) const { return localeRow(m_locale, name); }

private:
    QString m_locale;
};

} // namespace qrv::test

// In a test function whose table has the "locale" column: runs the rest of it in that locale.
#define QRV_IN_ROW_LOCALE()                                                                                  \
    QFETCH(QString, locale);                                                                                 \
    const qrv::test::LocaleScope rowLocale(locale);                                                          \
    QVERIFY2(rowLocale.ok(),                                                                                 \
             qPrintable(locale + QStringLiteral(".UTF-8 is not installed: run scripts/bootstrap")))
