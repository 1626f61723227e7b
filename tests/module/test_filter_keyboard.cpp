// The filter dialog by keyboard, against a real server: Tab reaches every control in reading
// order, Enter confirms, Esc closes as Fechar does, Ctrl+Enter on a "Lista" radio opens its lookup.
#include "test_filter_fixture.h"

#include "framework/widgets/date_edit_plus.h"

#include <QGroupBox>
#include <QRadioButton>

using namespace filtertest;

class TestFilterKeyboard : public ModuleTest {
    Q_OBJECT
    FilterEnvironment env;

    static void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* target = w->window()->focusWidget() ? w->window()->focusWidget() : w;
        QTest::keyClick(target, key, mods);
    }
    // The control the focus is in, by name: a date edit's inner line edit counts as the edit.
    static QString focusName(QWidget* dlg)
    {
        for (QWidget* f = dlg->focusWidget(); f && f != dlg; f = f->parentWidget())
            if (qobject_cast<QGroupBox*>(f->parentWidget()) ||
                f->parentWidget()->objectName() == QLatin1String("panBotoes"))
                return f->objectName();
        return {};
    }
    int candidatesListed() const { return env.screen().cdsCandidato->recordCount(); }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(env.setUp(error), qPrintable(error));
    }
    void init()
    {
        env.resetFilterUnit();
        env.screen().cdsCandidato->close();
    }
    void cleanupTestCase() { env.tearDown(); }

    // With every group on "Lista" (their lookup buttons enabled), Tab from the first control goes
    // round the whole dialog in reading order, buttons included. A pair of radio buttons is one
    // stop (the arrow keys choose between them).
    void tabReachesEveryControl()
    {
        QStringList visited;
        withDialog([&](TfrmFiltroTeste& d) {
            select(d.rbtCandidato);
            select(d.rbtTeste);
            select(d.rbtSituacao);
            d.rbtCandidato->setFocus();
            for (int i = 0; i < 15; ++i) {
                QWidget* f = d.findChild<QWidget*>(focusName(&d));
                visited << (qobject_cast<QRadioButton*>(f) ? f->parentWidget()->objectName() : focusName(&d));
                press(&d, Qt::Key_Tab);
            }
        });
        const QStringList expected{
            QStringLiteral("grbCandidato"), QStringLiteral("btnCandidato"), QStringLiteral("grbTeste"),
            QStringLiteral("btnTeste"),     QStringLiteral("depIni"),       QStringLiteral("depFim"),
            QStringLiteral("grbSituacao"),  QStringLiteral("btnSituacao"),  QStringLiteral("btfSaveOpc"),
            QStringLiteral("btfLoadOpc"),   QStringLiteral("btfOpcoes"),    QStringLiteral("sbtConfirma"),
            QStringLiteral("sbtFechar"),    QStringLiteral("grbCandidato"), QStringLiteral("btnCandidato")};
        QCOMPARE(visited, expected);
    }

    // Enter confirms from any control but a button of its own; Esc and Enter on Fechar close
    // without confirming.
    void enterAndEsc_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("confirmed");
        QTest::addRow("Enter at once on opening") << QString() << int(Qt::Key_Return) << true;
        QTest::addRow("Enter on Todos") << "rbtTCandidato" << int(Qt::Key_Return) << true;
        QTest::addRow("keypad Enter on Todos") << "rbtTTeste" << int(Qt::Key_Enter) << true;
        QTest::addRow("Enter in a date edit") << "depIni" << int(Qt::Key_Return) << true;
        QTest::addRow("Enter on Confirmar") << "sbtConfirma" << int(Qt::Key_Return) << true;
        QTest::addRow("Enter on Fechar") << "sbtFechar" << int(Qt::Key_Return) << false;
        QTest::addRow("Esc on Todos") << "rbtTCandidato" << int(Qt::Key_Escape) << false;
        QTest::addRow("Esc in a date edit") << "depFim" << int(Qt::Key_Escape) << false;
    }
    void enterAndEsc()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, confirmed);
        MessageRecorder messages;
        bool closedByKey = false;
        withDialog([&](TfrmFiltroTeste& d) {
            if (focus.isEmpty()) {
                QCOMPARE(focusName(&d), QStringLiteral("rbtTCandidato")); // the first criterion
            } else {
                auto* w = d.findChild<QWidget*>(focus);
                QVERIFY(w);
                w->setFocus();
                QCOMPARE(focusName(&d), focus);
            }
            press(&d, Qt::Key(key));
            closedByKey = !d.isVisible();
        });
        QVERIFY(closedByKey);
        QCOMPARE(messages.texts(), QStringList{});
        QCOMPARE(candidatesListed() > 0, confirmed);
    }

    // Ctrl+Enter on a "Lista" radio opens its group's lookup, as its tooltip says; on "Todos" the
    // lookup is off and nothing opens.
    void ctrlEnterOpensLookup_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<bool>("lista");
        QTest::addColumn<QString>("title");
        QTest::addRow("candidates, Lista") << "rbtCandidato" << true << "Candidato";
        QTest::addRow("tests, Lista") << "rbtTeste" << true << "Teste";
        QTest::addRow("situations, Lista") << "rbtSituacao" << true << "Situação";
        QTest::addRow("tests, Todos") << "rbtTTeste" << false << QString();
    }
    void ctrlEnterOpensLookup()
    {
        QFETCH(QString, radio);
        QFETCH(bool, lista);
        QFETCH(QString, title);
        MessageRecorder messages;
        ListLookups lookups;
        lookups.cancel();
        bool stayedOpen = false;
        withDialog([&](TfrmFiltroTeste& d) {
            auto* r = d.findChild<fw::TRadioButton*>(radio);
            QVERIFY(r);
            select(r);
            r->setFocus();
            if (lista)
                QVERIFY2(r->toolTip().contains(QLatin1String("Ctrl+Enter")), qPrintable(r->toolTip()));
            press(&d, Qt::Key_Return, Qt::ControlModifier);
            stayedOpen = d.isVisible();
        });
        QVERIFY(stayedOpen); // never a confirmation
        QCOMPARE(int(lookups.seen.size()), lista ? 1 : 0);
        if (lista)
            QCOMPARE(lookups.seen.front().title, title);
        QCOMPARE(candidatesListed(), 0);
        QCOMPARE(messages.texts(), QStringList{});
    }
};

QTEST_MAIN(TestFilterKeyboard)
#include "test_filter_keyboard.moc"
