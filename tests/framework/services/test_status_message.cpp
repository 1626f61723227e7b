// The status bar's short note of an action's result: shown at once, replaced by the next, gone
// after a while; StatusOutcome picks the text by how the action's handler was left.
#include "framework/services/status_message.h"
#include "framework/services/status_outcome.h"
#include "framework/widgets/status_message_label.h"

#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

using qrv::fw::StatusMessage;
using qrv::fw::StatusOutcome;

class TestStatusMessage : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        StatusMessage::setDuration(10000);
        StatusMessage::instance().clear();
    }

    void aNoteIsReplacedThenClearedAfterItsTime()
    {
        qrv::fw::StatusMessageLabel label;
        label.resize(400, 20);
        StatusMessage::setDuration(300);
        qrv::fw::showStatus(QStringLiteral("Teste gravado."));
        QTest::qWait(200);
        qrv::fw::showStatus(QStringLiteral("Lista atualizada: 3 testes.")); // starts its own time
        QCOMPARE(label.text(), QStringLiteral("Lista atualizada: 3 testes."));
        QTest::qWait(200);
        QCOMPARE(StatusMessage::instance().text(), QStringLiteral("Lista atualizada: 3 testes."));
        QTRY_COMPARE(label.text(), QString());
        QCOMPARE(label.toolTip(), QString());
    }

    // A note longer than the bar's room is cut in the middle and whole in the tooltip.
    void aLongNoteIsCutToFit()
    {
        qrv::fw::StatusMessageLabel label;
        label.resize(120, 20);
        const QString path = QStringLiteral("172 linhas exportadas para /home/ana/Documentos/uma pasta "
                                            "muito funda/Candidatos 19-12-2026.xlsx");
        qrv::fw::showStatus(path);
        QCOMPARE(label.toolTip(), path);
        QCOMPARE(label.fullText(), path);
        QVERIFY(label.text().contains(QChar(0x2026)));
        QVERIFY(label.fontMetrics().horizontalAdvance(label.text()) <= label.contentsRect().width());
    }

    void theOutcomeFollowsTheWayOut_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("done");
        QTest::addColumn<QString>("failed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("done") << false << "Teste gravado."
                              << "Não foi possível gravar o teste."
                              << "Teste gravado.";
        QTest::newRow("failed") << true << "Teste gravado."
                                << "Não foi possível gravar o teste."
                                << "Não foi possível gravar o teste.";
        QTest::newRow("failed, nothing to say") << true << "Teste gravado."
                                                << ""
                                                << "antes";
    }
    void theOutcomeFollowsTheWayOut()
    {
        QFETCH(bool, throws);
        QFETCH(QString, done);
        QFETCH(QString, failed);
        QFETCH(QString, shown);
        qrv::fw::showStatus(QStringLiteral("antes"));
        try {
            const StatusOutcome outcome(done, failed);
            if (throws)
                throw std::runtime_error("recusado");
        } catch (const std::runtime_error&) {
        }
        QCOMPARE(StatusMessage::instance().text(), shown);
    }

    // An outcome inside a handler that runs while another failure is on its way (a cleanup) still
    // says how its own action ended.
    void anOutcomeDuringUnwindingCountsOnlyItsOwnFailure()
    {
        struct Cleanup {
            ~Cleanup()
            {
                const StatusOutcome outcome(QStringLiteral("Lista atualizada."), QStringLiteral("falhou"));
            }
        };
        try {
            Cleanup c;
            throw std::runtime_error("outra falha");
        } catch (const std::runtime_error&) {
        }
        QCOMPARE(StatusMessage::instance().text(), QStringLiteral("Lista atualizada."));
    }
};

QTEST_MAIN(TestStatusMessage)
#include "test_status_message.moc"
