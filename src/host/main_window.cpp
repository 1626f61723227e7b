/*
 * Builds the MDI main window and keeps its menus and status bar in step with the modules, the
 * session and the open sub-windows. Menu entries for screens only hand a code to the opener
 * callback, so the window itself calls no module. Status texts are pulled from the session:
 * updateStatus() runs once during construction and has to be called again whenever the session
 * changes. The window list, in contrast, renews itself each time its menu is about to show.
 */
#include "main_window.h"

#include "company_names.h"
#include "module_loader.h"

#include "framework/connection/session.h"
#include "framework/services/application.h"
#include "framework/services/guard.h"
#include "framework/widgets/status_message_label.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>

namespace qrv::host {

namespace {

QLabel* statusLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setContentsMargins(6, 0, 6, 0);
    return label;
}

// Code 01 with name Matriz gives "01 - Matriz", and without a name just "01". An empty code gives
// "-", even if a name is present.
QString codeAndName(const QString& code, const QString& name)
{
    if (code.isEmpty())
        return QStringLiteral("-");
    return name.isEmpty() ? code : code + QStringLiteral(" - ") + name;
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("QRV"));
    // As large as the screen allows, up to a size where the screens still sit comfortably.
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    // boundedTo() takes the smaller value for width and height separately: an available area of
    // 1920x1040 gives 1600x1000, and one of 1366x728 is used whole. The fixed 1200x800 serves when
    // no screen is known.
    resize(where ? where->availableGeometry().size().boundedTo(QSize(1600, 1000)) : QSize(1200, 800));

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiPrincipal"));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);

    mnuArquivo = menuBar()->addMenu(QStringLiteral("&Arquivo"));
    mnuArquivo->setObjectName(QStringLiteral("mnuArquivo"));
    QAction* actSair = mnuArquivo->addAction(QStringLiteral("&Sair"), this, &QWidget::close);
    actSair->setObjectName(QStringLiteral("actSair"));
    // Spelled out: the platform's standard Quit key is empty on some desktops (and without one).
    actSair->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    mnuTelas = menuBar()->addMenu(QStringLiteral("&Telas"));
    mnuTelas->setObjectName(QStringLiteral("mnuTelas"));

    mnuJanela = menuBar()->addMenu(QStringLiteral("&Janela"));
    mnuJanela->setObjectName(QStringLiteral("mnuJanela"));
    actCascata = mnuJanela->addAction(QStringLiteral("&Cascata"), m_mdi, &QMdiArea::cascadeSubWindows);
    actCascata->setObjectName(QStringLiteral("actCascata"));
    actLadoALado = mnuJanela->addAction(QStringLiteral("&Lado a lado"), m_mdi, &QMdiArea::tileSubWindows);
    actLadoALado->setObjectName(QStringLiteral("actLadoALado"));
    // The window entries are appended after this separator, and refreshWindowMenu() hides it when
    // there are none.
    m_windowListSeparator = mnuJanela->addSeparator();
    // Rebuilding just before the menu shows catches windows opened, closed, renamed or activated
    // since the last time, without tracking each of those changes.
    connect(mnuJanela, &QMenu::aboutToShow, this, &MainWindow::refreshWindowMenu);

    lblEmpresa = statusLabel(this, "lblEmpresa");
    lblOperador = statusLabel(this, "lblOperador");
    lblServidor = statusLabel(this, "lblServidor");
    statusBar()->addWidget(lblEmpresa);
    statusBar()->addWidget(lblOperador);
    // The result of the last action, between the operator and the server.
    statusBar()->addWidget(new fw::StatusMessageLabel(this), 1);
    // A permanent widget sits at the right end of the bar and is not covered by temporary status
    // bar messages.
    statusBar()->addPermanentWidget(lblServidor);
    updateStatus();
}

MainWindow::~MainWindow() = default;

void MainWindow::setModules(const ModuleLoader& loader)
{
    mnuTelas->clear();
    // Numbered as the window list is, so that every entry has a key of its own.
    int moduleNo = 0;
    for (const auto& module : loader.modules()) {
        // The number restarts for the screens of each module. A second module named PKG_B becomes
        // "&2 PKG_B", and its first screen starts with "&1 ".
        QMenu* sub = mnuTelas->addMenu(QStringLiteral("&%1 %2").arg(++moduleNo).arg(module->name));
        sub->setObjectName(QStringLiteral("mnu") + module->name);
        int screenNo = 0;
        for (const ScreenEntry& screen : module->screens) {
            // The lambda below captures this string by value, so the action does not depend on the
            // loader's ScreenEntry staying alive.
            const QString code = screen.code;
            QAction* a = sub->addAction(
                QStringLiteral("&%1 ").arg(++screenNo) +
                (screen.caption.isEmpty() ? code : code + QStringLiteral(" - ") + screen.caption));
            a->setObjectName(QStringLiteral("act") + code);
            // m_openScreen is looked up when the action fires, so the opener may be set before or
            // after the menu is built. With no opener set, choosing a screen does nothing.
            connect(a, &QAction::triggered, this, fw::guarded([this, code] {
                        if (m_openScreen)
                            m_openScreen(code);
                    }));
        }
    }
    // A disabled entry explains the empty menu and cannot be chosen.
    if (loader.modules().empty()) {
        QAction* none = mnuTelas->addAction(QStringLiteral("(nenhum módulo carregado)"));
        none->setEnabled(false);
    }
}

void MainWindow::updateStatus()
{
    const fw::Session& s = fw::Session::instance();
    lblEmpresa->setText(QStringLiteral("Empresa: ") + codeAndName(s.company(), companyName(s.company())));
    lblOperador->setText(QStringLiteral("Operador: ") + codeAndName(s.operatorCode(), s.operatorName()));
    lblServidor->setText(QStringLiteral("Servidor: ") +
                         (s.serverHost().isEmpty()
                              ? QStringLiteral("-")
                              : QStringLiteral("%1:%2").arg(s.serverHost()).arg(s.serverPort())));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The question comes before the base class sees the event. Ignoring the event on a refusal is
    // what keeps the window open.
    if (!fw::Application::instance().closeQueryAll()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::refreshWindowMenu()
{
    // Only the entries made by the previous run go; cascade, tile and the separator stay.
    // removeAction() does not delete an action, so without the delete they would pile up as
    // children of the menu.
    for (QAction* a : m_windowActions) {
        mnuJanela->removeAction(a);
        delete a;
    }
    m_windowActions.clear();
    int n = 0;
    for (QMdiSubWindow* sw : m_mdi->subWindowList()) {
        if (!sw->isVisible())
            continue; // a closed screen is only hidden
        // Only visible windows are counted. Of three sub-windows with the second hidden, the first
        // and third are numbered 1 and 2.
        ++n;
        QAction* a = new QAction(QStringLiteral("&%1 %2").arg(n).arg(sw->windowTitle()), mnuJanela);
        a->setCheckable(true);
        a->setChecked(sw == m_mdi->activeSubWindow());
        // The sub-window may be destroyed while its entry still exists. The QPointer then turns
        // null and the entry does nothing, where a raw pointer would dangle.
        connect(a, &QAction::triggered, this, [this, target = QPointer<QMdiSubWindow>(sw)] {
            if (target)
                m_mdi->setActiveSubWindow(target);
        });
        mnuJanela->addAction(a);
        m_windowActions << a;
    }
    // Here n is the number of visible sub-windows, so a window area whose screens are all hidden
    // counts as empty.
    actCascata->setEnabled(n > 0);
    actLadoALado->setEnabled(n > 0);
    m_windowListSeparator->setVisible(n > 0);
}

} // namespace qrv::host
