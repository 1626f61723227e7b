/*
 * Builds the base screen for browsing one data set in a grid, with a toolbar, menus, a tabbed page
 * and a bottom bar. The grid, the name text and the navigator share dtsPadrao, so a derived screen
 * attaches its data set in one place. A state change of that source runs dtsPadraoStateChange,
 * which enables or disables toolbar buttons and then copies their state to the menu entries.
 * Commands travel the other way: a menu entry clicks its button, and the button calls a virtual
 * handler. Many of these handlers are empty here and wait for an override.
 */
#include "framework/screens/frm_padrao_grid.h"

#include "framework/dialogs/lookup.h"
#include "framework/services/guard.h"
#include "framework/services/message_hook.h"
#include "framework/services/messages.h"
#include "framework/widgets/button_flat.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/db_navigator.h"
#include "framework/widgets/db_text.h"
#include "framework/widgets/glyphs.h"
#include "framework/widgets/layout_gate.h"
#include "framework/widgets/page_control.h"
#include "framework/widgets/tab_sheet.h"

#include "core/client_data_set.h"
#include "core/data_source.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace qrv::fw {

namespace {

// The toolbar buttons stand at fixed pixel positions outside the layout; kCommandStep is the
// distance between left edges in the first group.
constexpr int kButtonTop = 4;
constexpr int kCommandStep = 25;

QFrame* panel(QWidget* parent, const QString& name)
{
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    return f;
}

} // namespace

// The order of the sections matters: the menu entries capture button pointers, so the toolbar
// comes first, and dtsPadrao has to exist before the controls that use it. The commands get their
// first state in FormCreate, not here.
TfrmPadraoGrid::TfrmPadraoGrid(QWidget* parent) : TForm(parent)
{
    setObjectName(QStringLiteral("frmPadraoGrid"));
    resize(640, 480);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("panFundo"));
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // ---- toolbar ----
    panMenu = panel(central, QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    panMenu->setFixedHeight(29);
    auto* menuLayout = new QHBoxLayout(panMenu);
    menuLayout->setContentsMargins(4, 0, 8, 0);
    // The stretch pushes the screen code to the right end, clear of the buttons that are placed by
    // hand on the left.
    menuLayout->addStretch();
    lblCodTela = new QLabel(panMenu);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    menuLayout->addWidget(lblCodTela);

    // One row ties a button to its name, hint, glyph, handler and position. The first member is
    // the address of the class field that receives the new button.
    struct Command {
        TButtonFlat** button;
        const char* name;
        const char* hint;
        QPixmap (*glyph)();
        void (TfrmPadraoGrid::*handler)(QObject*);
        int left;
    };
    // The first seven follow the step: Incluir at 1, Alterar at 26, and so on to Cancelar at 1 + 6
    // * 25 = 151. The last three have positions of their own, which leave wider gaps.
    const Command commands[] = {
        {&sbtIncluir, "sbtIncluir", "Incluir", glyphs::insert, &TfrmPadraoGrid::sbtIncluirClick, 1},
        {&sbtAlterar, "sbtAlterar", "Alterar", glyphs::edit, &TfrmPadraoGrid::sbtAlterarClick,
         1 + kCommandStep},
        {&sbtExcluir, "sbtExcluir", "Excluir", glyphs::remove, &TfrmPadraoGrid::sbtExcluirClick,
         1 + 2 * kCommandStep},
        {&sbtProcurar, "sbtProcurar", "Procurar", glyphs::search, &TfrmPadraoGrid::sbtProcurarClick,
         1 + 3 * kCommandStep},
        {&sbtVerificar, "sbtVerificar", "Atualizar", glyphs::refresh, &TfrmPadraoGrid::sbtVerificarClick,
         1 + 4 * kCommandStep},
        {&sbtConfirmar, "sbtConfirmar", "Confirmar", glyphs::confirm, &TfrmPadraoGrid::sbtConfirmarClick,
         1 + 5 * kCommandStep},
        {&sbtCancelar, "sbtCancelar", "Cancelar", glyphs::cancel, &TfrmPadraoGrid::sbtCancelarClick,
         1 + 6 * kCommandStep},
        {&sbtImprimir, "sbtImprimir", "Imprimir", glyphs::print, &TfrmPadraoGrid::sbtImprimirClick, 181},
        {&sbtAjuda, "sbtAjuda", "Ajuda", glyphs::help, &TfrmPadraoGrid::sbtAjudaClick, 217},
        {&sbtFechar, "sbtFechar", "Fechar", glyphs::close, &TfrmPadraoGrid::sbtFecharClick, 253},
    };
    for (const Command& c : commands) {
        auto* b = new TButtonFlat(panMenu, QString::fromLatin1(c.name));
        b->setToolTip(QString::fromUtf8(c.hint));
        const QPixmap glyph = c.glyph();
        b->setGlyph(glyph);
        b->setDisabledGlyph(glyphs::disabled(glyph));
        b->place(c.left, kButtonTop);
        // Copied because the table is gone by the time of a click. A call through a pointer to a
        // virtual method still picks the override of the real object, although the table names
        // this class.
        const auto handler = c.handler;
        b->OnClick = [this, handler](QObject* sender) { (this->*handler)(sender); };
        *c.button = b;
    }
    layout->addWidget(panMenu);

    // ---- menus ----
    auto entry = [this](QMenu* menu, const char* name, const QString& text, TButtonFlat* button) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        // The pointer is captured by value, so the button must exist already. With a null button
        // the entry does nothing until the caller connects it, as is done for mnuConfigImpressora.
        if (button)
            connect(a, &QAction::triggered, this, [button] { guard([button] { button->click(); }); });
        return a;
    };
    mnuOperacao = menuBar()->addMenu(QStringLiteral("&Operação"));
    mnuOperacao->setObjectName(QStringLiteral("mnuOperacao"));
    mnuListagem = entry(mnuOperacao, "mnuListagem", QStringLiteral("&Listagem"), sbtImprimir);
    mnuConfigImpressora =
        entry(mnuOperacao, "mnuConfigImpressora", QStringLiteral("Configurar &impressora"), nullptr);
    connect(mnuConfigImpressora, &QAction::triggered, this, [this] {
        guard([this] {
            showMessage(MsgKind::Information,
                        QStringLiteral("Não há impressora a configurar para esta tela."), MsgButtons::Ok);
        });
    });
    mnuOperacao->addSeparator()->setObjectName(QStringLiteral("N3"));
    mnuFechar = entry(mnuOperacao, "mnuFechar", QStringLiteral("&Fechar"), sbtFechar);

    mnuManutencao = menuBar()->addMenu(QStringLiteral("&Manutenção"));
    mnuManutencao->setObjectName(QStringLiteral("mnuManutencao"));
    mnuIncluir = entry(mnuManutencao, "mnuIncluir", QStringLiteral("&Incluir"), sbtIncluir);
    mnuAlterar = entry(mnuManutencao, "mnuAlterar", QStringLiteral("&Alterar"), sbtAlterar);
    mnuExcluir = entry(mnuManutencao, "mnuExcluir", QStringLiteral("&Excluir"), sbtExcluir);
    mnuConfirmar = entry(mnuManutencao, "mnuConfirmar", QStringLiteral("C&onfirmar"), sbtConfirmar);
    mnuCancelar = entry(mnuManutencao, "mnuCancelar", QStringLiteral("&Cancelar"), sbtCancelar);
    mnuManutencao->addSeparator()->setObjectName(QStringLiteral("N4"));
    mnuProcurar = entry(mnuManutencao, "mnuProcurar", QStringLiteral("&Procurar"), sbtProcurar);
    mnuVerificar = entry(mnuManutencao, "mnuVerificar", QStringLiteral("A&tualizar"), sbtVerificar);

    // ---- pages ----
    pgcPadrao = new TPageControl(central, QStringLiteral("pgcPadrao"));
    tshPadrao = new TTabSheet(pgcPadrao, QStringLiteral("tshPadrao"), QStringLiteral("Padrão"));
    auto* pageLayout = new QVBoxLayout(tshPadrao);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    panDbgPadrao = panel(tshPadrao, QStringLiteral("panDbgPadrao"));
    pageLayout->addWidget(panDbgPadrao);
    auto* panLayout = new QVBoxLayout(panDbgPadrao);
    panLayout->setContentsMargins(2, 2, 2, 2);
    scbFolhaDados = panel(panDbgPadrao, QStringLiteral("scbFolhaDados"));
    panLayout->addWidget(scbFolhaDados);
    auto* scbLayout = new QVBoxLayout(scbFolhaDados);
    scbLayout->setContentsMargins(0, 0, 0, 0);
    dtsPadrao = new core::DataSource(this, QStringLiteral("dtsPadrao"));
    // The call is virtual, so a derived screen can override the method without replacing this
    // callback.
    dtsPadrao->OnStateChange = [this](core::DataSource& sender) { dtsPadraoStateChange(&sender); };
    dbgPadrao = new DBGrid(scbFolhaDados, QStringLiteral("dbgPadrao"));
    dbgPadrao->setDataSource(dtsPadrao);
    dbgPadrao->setOptions(GridOption::Titles | GridOption::Indicator | GridOption::ColumnResize |
                          GridOption::ColLines | GridOption::RowLines | GridOption::Tabs |
                          GridOption::AlwaysShowSelection | GridOption::ConfirmDelete |
                          GridOption::CancelOnExit);
    // The grid only shows rows by default; a derived screen that edits in the grid has to turn
    // this off.
    dbgPadrao->setReadOnly(true);
    scbLayout->addWidget(dbgPadrao);
    layout->addWidget(pgcPadrao, 1);
    addPageKeys();

    // ---- bottom bar ----
    panNavigator = panel(central, QStringLiteral("panNavigator"));
    panNavigator->setFrameShape(QFrame::StyledPanel);
    panNavigator->setFixedHeight(29);
    auto* navLayout = new QHBoxLayout(panNavigator);
    navLayout->setContentsMargins(6, 2, 2, 2);
    dbtNome = new DBText(panNavigator, QStringLiteral("dbtNome"));
    dbtNome->setDataSource(dtsPadrao);
    QFont bold = dbtNome->font();
    bold.setBold(true);
    dbtNome->setFont(bold);
    navLayout->addWidget(dbtNome, 1);
    dbnPadrao = new DBNavigator(panNavigator, QStringLiteral("dbnPadrao"));
    dbnPadrao->setDataSource(dtsPadrao);
    navLayout->addWidget(dbnPadrao);
    // The name and the count change at every move: only the bar lays out again, not the window.
    layout->addWidget(new LayoutGate(panNavigator, central));

    // ---- message lists ----
    msgPadrao = new TMessages(this, QStringLiteral("msgPadrao"));
    msgConfirma = new TMessages(this, QStringLiteral("msgConfirma"));
    msgConfirma->setLines({QStringLiteral("Canc|Deseja cancelar as alterações?"),
                           QStringLiteral("Excl|Confirma a exclusão do registro?")});
}

TfrmPadraoGrid::~TfrmPadraoGrid() = default;

// In the table, true goes to the next page and false to the previous one. Qt usually reports
// Shift+Tab as Key_Backtab, so that combination is listed in both forms.
void TfrmPadraoGrid::addPageKeys()
{
    // Wherever the focus is on the screen (a grid keeps Ctrl+Tab and Ctrl+PgDn for itself, the
    // toolbar and the bottom bar lie outside the page control), as a click on the next tab.
    const std::pair<QKeySequence, bool> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), true},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), true},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), false},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), false},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), false},
    };
    for (const auto& [key, forward] : keys) {
        auto* shortcut = new QShortcut(key, this);
        // Limits the keys to the screen that holds the focus. With a window-wide context, two open
        // screens in one main window would make the key ambiguous, and Qt does not emit activated
        // for an ambiguous shortcut.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // The init-capture copies the value, because C++17 does not allow a structured binding to
        // be captured by its name alone.
        connect(shortcut, &QShortcut::activated, this,
                [this, forward = forward] { guard([&] { pgcPadrao->selectNextPage(forward); }); });
    }
}

// The label is the only place the code is kept; codTela reads it back from there.
void TfrmPadraoGrid::setCodTela(const QString& code)
{
    lblCodTela->setText(code);
}

QString TfrmPadraoGrid::codTela() const
{
    return lblCodTela->text();
}

// Sets the commands once without waiting for an event of the data source. An override should call
// this one, or the buttons keep their initial state until dtsPadrao reports a change.
void TfrmPadraoGrid::FormCreate()
{
    dtsPadraoStateChange(dtsPadrao);
}

void TfrmPadraoGrid::FormDestroy() {}

// Works out the state from dtsPadrao and ignores the sender, so it can be called directly at any
// time. An open data set with rows allows search, refresh and the navigator; an open but empty one
// allows refresh only; during editing just confirm and cancel are on.
void TfrmPadraoGrid::dtsPadraoStateChange(core::DataSource* /*sender*/)
{
    const core::ClientDataSet* ds = dtsPadrao->dataSet();
    // Each flag below builds on this one, so a missing or closed data set makes them all false and
    // is never asked for its state.
    const bool active = ds && ds->active();
    const bool editing = active && ds->isEditing();
    const bool records = active && !ds->isEmpty();
    // These three have empty handlers in this class. A derived screen that implements them enables
    // the buttons after calling this method and must then call copyCommandsToMenu again, because
    // the copy below has already been made.
    sbtIncluir->setEnabled(false);
    sbtAlterar->setEnabled(false);
    sbtExcluir->setEnabled(false);
    sbtProcurar->setEnabled(records && !editing);
    sbtVerificar->setEnabled(active && !editing);
    sbtConfirmar->setEnabled(editing);
    sbtCancelar->setEnabled(editing);
    // Off while editing, so that the navigator cannot move away from a row with pending changes.
    dbnPadrao->setEnabled(records && !editing);
    copyCommandsToMenu();
}

// Reads the buttons, so it has to run after their state is set. The entries for printing and
// closing are not included: a screen that disables those buttons has to disable mnuListagem or
// mnuFechar itself.
void TfrmPadraoGrid::copyCommandsToMenu()
{
    mnuIncluir->setEnabled(sbtIncluir->isEnabled());
    mnuAlterar->setEnabled(sbtAlterar->isEnabled());
    mnuExcluir->setEnabled(sbtExcluir->isEnabled());
    mnuProcurar->setEnabled(sbtProcurar->isEnabled());
    mnuVerificar->setEnabled(sbtVerificar->isEnabled());
    mnuConfirmar->setEnabled(sbtConfirmar->isEnabled());
    mnuCancelar->setEnabled(sbtCancelar->isEnabled());
}

// Empty defaults give the command table something to point at; a derived screen overrides the
// commands it offers.
void TfrmPadraoGrid::sbtIncluirClick(QObject*) {}
void TfrmPadraoGrid::sbtAlterarClick(QObject*) {}
void TfrmPadraoGrid::sbtExcluirClick(QObject*) {}
void TfrmPadraoGrid::sbtVerificarClick(QObject*) {}
void TfrmPadraoGrid::sbtConfirmarClick(QObject*) {}
void TfrmPadraoGrid::sbtCancelarClick(QObject*) {}
void TfrmPadraoGrid::sbtImprimirClick(QObject*) {}

// Without a data set nothing happens. The button is enabled only for an open data set with rows
// and no edit in progress, which leaves the search free to move the current row.
void TfrmPadraoGrid::sbtProcurarClick(QObject*)
{
    if (core::ClientDataSet* ds = dtsPadrao->dataSet())
        Procura(*ds);
}

void TfrmPadraoGrid::sbtAjudaClick(QObject*)
{
    // A screen without a code is named by its window title in the message.
    const QString code = codTela().isEmpty() ? windowTitle() : codTela();
    showMessage(MsgKind::Information, QStringLiteral("Não há ajuda disponível para a tela %1.").arg(code),
                MsgButtons::Ok);
}

void TfrmPadraoGrid::sbtFecharClick(QObject*)
{
    // This is a request: TForm::closeEvent may refuse, hide, minimize or free the screen. Freeing
    // waits until control is back in the event loop, so this handler still finishes on a live
    // object.
    Close();
}

} // namespace qrv::fw
