// A recruiter's exports in the whole host against a real server, through the real widgets and
// keys: the save dialog in Portuguese (the toolkit's own translations, loaded at start), where it
// opens and what it suggests, the workbook read back by openpyxl with typed cells, a detail list
// with its candidate, and the status bar's short note of each action, cleared after a while.
// Registered in the C locale and, as recruiters run it, in pt_BR (test_host_export_pt_BR).
#include "host/host_application.h"
#include "host/host_controller.h"
#include "host/main_window.h"

#include "core/client_data_set.h"
#include "framework/screens/form.h"
#include "framework/services/application.h"
#include "framework/services/status_message.h"
#include "framework/widgets/db_grid.h"
#include "gui_test.h"
#include "xlsx_workbook.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <memory>

using qrv::fw::Application;
using qrv::fw::DBGrid;
using qrv::host::HostController;
using qrv::host::MainWindow;

namespace {

QString packagePath()
{
    return QDir(qEnvironmentVariable("QRV_BIN_DIR")).filePath(QStringLiteral("PKG_QRV00300.so"));
}

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));
}

// What the save dialog showed when it opened.
struct Offered {
    QString folder, name, filter;
    QStringList columns; // the file list's titles
};

// Runs `action` on the first message box that becomes the active modal widget (the dialog's own
// overwrite question has no name to wait for).
void whenMessageBox(std::function<void(QMessageBox*)> action, int attempts = 500)
{
    QTimer::singleShot(10, qApp, [action = std::move(action), attempts] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            action(box);
        else if (attempts > 0)
            whenMessageBox(action, attempts - 1);
    });
}

} // namespace

class TestHostExport : public qrv::test::GuiTest {
    Q_OBJECT
    std::unique_ptr<HostController> host;
    QWidget* screen = nullptr;
    QTemporaryDir out;

    template <class T = QWidget> T* part(const char* name) const
    {
        return screen->findChild<T*>(QString::fromLatin1(name));
    }
    QString statusText() const
    {
        auto* label = host->mainWindow()->findChild<QLabel*>(QStringLiteral("lblMensagem"));
        return label ? label->toolTip() : QStringLiteral("<no lblMensagem>");
    }
    QString labelText(const char* name) const
    {
        auto* label = host->mainWindow()->findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisible() ? label->text() : QString();
    }
    // The keyboard in `w`, in the host's active window (a closed dialog gives the activation back
    // only later).
    static void focusOn(QWidget* w)
    {
        QApplication::setActiveWindow(w->window());
        w->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(w->hasFocus());
    }
    // Ctrl+E on a grid; the dialog is answered with `name` (its suggestion when empty) in `folder`.
    Offered exportWithKeys(DBGrid* grid, const QString& folder, const QString& name = {})
    {
        Offered seen;
        whenModal(QStringLiteral("dlgExportar"), [&seen, folder, name](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            QVERIFY(dlg);
            auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            seen.folder = QDir(dlg->directory()).absolutePath();
            seen.name = edit->text();
            seen.filter = dlg->selectedNameFilter();
            const QAbstractItemModel* files = dlg->findChild<QTreeView*>(QStringLiteral("treeView"))->model();
            for (int c = 0; c < files->columnCount(); ++c)
                seen.columns << files->headerData(c, Qt::Horizontal).toString();
            dlg->setDirectory(folder);
            if (!name.isEmpty())
                edit->setText(name);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        focusOn(grid);
        QTest::keyClick(grid, Qt::Key_E, Qt::ControlModifier);
        return seen;
    }

private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(startServer(&why), qPrintable(why));
        qputenv("QRV_PASSWORD", server().password().toUtf8());
        host = std::make_unique<HostController>();
        QVERIFY(
            !host->start({"qrv-host", "--server", QStringLiteral("http://127.0.0.1:%1").arg(server().port()),
                          "--db", server().dbUrl(), "--operator", server().operatorCode(), "--company", "01",
                          "--module", packagePath(), "--open", "QRV00300"}));
        QTRY_COMPARE(int(Application::instance().forms().size()), 1);
        screen = dynamic_cast<QWidget*>(Application::instance().forms().front());
        QVERIFY(screen);
        host->mainWindow()->show();
        QApplication::setActiveWindow(host->mainWindow());
        QVERIFY(QTest::qWaitForWindowActive(host->mainWindow()));
        QMdiSubWindow* sub = Application::instance().subWindowOf(Application::instance().forms().front());
        QVERIFY(sub);
        host->mainWindow()->mdiArea()->setActiveSubWindow(sub);

        // The list through the filter dialog, as a recruiter fills it: Ctrl+L, Enter.
        bool filtered = false;
        whenModal(QStringLiteral("frmFiltroTeste"), [&filtered](QWidget* dlg) {
            filtered = true;
            QTest::keyClick(dlg->focusWidget() ? dlg->focusWidget() : dlg, Qt::Key_Return);
        });
        // The candidate grid takes no focus while empty: the keys go where the screen put it.
        QTRY_VERIFY(QApplication::focusWidget() && screen->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY(filtered);
        QTRY_COMPARE(part<DBGrid>("dbgPadrao")->dataSet()->recordCount(), 6);
    }
    void cleanupTestCase()
    {
        if (host)
            host->shutdown();
        host.reset();
        stopServer();
    }

    // The first export: the dialog in Portuguese, in the Documents folder, on the workbook, with
    // the list's name and the day; the workbook holds dates as dates and codes as texts, and the
    // status bar says what was written beside company, operator and server.
    void theCandidateListInPortugueseAndTypedCells()
    {
        const Offered seen = exportWithKeys(part<DBGrid>("dbgPadrao"), out.path());
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(seen.folder,
                 QDir(QFileInfo(documents).isDir() ? documents : QDir::homePath()).absolutePath());
        QCOMPARE(seen.name, QStringLiteral("Candidatos %1.xlsx").arg(today()));
        QCOMPARE(seen.filter, QStringLiteral("Planilha (*.xlsx)"));
        QCOMPARE(seen.columns, (QStringList{"Nome", "Tamanho", "Tipo", "Data de modificação"}));

        const QString file = QDir(out.path()).filePath(seen.name);
        QTRY_COMPARE(statusText(),
                     QStringLiteral("6 linhas exportadas para %1").arg(QDir::toNativeSeparators(file)));
        QVERIFY(labelText("lblEmpresa").startsWith(QStringLiteral("Empresa: 01")));
        QVERIFY(labelText("lblOperador").startsWith(QStringLiteral("Operador: TESTE")));
        QVERIFY(labelText("lblServidor").startsWith(QStringLiteral("Servidor: 127.0.0.1:")));

        const qrv::test::Workbook book = qrv::test::readWorkbook(file);
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.rows.size(), 7);
        QCOMPARE(book.shown().at(0),
                 (QStringList{"Código", "Nome", "Última Avaliação", "Situação", "Qualificação"}));
        QCOMPARE(book.shown().at(1),
                 (QStringList{"000001", "Ana Paula Souza", "05/04/2025", "Aprovado", "Apto"}));
        QCOMPARE(book.kinds(1), QStringLiteral("ssdss"));
        QCOMPARE(book.rows[1][2].format, QStringLiteral("dd/mm/yyyy"));
    }

    // The next export starts where the last went; saving over a file asks first, in Portuguese.
    void theOverwriteQuestionInPortuguese()
    {
        QString question;
        QStringList buttons;
        whenMessageBox([&](QMessageBox* box) {
            question = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            box->button(QMessageBox::Yes)->click();
        });
        const Offered seen = exportWithKeys(part<DBGrid>("dbgPadrao"), out.path());
        QCOMPARE(seen.folder, QDir(out.path()).absolutePath());
        QCOMPARE(seen.name, QStringLiteral("Candidatos %1.xlsx").arg(today()));
        QTRY_VERIFY(!question.isEmpty());
        QVERIFY2(question.contains(QStringLiteral("já existe")), qPrintable(question));
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"&Não", "&Sim"}));
    }

    // A detail list carries whose it is: the candidate's code and name lead every row and name the
    // file; the score is a number, the test's code a text with its leading zeros.
    void theTestListCarriesItsCandidate()
    {
        focusOn(part<DBGrid>("dbgPadrao"));
        QTest::keyClick(part<DBGrid>("dbgPadrao"), Qt::Key_Tab, Qt::ControlModifier); // the Teste page
        DBGrid* tests = part<DBGrid>("dbgTeste");
        QTRY_VERIFY(tests->isVisible());
        const Offered seen = exportWithKeys(tests, out.path());
        QCOMPARE(seen.name, QStringLiteral("Testes 000001 Ana Paula Souza %1.xlsx").arg(today()));
        const QString file = QDir(out.path()).filePath(seen.name);
        QTRY_COMPARE(statusText(),
                     QStringLiteral("3 linhas exportadas para %1").arg(QDir::toNativeSeparators(file)));
        const qrv::test::Workbook book = qrv::test::readWorkbook(file);
        QVERIFY2(book.ok, qPrintable(book.error));
        const QList<QStringList> shown = book.shown();
        QCOMPARE(shown.at(0), (QStringList{"Candidato", "Nome do Candidato", "Código", "Descrição", "Data",
                                           "Nota", "Situação", "Qualificação", "Operador"}));
        const QStringList math{"000001", "Ana Paula Souza", "002",     "Matemática",       "10/03/2025",
                               "7",      "Em Análise",      "Regular", "Operador de Teste"};
        QVERIFY2(shown.contains(math), qPrintable(shown.value(1).join(u'|')));
        const int row = int(shown.indexOf(math));
        QCOMPARE(book.kinds(row), QStringLiteral("ssssdnsss"));
    }

    // Refresh and store each leave their result in the status bar, and the note goes after a while
    // (company, operator and server stay).
    void eachActionLeavesAShortNote()
    {
        DBGrid* tests = part<DBGrid>("dbgTeste");
        QVERIFY(tests->isVisible());
        qrv::fw::StatusMessage::setDuration(400);
        part<QAbstractButton>("sbtVerificar")->click();
        QCOMPARE(statusText(), QStringLiteral("Lista atualizada: 3 testes."));

        part<QAbstractButton>("sbtAlterar")->click();
        tests->setSelectedField(QStringLiteral("NRNTTESTCAND"));
        focusOn(tests);
        QTest::keyClicks(tests, QStringLiteral("9,5"));
        QVERIFY(tests->editorMode());
        part<QAbstractButton>("sbtConfirmar")->click();
        QCOMPARE(statusText(), QStringLiteral("Teste gravado."));
        QVERIFY(labelText("lblMensagem").startsWith(QStringLiteral("Teste gravado.")));

        QTRY_COMPARE(statusText(), QString());
        QCOMPARE(labelText("lblMensagem"), QString());
        QVERIFY(labelText("lblEmpresa").startsWith(QStringLiteral("Empresa: 01")));
        QVERIFY(labelText("lblServidor").startsWith(QStringLiteral("Servidor: ")));
        qrv::fw::StatusMessage::setDuration(10000);
    }

    // The save dialog and the status bar's note as a recruiter sees them, written to
    // $QRV_SCREENSHOT_DIR (skipped without it).
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("QRV_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("QRV_SCREENSHOT_DIR is not set");
        host->mainWindow()->resize(1100, 700);
        DBGrid* grid = part<DBGrid>("dbgTeste");
        bool shot = false;
        whenModal(QStringLiteral("dlgExportar"), [&](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            dlg->setDirectory(out.path());
            dlg->resize(760, 440);
            QTest::qWait(300);
            shot = dlg->grab().save(dir + QStringLiteral("/shot_export_dialog_pt_BR.png"));
            QTest::keyClick(dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
        });
        whenMessageBox([dir](QMessageBox* box) {
            QTest::qWait(200);
            box->grab().save(dir + QStringLiteral("/shot_export_overwrite_pt_BR.png"));
            box->button(QMessageBox::Yes)->click();
        });
        focusOn(grid);
        QTest::keyClick(grid, Qt::Key_E, Qt::ControlModifier);
        QVERIFY(shot);
        QTRY_VERIFY(statusText().startsWith(QStringLiteral("3 linhas exportadas")));
        QTest::qWait(200);
        QVERIFY(host->mainWindow()->grab().save(dir + QStringLiteral("/shot_status_bar_export.png")));
        part<QAbstractButton>("sbtVerificar")->click();
        QTest::qWait(200);
        QVERIFY(host->mainWindow()->grab().save(dir + QStringLiteral("/shot_status_bar_refresh.png")));
    }
};

int main(int argc, char** argv)
{
    // The host's own application object: it installs the toolkit's translations as the host does.
    qrv::host::HostApplication app(argc, argv);
    TestHostExport test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_host_export.moc"
