// The GUI test base itself: whenModal answers the dialog and frees its timer chain (whether the
// dialog comes or not), the recorder answers in its order and keeps errors where asked, and each
// test object has a settings file of its own.
#include "gui_test.h"

#include "framework/services/guard.h"
#include "framework/services/message_hook.h"
#include "framework/services/settings.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <memory>

namespace ModalResult = qrv::fw::ModalResult;
using qrv::fw::MsgKind;
using qrv::test::MessageRecorder;

class TestSupport : public qrv::test::GuiTest {
    Q_OBJECT
private slots:
    // The action's captures are released once the chain ends: after the answer, or once the
    // attempts run out with no such dialog.
    void whenModalFreesItsChain_data()
    {
        QTest::addColumn<bool>("dialogComes");
        QTest::newRow("dialog answered") << true;
        QTest::newRow("no dialog") << false;
    }
    void whenModalFreesItsChain()
    {
        QFETCH(bool, dialogComes);
        auto sentinel = std::make_shared<int>(0);
        std::weak_ptr<int> watch = sentinel;
        whenModal(
            QStringLiteral("dlgTeste"),
            [sentinel](QWidget* w) {
                ++*sentinel;
                qobject_cast<QDialog*>(w)->accept();
            },
            dialogComes ? 500 : 3);
        sentinel.reset();
        if (dialogComes) {
            QDialog d;
            d.setObjectName(QStringLiteral("dlgTeste"));
            QCOMPARE(d.exec(), int(QDialog::Accepted));
        }
        QTRY_VERIFY(watch.expired());
    }

    void recorderAnswersHookThenScriptThenOk()
    {
        MessageRecorder rec;
        rec.answers = {ModalResult::No, ModalResult::Cancel};
        rec.nextAnswer = [](MsgKind, const QString& text) -> std::optional<int> {
            if (text.startsWith(QStringLiteral("Excluir")))
                return ModalResult::Yes;
            return std::nullopt;
        };
        QCOMPARE(qrv::fw::showMessage(MsgKind::Confirmation, "Excluir?", qrv::fw::MsgButtons::YesNo),
                 ModalResult::Yes);
        QCOMPARE(qrv::fw::showMessage(MsgKind::Confirmation, "Salvar?", qrv::fw::MsgButtons::YesNo),
                 ModalResult::No);
        QCOMPARE(qrv::fw::showMessage(MsgKind::Warning, "Aviso", qrv::fw::MsgButtons::OkCancel),
                 ModalResult::Cancel);
        QCOMPARE(qrv::fw::showMessage(MsgKind::Information, "Pronto", qrv::fw::MsgButtons::Ok),
                 ModalResult::Ok);
        QCOMPARE(rec.texts(), QStringList({"Excluir?", "Salvar?", "Aviso", "Pronto"}));
        QCOMPARE(rec.lastKind(), MsgKind::Information);
    }

    void recorderKeepsErrorsWhereAsked_data()
    {
        QTest::addColumn<bool>("apart");
        QTest::newRow("errors as messages") << false;
        QTest::newRow("errors apart") << true;
    }
    void recorderKeepsErrorsWhereAsked()
    {
        QFETCH(bool, apart);
        {
            MessageRecorder rec(apart ? MessageRecorder::Errors::Apart : MessageRecorder::Errors::AsMessages);
            qrv::fw::showError(QStringLiteral("Falhou."));
            QCOMPARE(rec.errors, apart ? QStringList{"Falhou."} : QStringList{});
            QCOMPARE(rec.texts(), apart ? QStringList{} : QStringList{"Falhou."});
        }
        // Gone with the recorder: neither hook nor display is left behind.
        QVERIFY(!qrv::fw::hasMessageHook());
    }

    void settingsAreTheTestsOwn()
    {
        QCOMPARE(qrv::fw::settingsFile(), settingsFile());
        QVERIFY(!settingsFile().startsWith(QDir::homePath() + QStringLiteral("/.config")));
        qrv::fw::openSettings()->setValue(QStringLiteral("teste/chave"), 1);
        QVERIFY(QFileInfo::exists(settingsFile()));
        clearSettings();
        QVERIFY(!qrv::fw::openSettings()->contains(QStringLiteral("teste/chave")));
    }
};

QTEST_MAIN(TestSupport)
#include "test_support.moc"
