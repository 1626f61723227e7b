// The component layout of the evaluation screen: what it adds to the base grid screen and what it
// changes there, and the binding of every handler to its component.
#include "frm_avaliacao.h"

#include "core/column_widths.h"
#include "framework/connection/adoib_query.h"
#include "framework/connection/net_connection.h"
#include "framework/dialogs/btn_pesquisa.h"
#include "framework/services/guard.h"
#include "framework/services/messages.h"
#include "framework/widgets/button_flat.h"
#include "framework/widgets/caption_fit.h"
#include "framework/widgets/db_edit.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/db_rich_edit.h"
#include "framework/widgets/db_text.h"
#include "framework/widgets/glyphs.h"
#include "framework/widgets/page_control.h"
#include "framework/widgets/tab_sheet.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/field.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>

using qrv::core::ClientDataSet;
using qrv::core::DataSource;
using qrv::core::Field;
using qrv::core::FieldType;
namespace width = qrv::core::width;
using qrv::fw::classicFont;
using qrv::fw::DBGrid;
using qrv::fw::GridColumn;
using qrv::fw::GridOption;
using qrv::fw::GridOptions;
using qrv::fw::TButtonFlat;
using qrv::fw::TTabSheet;

namespace {

// Builds the evaluation screen once, from the constructor: data sets and queries first, then the
// toolbar, menus and three pages, and last the handlers and the steps that need finished widgets.
// A page reaches its rows through a DataSource. The test grid and its comment box, for example,
// both hang on dtsTeste and so on the same record of cdsTeste. Positions and widths are written in
// 96-dpi pixels and go through px(), and the small helpers below keep names, fonts and margins
// alike on the pages.
const QString kDateMask = QStringLiteral("!99/99/0099;1; ");

// Sizes are given in pixels at 96 dpi. Qt already scales logical pixels by the device pixel ratio;
// a logical DPI other than 96 (a desktop set to larger fonts without scaling) scales them here.
int px(int pixels)
{
    // Without a primary screen, or with a reported dpi of zero, the factor is 1 and sizes stay as
    // written. At 120 dpi a 21-pixel button gives 21 * 1.25 = 26.25, rounded to 26.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return qRound(pixels * (dpi > 0 ? dpi / 96.0 : 1.0));
}

// Callers keep the address of the returned field in a member, so such a pointer is good only as
// long as the data set holds that field. The label matters even for a hidden field:
// historyFieldTitle falls back to it when the grid has no column for the field, and to the raw
// field name when the label is empty.
Field& addField(ClientDataSet& ds, const char* name, FieldType type, int size, const QString& label = {},
                bool visible = true, int displayWidth = 0, const QString& editMask = {})
{
    Field& f = ds.addField(QString::fromLatin1(name), type, size);
    f.displayLabel = label;
    f.visible = visible;
    f.displayWidth = displayWidth;
    f.editMask = editMask;
    return f;
}

// The frame comes without a layout. A child put in it is sized only if fill() gives the frame one
// or the caller places the child itself, as the situation bar does.
QFrame* frame(QWidget* parent, const char* name)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    return f;
}

// A panel holding a scroll box holding a grid, filling its space.
QVBoxLayout* fill(QWidget* w, int margin = 0)
{
    // The margin is taken as already scaled, so callers pass px(2) or px(6); scaling it again here
    // would enlarge it twice. Call this once per widget, because Qt does not install a second
    // layout on a widget that already has one.
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(0);
    return l;
}

// Options every grid of the screen shares; the detail grids also edit in place.
GridOptions gridOptions(bool editing)
{
    GridOptions o = GridOption::Titles | GridOption::ColumnResize | GridOption::ColLines |
                    GridOption::RowLines | GridOption::Tabs | GridOption::AlwaysShowSelection |
                    GridOption::ConfirmDelete | GridOption::CancelOnExit;
    if (editing)
        o |= GridOption::Editing;
    return o;
}

// The width is given in 96-dpi pixels and scaled here, so callers must not pass px() values. The
// title is used beyond the grid: fitCaptions measures it, and for the two detail grids the history
// dialog shows it as the field's name.
GridColumn& column(DBGrid& grid, const char* field, const QString& title, int width)
{
    return grid.addColumn(QString::fromLatin1(field), title, px(width));
}

QColor infoTipColor()
{
    // Taken from the application palette when a page is built, so the detail grids follow the
    // desktop's tooltip colour instead of a fixed one.
    return QApplication::palette().color(QPalette::Active, QPalette::ToolTipBase);
}

// A group box with a bold caption whose contents keep the normal font.
QGroupBox* commentBox(QWidget* parent, const char* name, const QString& caption, const QFont& normal)
{
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    QFont bold = normal;
    bold.setBold(true);
    box->setFont(bold);
    // The fixed height keeps the comment box from growing with the window; the extra height goes
    // to the grid above it, which has the stretch.
    box->setFixedHeight(px(112));
    return box;
}

qrv::fw::DBRichEdit* commentEdit(QGroupBox* box, const char* name, DataSource* source, const char* field,
                                 int maxLength, const QFont& normal)
{
    auto* edit = new qrv::fw::DBRichEdit(box, QString::fromLatin1(name));
    QFont plain = normal;
    plain.setBold(false); // explicitly, or the box's bold caption font would be inherited
    edit->setFont(plain);
    edit->setDataSource(source);
    edit->setDataField(QString::fromLatin1(field));
    // This limit is separate from the field's size, which buildDataSets takes from the width
    // constants. A change to one does not reach the other.
    edit->setMaxLength(maxLength);
    auto* l = fill(box, px(6));
    // Replaces the even margin just set by fill(): only 2 pixels at the top, where the box's
    // caption already takes room, and 6 on the other sides.
    l->setContentsMargins(px(6), px(2), px(6), px(6));
    l->addWidget(edit);
    return edit;
}

} // namespace

// Gives the class's other code the same scaling, since px() is local to the unnamed namespace
// here.
int TfrmAvaliacao::scaled(int pixels)
{
    return px(pixels);
}

TfrmAvaliacao::TfrmAvaliacao(QWidget* parent) : qrv::fw::TfrmPadraoGrid(parent)
{
    setObjectName(QStringLiteral("frmAvaliacao"));
    setCaption(QStringLiteral("Avaliação/Teste"));
    setCodTela(QStringLiteral("QRV00300"));
    // The layout's fixed positions and column widths are made for the classic 8-point screen font.
    setFont(classicFont(font()));
    // The form's client area of a 739 x 458 window (its frame takes the rest; see placeWindow).
    resize(px(739 - 8), px(458 - 27));

    netAvaliacao = new qrv::fw::TNetConnection(this, QStringLiteral("netAvaliacao"));
    netAvaliacao->ServerName = QStringLiteral("QRV00300.rdmAvaliacao");
    netAvaliacao->Host = QStringLiteral("127.0.0.1"); // replaced before every connect
    netAvaliacao->ThrowException = false;

    // The order carries dependencies. The pages bind to the data sources made by buildDataSets and
    // buildQueries, so those run first. bindHandlers dereferences the grids, the filter button and
    // btnSituacao, so it runs after the toolbar, the menus and all three pages.
    buildDataSets();
    buildQueries();
    buildToolbar();
    buildMenus();
    buildCandidatePage();
    buildTestPage();
    buildEvaluationPage();
    buildMessages();
    bindHandlers();
    // Must come before buildHistory. This creates mnuExportar and the candidate grid's context
    // menu; buildHistory then finds that menu by its object name and appends its entry. The other
    // way round, the menu would be made while mnuExportar is not yet set.
    buildListExtras();
    buildHistory();
    // Measures finished titles and positions, so it has to follow the pages; a column added after
    // this point would not be fitted.
    fitCaptions();
    nameForScreenReaders();
    // Puts the focus inside the screen from the start, which the shortcuts scoped to the screen
    // and its children need in order to fire.
    dbgPadrao->setFocus();
}

void TfrmAvaliacao::nameForScreenReaders()
{
    // A grid by its page, a text box by its frame's caption; the toolbar's glyphs name themselves
    // by their hints.
    const auto pageName = [](const qrv::fw::TTabSheet* page) {
        // Drops the mnemonic mark, so that a caption such as "&Teste" would be announced as
        // "Teste".
        return page->caption().remove(QLatin1Char('&'));
    };
    dbgPadrao->setAccessibleName(pageName(tshPadrao));
    dbgTeste->setAccessibleName(pageName(tshTeste));
    dbgAvaliacao->setAccessibleName(pageName(tshAvaliacao));
    dbrTestComent->setAccessibleName(gbrTestComent->title());
    dbrAvalComent->setAccessibleName(grbAvalComent->title());
    dbeSituCand->setAccessibleName(lblSituacao->text());
    btnSituacao->setAccessibleName(QStringLiteral("Pesquisar situação"));
}

// Where the classic font is missing, the screen's fonts shrink until every column title and the
// situation caption show whole in the widths the layout gives them.
void TfrmAvaliacao::fitCaptions()
{
    QList<qrv::fw::Caption> captions = qrv::fw::titleCaptions(*dbgPadrao);
    captions += qrv::fw::titleCaptions(*dbgTeste);
    captions += qrv::fw::titleCaptions(*dbgAvaliacao);
    // The caption's room is the gap up to the search button less one pixel: at 96 dpi, 62 - 6 - 1
    // = 55. Moving either control in buildEvaluationPage changes it without an edit here.
    captions.append({lblSituacao->font(), lblSituacao->text(), btnSituacao->x() - lblSituacao->x() - 1});
    // No layout manages the situation bar, so after a font change the label has to be given its
    // new size by hand.
    if (qrv::fw::shrinkToFit(this, captions))
        lblSituacao->adjustSize();
}

// Nothing is deleted by hand: the components are created with the screen or one of its widgets as
// their parent.
TfrmAvaliacao::~TfrmAvaliacao() = default;

// Describes the fields of each packet and ties the data sets to their sources; no data set is
// opened here. A field's visible flag and the grid columns are set separately: NMTESTE is marked
// invisible here, yet buildTestPage adds a column for it by name.
void TfrmAvaliacao::buildDataSets()
{
    const FieldType S = FieldType::String;
    const FieldType D = FieldType::DateTime;

    cdsCandidato = new ClientDataSet(this, QStringLiteral("cdsCandidato"));
    cdsCandidatoDTAVALCAND =
        &addField(*cdsCandidato, "DTAVALCAND", D, 0, QStringLiteral("Última Avaliação"), false);
    cdsCandidatoCDCAND =
        &addField(*cdsCandidato, "CDCAND", S, width::CDCAND, QStringLiteral("Código"), true, 12);
    cdsCandidatoNMCANDI = &addField(*cdsCandidato, "NMCANDI", S, width::NMCANDI, QStringLiteral("Nome"));
    cdsCandidatoNMSITUCAND =
        &addField(*cdsCandidato, "NMSITUCAND", S, width::NMSITUCAND, QStringLiteral("Situação"));
    cdsCandidatoDSGRAUQUACAN = &addField(*cdsCandidato, "DSGRAUQUACAN", S, width::DSGRAUQUACAN,
                                         QStringLiteral("Qualificação"), false);

    cdsTeste = new ClientDataSet(this, QStringLiteral("cdsTeste"));
    cdsTesteCDEMPRESA = &addField(*cdsTeste, "CDEMPRESA", S, width::CDEMPRESA, {}, false);
    cdsTesteCDCAND = &addField(*cdsTeste, "CDCAND", S, width::CDCAND, {}, false, 12);
    cdsTesteCDTESTE = &addField(*cdsTeste, "CDTESTE", S, width::CDTESTE, QStringLiteral("Código"));
    cdsTesteNMTESTE = &addField(*cdsTeste, "NMTESTE", S, width::NMTESTE, QStringLiteral("Descrição"), false);
    cdsTesteDTTESTCAND =
        &addField(*cdsTeste, "DTTESTCAND", D, 0, QStringLiteral("Data"), true, 10, kDateMask);
    cdsTesteNRNTTESTCAND =
        &addField(*cdsTeste, "NRNTTESTCAND", S, width::NRNTTESTCAND, QStringLiteral("Nota"), false);
    cdsTesteDSOBTESTCAND =
        &addField(*cdsTeste, "DSOBTESTCAND", S, width::DSOBTESTCAND, QStringLiteral("Observação"), false);
    cdsTesteCDSITUCAND = &addField(*cdsTeste, "CDSITUCAND", S, width::CDSITUCAND, QStringLiteral("Situação"));
    // Holds the name belonging to the code in CDSITUCAND. The export writes this name in the
    // situation column, and an empty text when the code is empty.
    cdsTesteNMSITUCAND = &addField(*cdsTeste, "NMSITUCAND", S, width::NMSITUCAND, {}, false);
    cdsTesteCDOPERADOR = &addField(*cdsTeste, "CDOPERADOR", S, width::CDOPERADOR, QStringLiteral("Operador"));
    cdsTesteDSGRAUQUALIFIC = &addField(*cdsTeste, "DSGRAUQUALIFIC", S, width::DSGRAUQUALIFIC,
                                       QStringLiteral("Qualificação"), false);
    cdsTesteNMOPERADOR =
        &addField(*cdsTeste, "NMOPERADOR", S, width::NMOPERADOR, QStringLiteral("Operador"), false);

    cdsAvaliacao = new ClientDataSet(this, QStringLiteral("cdsAvaliacao"));
    cdsAvaliacaoDTAVALCAND =
        &addField(*cdsAvaliacao, "DTAVALCAND", D, 0, QStringLiteral("Data"), true, 0, kDateMask);
    cdsAvaliacaoDSOBSAVACAND = &addField(*cdsAvaliacao, "DSOBSAVACAND", S, width::DSOBSAVACAND, {}, false);
    cdsAvaliacaoDSGRAUQUACAN =
        &addField(*cdsAvaliacao, "DSGRAUQUACAN", S, width::DSGRAUQUACAN, QStringLiteral("Qualificação"));
    cdsAvaliacaoCDCAND = &addField(*cdsAvaliacao, "CDCAND", S, width::CDCAND, {}, false, 12);
    cdsAvaliacaoCDEMPRESA = &addField(*cdsAvaliacao, "CDEMPRESA", S, width::CDEMPRESA, {}, false);

    // The situation packet's candidate code is 10 wide, unlike every other packet's 12.
    cdsSituCand = new ClientDataSet(this, QStringLiteral("cdsSituCand"));
    cdsSituCandCDEMPRESA = &addField(*cdsSituCand, "CDEMPRESA", S, width::CDEMPRESA);
    cdsSituCandCDCAND = &addField(*cdsSituCand, "CDCAND", S, 10, {}, true, 12);
    cdsSituCandCDSITUCAND = &addField(*cdsSituCand, "CDSITUCAND", S, width::CDSITUCAND);
    cdsSituCandNMSITUCAND = &addField(*cdsSituCand, "NMSITUCAND", S, width::NMSITUCAND);

    // This data set and the next carry a single date and get no DataSource here, which keeps them
    // apart from the lists shown in the grids.
    cdsVdDtTeste = new ClientDataSet(this, QStringLiteral("cdsVdDtTeste"));
    cdsVdDtTesteDTTESTCAND = &addField(*cdsVdDtTeste, "DTTESTCAND", D, 0);
    cdsVdDtAval = new ClientDataSet(this, QStringLiteral("cdsVdDtAval"));
    cdsVdDtAvalDTAVALCAND = &addField(*cdsVdDtAval, "DTAVALCAND", D, 0);

    // The base screen's own source is pointed at the candidate list, while the three below are
    // created here. The row count uses it too when the candidate page is in view.
    dtsPadrao->setDataSet(cdsCandidato);
    dtsTeste = new DataSource(this, QStringLiteral("dtsTeste"));
    dtsTeste->setDataSet(cdsTeste);
    dtsAvaliacao = new DataSource(this, QStringLiteral("dtsAvaliacao"));
    dtsAvaliacao->setDataSet(cdsAvaliacao);
    dtsSituCand = new DataSource(this, QStringLiteral("dtsSituCand"));
    dtsSituCand->setDataSet(cdsSituCand);
}

// Prepares two kinds of lookup without opening them. qrySituacao and qryPesqTest list a whole
// table in code order and get a data source for display; qryVdCodigo and qryVdCdSitu fetch the row
// of one code given as a parameter and need none.
void TfrmAvaliacao::buildQueries()
{
    using qrv::fw::TADOIBQuery;
    const FieldType S = FieldType::String;
    const QString codigo = QStringLiteral("Código");
    const QString nome = QStringLiteral("Nome");

    qrySituacao = new TADOIBQuery(this, QStringLiteral("qrySituacao"));
    qrySituacao->SQL = QStringLiteral("SELECT CDSITUCAND, NMSITUCAND FROM SITUCAND ORDER BY CDSITUCAND");
    // Has to follow the assignment of SQL, or it would take over the text as it was before.
    qrySituacao->SQL_IB = qrySituacao->SQL;
    qrySituacaoCDSITUCAND = &qrySituacao->addField(QStringLiteral("CDSITUCAND"), S, 2, codigo);
    qrySituacaoNMSITUCAND = &qrySituacao->addField(QStringLiteral("NMSITUCAND"), S, 20, nome);
    dtsSituacao = new DataSource(this, QStringLiteral("dtsSituacao"));
    // The source points into the query object, so the query must outlive it. buildEvaluationPage
    // hands this source to btnSituacao, which is why the queries are built before the pages.
    dtsSituacao->setDataSet(&qrySituacao->Query());

    qryPesqTest = new TADOIBQuery(this, QStringLiteral("qryPesqTest"));
    qryPesqTest->SQL = QStringLiteral("SELECT CDTESTE, NMTESTE FROM TESTESELEC ORDER BY CDTESTE");
    qryPesqTest->SQL_IB = qryPesqTest->SQL;
    qryPesqTestCDTESTE = &qryPesqTest->addField(QStringLiteral("CDTESTE"), S, 3, codigo);
    qryPesqTestNMTESTE = &qryPesqTest->addField(QStringLiteral("NMTESTE"), S, 20, nome);
    dtsPesqTest = new DataSource(this, QStringLiteral("dtsPesqTest"));
    dtsPesqTest->setDataSet(&qryPesqTest->Query());

    // Only the SQL text: the query runs it on either database.
    qryVdCodigo = new TADOIBQuery(this, QStringLiteral("qryVdCodigo"));
    qryVdCodigo->SQL = QStringLiteral("SELECT CDTESTE, NMTESTE FROM TESTESELEC WHERE CDTESTE = :P_CDTESTE");
    qryVdCodigoCDTESTE = &qryVdCodigo->addField(QStringLiteral("CDTESTE"), S, 3);
    qryVdCodigoNMTESTE = &qryVdCodigo->addField(QStringLiteral("NMTESTE"), S, 20);

    qryVdCdSitu = new TADOIBQuery(this, QStringLiteral("qryVdCdSitu"));
    // A code that is not in the table gives an empty result, not an SQL error, so the caller has
    // to look at whether a row came back.
    qryVdCdSitu->SQL =
        QStringLiteral("SELECT CDSITUCAND, NMSITUCAND FROM SITUCAND WHERE CDSITUCAND = :P_CDSITUCAND");
    qryVdCdSitu->SQL_IB = qryVdCdSitu->SQL;
    qryVdCdSituCDSITUCAND = &qryVdCdSitu->addField(QStringLiteral("CDSITUCAND"), S, 2);
    qryVdCdSituNMSITUCAND = &qryVdCdSitu->addField(QStringLiteral("NMSITUCAND"), S, 20);
}

void TfrmAvaliacao::buildToolbar()
{
    const int top = px(4);
    TButtonFlat* const commands[] = {sbtIncluir,   sbtAlterar,   sbtExcluir, sbtProcurar,
                                     sbtVerificar, sbtConfirmar, sbtCancelar};
    // The position is kept in unscaled pixels and scaled only when a button is placed, so rounding
    // does not add up. The seven buttons start at 1, 26, 51 and so on to 151. At 120 dpi the last
    // lands on 188.75, rounded to 189, where adding rounded steps of 31 would end at 187.
    int left = 1;
    for (TButtonFlat* b : commands) {
        b->place(px(left), top, px(21), px(21));
        left += 25;
    }

    sbtFiltrar = new TButtonFlat(panMenu, QStringLiteral("sbtFiltrar"));
    sbtFiltrar->setToolTip(QStringLiteral("Filtrar"));
    const QPixmap glyph = qrv::fw::glyphs::filter();
    sbtFiltrar->setGlyph(glyph);
    sbtFiltrar->setDisabledGlyph(qrv::fw::glyphs::disabled(glyph));
    // The last button of the row ends at 151 + 21 = 172, so 181 leaves a gap of 9 pixels that sets
    // the filter apart. An eighth button in the row would start at 176 and overlap it.
    sbtFiltrar->place(px(181), top, px(21), px(21));
    sbtFiltrar->show();

    // The screen prints nothing.
    sbtImprimir->place(px(217), top, px(21), px(21));
    sbtImprimir->setEnabled(false);
    sbtAjuda->place(px(253), top, px(21), px(21));
    sbtFechar->place(px(289), top, px(21), px(21));
}

void TfrmAvaliacao::buildMenus()
{
    auto pageEntry = [this](const char* name, const QString& text) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        // Clicking a checkable action flips its own mark, even when it was already checked, and no
        // QActionGroup ties the three entries together. Showing exactly one mark therefore takes
        // code that sets all three.
        a->setCheckable(true);
        return a;
    };
    mnuCandidato = pageEntry("mnuCandidato", QStringLiteral("&Candidato"));
    mnuCandidato->setChecked(true);
    mnuTeste = pageEntry("mnuTeste", QStringLiteral("&Teste"));
    mnuAvaliacao = pageEntry("mnuAvaliacao", QStringLiteral("&Avaliação"));
    N2 = new QAction(this);
    N2->setObjectName(QStringLiteral("N2"));
    N2->setSeparator(true);

    // Yields null when the menu is still empty, and insertActions with a null position appends.
    // Otherwise the three page entries and the separator go in front of the base screen's entries,
    // in the order listed.
    QAction* firstBase = mnuOperacao->actions().value(0);
    mnuOperacao->insertActions(firstBase, {mnuCandidato, mnuTeste, mnuAvaliacao, N2});
    mnuListagem->setEnabled(false);
    mnuConfigImpressora->setEnabled(false);

    N1 = mnuManutencao->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    mnuFiltrar = mnuManutencao->addAction(QStringLiteral("&Filtrar"));
    mnuFiltrar->setObjectName(QStringLiteral("mnuFiltrar"));
    mnuFiltrar->setToolTip(QStringLiteral("Filtrar"));
    mnuFiltrar->setStatusTip(QStringLiteral("Filtrar"));
    mnuFiltrar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    // The menu is a popup: the shortcut must also live on the screen, and only while the focus is
    // inside it, so that another window's Ctrl+L is not taken.
    mnuFiltrar->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(mnuFiltrar);
}

// Makes an action that belongs to the screen itself, so its shortcut works whether or not a menu
// also shows it. Qt ignores the shortcut of a disabled action, which is why buildHistory enables
// its entry again as soon as the menu closes. The click function runs long after this call, so it
// may read the member that receives the returned action.
QAction* TfrmAvaliacao::addScreenAction(const QString& text, const QString& name, const QKeySequence& key,
                                        std::function<void()> click)
{
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    // The guard wrapper plays the same part as guard() in bindHandlers: an exception from the
    // click must not leave a Qt slot.
    connect(action, &QAction::triggered, this, qrv::fw::guarded(std::move(click)));
    return action;
}

// The page and its grid already exist in the base screen and are only set up here. The list is for
// looking and choosing: it has no in-place editing and is read-only as well.
void TfrmAvaliacao::buildCandidatePage()
{
    tshPadrao->setCaption(QStringLiteral("Candidato"));
    dbgPadrao->setOptions(gridOptions(false));
    dbgPadrao->setReadOnly(true);
    column(*dbgPadrao, "CDCAND", QStringLiteral("Código"), 68);
    // The type-ahead set up in buildListExtras searches by this field name.
    column(*dbgPadrao, "NMCANDI", QStringLiteral("Nome"), 192);
    column(*dbgPadrao, "DTAVALCAND", QStringLiteral("Última Avaliação"), 85);
    column(*dbgPadrao, "NMSITUCAND", QStringLiteral("Situação"), 110);
    column(*dbgPadrao, "DSGRAUQUACAN", QStringLiteral("Qualificação"), 240);
    dbtNome->setDataField(QStringLiteral("NMCANDI"));
    pgcPadrao->setMinimumSize(px(200), px(120));
}

void TfrmAvaliacao::buildTestPage()
{
    const QFont normal = font();
    tshTeste = new TTabSheet(pgcPadrao, QStringLiteral("tshTeste"), QStringLiteral("Teste"));
    auto* page = fill(tshTeste);

    panDbgTeste = frame(tshTeste, "panDbgTeste");
    panDbgTeste->setFrameShape(QFrame::Panel);
    panDbgTeste->setFrameShadow(QFrame::Sunken);
    panDbgTeste->setLineWidth(1);
    scbResultado = frame(panDbgTeste, "scbResultado");
    fill(panDbgTeste, px(2))->addWidget(scbResultado);
    dbgTeste = new DBGrid(scbResultado, QStringLiteral("dbgTeste"));
    fill(scbResultado)->addWidget(dbgTeste);
    dbgTeste->setDataSource(dtsTeste);
    dbgTeste->setOptions(gridOptions(true));
    dbgTeste->setBackgroundColor(infoTipColor());
    dbgTeste->setTitleFont(classicFont(dbgTeste->font()));

    // This column and the situation column both carry an ellipsis button, and both report to
    // dbgTesteEditButtonClick, which receives only the grid and so has to find out which column
    // was meant.
    GridColumn& code = column(*dbgTeste, "CDTESTE", QStringLiteral("Código"), 39);
    code.setReadOnly(true);
    code.setButtonStyle(GridColumn::ButtonStyle::Ellipsis);
    column(*dbgTeste, "NMTESTE", QStringLiteral("Descrição"), 106).setReadOnly(true);
    // The mask is set on the column as well as on the field in buildDataSets, from the same
    // constant, so the two cannot drift apart.
    column(*dbgTeste, "DTTESTCAND", QStringLiteral("Data"), 65).setEditMask(kDateMask);
    // The score is a text field. The export looks this column up by field name to write it as a
    // number.
    column(*dbgTeste, "NRNTTESTCAND", QStringLiteral("Nota"), 72);
    column(*dbgTeste, "CDSITUCAND", QStringLiteral("Situação"), 93)
        .setButtonStyle(GridColumn::ButtonStyle::Ellipsis);
    column(*dbgTeste, "DSGRAUQUALIFIC", QStringLiteral("Qualificação"), 167);
    column(*dbgTeste, "CDOPERADOR", QStringLiteral("Operador"), 149).setReadOnly(true);
    // Stretch 1 against none for the comment box: the grid panel takes all height the box leaves
    // free.
    page->addWidget(panDbgTeste, 1);

    gbrTestComent = commentBox(tshTeste, "gbrTestComent", QStringLiteral("Observação"), normal);
    dbrTestComent = commentEdit(gbrTestComent, "dbrTestComent", dtsTeste, "DSOBTESTCAND", 500, normal);
    page->addWidget(gbrTestComent);
}

void TfrmAvaliacao::buildEvaluationPage()
{
    const QFont normal = font();
    tshAvaliacao = new TTabSheet(pgcPadrao, QStringLiteral("tshAvaliacao"), QStringLiteral("Avaliação"));
    auto* page = fill(tshAvaliacao);

    panAvaliacao = frame(tshAvaliacao, "panAvaliacao");
    sbcAvaliacao = frame(panAvaliacao, "sbcAvaliacao");
    fill(panAvaliacao)->addWidget(sbcAvaliacao);
    dbgAvaliacao = new DBGrid(sbcAvaliacao, QStringLiteral("dbgAvaliacao"));
    fill(sbcAvaliacao)->addWidget(dbgAvaliacao);
    dbgAvaliacao->setDataSource(dtsAvaliacao);
    dbgAvaliacao->setOptions(gridOptions(true));
    dbgAvaliacao->setBackgroundColor(infoTipColor());
    column(*dbgAvaliacao, "DTAVALCAND", QStringLiteral("Data"), 70).setEditMask(kDateMask);
    column(*dbgAvaliacao, "DSGRAUQUACAN", QStringLiteral("Qualificação"), 627);
    page->addWidget(panAvaliacao, 1);

    // The situation bar places its controls itself.
    panSitu = frame(tshAvaliacao, "panSitu");
    panSitu->setFrameShape(QFrame::NoFrame);
    // The 39-pixel bar centres its 21-pixel controls: (39 - 21) / 2 = 9, the y given to the button
    // and the edit.
    panSitu->setFixedHeight(px(39));
    lblSituacao = new QLabel(QStringLiteral("Situação"), panSitu);
    lblSituacao->setObjectName(QStringLiteral("lblSituacao"));
    QFont bold = normal;
    bold.setBold(true);
    lblSituacao->setFont(bold);
    lblSituacao->move(px(6), px(12));
    lblSituacao->adjustSize();

    dbeSituCand = new qrv::fw::DBEdit(panSitu, QStringLiteral("dbeSituCand"));
    dbeSituCand->setDataSource(dtsSituCand);
    dbeSituCand->setDataField(QStringLiteral("NMSITUCAND"));
    // The name cannot be typed here; a situation is picked with the search button beside the edit.
    dbeSituCand->setReadOnly(true);
    dbeSituCand->setEnabled(false);
    dbeSituCand->setColor(QApplication::palette().color(QPalette::Active, QPalette::Button));
    {
        // Disabled, yet it is there to be read: the normal text colour, not the greyed one.
        QPalette pal = dbeSituCand->palette();
        pal.setColor(QPalette::Disabled, QPalette::Text, pal.color(QPalette::Active, QPalette::Text));
        dbeSituCand->setPalette(pal);
    }
    // In a row at 96 dpi: the label starts at 6, the button spans 62 to 83, and the edit follows
    // after 6 more pixels at 89.
    dbeSituCand->setGeometry(px(89), px(9), px(145), px(21));

    btnSituacao = new qrv::fw::TBtnPesquisa(panSitu, QStringLiteral("btnSituacao"));
    btnSituacao->setToolTip(QStringLiteral("Pesquisar"));
    btnSituacao->place(px(62), px(9), px(21), px(21));
    btnSituacao->setAssociate(dbeSituCand);
    // The button offers the whole situation table, while the edit it is associated with shows
    // cdsSituCand. Two different data sets meet here, and the OnBeforePesq and OnAfterPesq
    // handlers are the hooks around the search.
    btnSituacao->DataSource = dtsSituacao;
    btnSituacao->EmptyError = QStringLiteral("Situação");
    page->addWidget(panSitu);

    grbAvalComent = commentBox(tshAvaliacao, "grbAvalComent", QStringLiteral("Comentários"), normal);
    dbrAvalComent = commentEdit(grbAvalComent, "dbrAvalComent", dtsAvaliacao, "DSOBSAVACAND", 100, normal);
    page->addWidget(grbAvalComent);
}

void TfrmAvaliacao::buildMessages()
{
    // Each entry is a key, a bar and the text shown. Wording can change freely, but a changed key
    // would no longer match code that asks for the message by it.
    msgPadrao->setLines({
        QStringLiteral("cod_inf|Código deve ser informado."),
        QStringLiteral("cod_inx|Código não cadastrado."),
        QStringLiteral("DtTeste_Inf|A data do teste deve ser informada."),
        QStringLiteral("NtTeste_Inf|A nota do teste deve ser informada."),
        QStringLiteral("DtAval_Inf|A data da avaliação deve ser informada."),
        QStringLiteral("Teste|Teste"),
        QStringLiteral("dat_test_cad|Teste já cadastrado para esta data."),
        QStringLiteral("dat_aval_cad|Data de avaliação já cadastrada."),
        QStringLiteral("Dt_Inv|Data inválida."),
        QStringLiteral("situ_inx|Situação não cadastrada."),
        QStringLiteral("Situ|Situação"),
        QStringLiteral("Reg_Filho|Não é possível alterar a data de avaliação para este registro, pois outras "
                       "tabelas fazem referência a ele."),
    });
}

void TfrmAvaliacao::bindHandlers()
{
    using qrv::fw::guard;

    netAvaliacao->BeforeConnect = [this](qrv::fw::TNetConnection& s) { netAvaliacaoBeforeConnect(s); };
    bindRefusalHints();

    // Menu entries run inside the guard: no exception crosses Qt's event loop.
    auto onTrigger = [this](QAction* a, void (TfrmAvaliacao::*handler)(QObject*)) {
        // The action and the handler are captured by value because the signal fires long after
        // this helper has returned. The handler gets the action itself as its sender.
        connect(a, &QAction::triggered, this, [this, a, handler] { guard([&] { (this->*handler)(a); }); });
    };
    onTrigger(mnuCandidato, &TfrmAvaliacao::mnuCandidatoClick);
    onTrigger(mnuTeste, &TfrmAvaliacao::mnuTesteClick);
    onTrigger(mnuAvaliacao, &TfrmAvaliacao::mnuAvaliacaoClick);
    onTrigger(mnuFiltrar, &TfrmAvaliacao::mnuFiltrarClick);
    sbtFiltrar->OnClick = [this](QObject* s) { sbtFiltrarClick(s); };
    pgcPadrao->OnChange = [this](QObject* s) { pgcPadraoChange(s); };

    cdsCandidato->BeforeScroll = [this](ClientDataSet& ds) { cdsCandidatoBeforeScroll(ds); };
    cdsCandidato->AfterScroll = [this](ClientDataSet& ds) { cdsCandidatoAfterScroll(ds); };
    // A list loaded again (a filter, a refresh) shows every candidate's details as they are now.
    cdsCandidato->AfterClose = [this](ClientDataSet&) {
        // Details fetched ahead under the old list could otherwise appear for a candidate of the
        // new one.
        m_detailPrefetch.drop();
        m_lastRecNo = 0; // the first candidate of the new list is no step
    };
    dtsTeste->OnStateChange = [this](DataSource& s) { dtsTesteStateChange(&s); };
    dtsAvaliacao->OnStateChange = [this](DataSource& s) { dtsAvaliacaoStateChange(&s); };

    cdsTeste->OnNewRecord = [this](ClientDataSet& ds) { cdsTesteNewRecord(ds); };
    cdsTeste->AfterInsert = [this](ClientDataSet& ds) { cdsTesteAfterInsert(ds); };
    cdsTeste->BeforePost = [this](ClientDataSet& ds) { cdsTesteBeforePost(ds); };
    cdsTeste->AfterPost = [this](ClientDataSet& ds) { cdsTesteAfterPost(ds); };
    cdsTeste->AfterDelete = [this](ClientDataSet& ds) { cdsTesteAfterDelete(ds); };
    // The field is passed along, so one method serves the date typed in a test and the one typed
    // in an evaluation, and both follow the same rules.
    cdsTesteDTTESTCAND->OnSetText = [this](Field& f, const QString& t) { typedDateSetText(f, t); };
    // The text goes by reference, so the handler can change what is displayed without assigning
    // the field.
    cdsTesteCDOPERADOR->OnGetText = [this](Field& f, QString& t, bool d) {
        cdsTesteCDOPERADORGetText(f, t, d);
    };
    dbgTeste->OnKeyPress = [this](DBGrid& g, QChar& k) { dbgTesteKeyPress(g, k); };
    dbgTeste->OnColExit = [this](DBGrid& g) { dbgTesteColExit(g); };
    dbgTeste->OnEditButtonClick = [this](DBGrid& g) { dbgTesteEditButtonClick(g); };
    dbgTeste->setDefaultDrawing(false); // the handler writes every cell's text itself
    dbgTeste->OnDrawColumnCell = [this](DBGrid& g, QPainter& p, const QRect& r, int c, GridColumn& col,
                                        qrv::fw::GridDrawState st) {
        dbgTesteDrawColumnCell(g, p, r, c, col, st);
    };

    cdsAvaliacao->BeforePost = [this](ClientDataSet& ds) { cdsAvaliacaoBeforePost(ds); };
    cdsAvaliacao->AfterPost = [this](ClientDataSet& ds) { cdsAvaliacaoAfterPost(ds); };
    cdsAvaliacao->AfterDelete = [this](ClientDataSet& ds) { cdsAvaliacaoAfterDelete(ds); };
    cdsAvaliacaoDTAVALCAND->OnSetText = [this](Field& f, const QString& t) { typedDateSetText(f, t); };
    dbgAvaliacao->OnColExit = [this](DBGrid& g) { dbgAvaliacaoColExit(g); };
    dbgAvaliacao->OnDrawColumnCell = [this](DBGrid& g, QPainter& p, const QRect& r, int c, GridColumn& col,
                                            qrv::fw::GridDrawState st) {
        dbgAvaliacaoDrawColumnCell(g, p, r, c, col, st);
    };
    // proceed goes by reference, which lets the handler call the search off before it starts.
    btnSituacao->OnBeforePesq = [this](QObject* s, bool& proceed) { btnSituacaoBeforePesq(s, proceed); };
    btnSituacao->OnAfterPesq = [this](QObject* s) { btnSituacaoAfterPesq(s); };
}
