// The component layout of the filter dialog: boxes, radios, lookup buttons, date edits, queries,
// the candidate data set, the data sources and the messages. Behaviour is in frm_filtro_teste.cpp.
#include "frm_filtro_teste.h"

#include "core/client_data_set.h"
#include "core/column_widths.h"
#include "core/data_source.h"
#include "framework/connection/adoib_query.h"
#include "framework/dialogs/btn_pesquisa.h"
#include "framework/services/messages.h"
#include "framework/widgets/caption_fit.h"
#include "framework/widgets/date_edit_plus.h"
#include "framework/widgets/glyphs.h"
#include "framework/widgets/radio_button.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>

using qrv::core::ClientDataSet;
using qrv::core::DataSource;
using qrv::core::FieldType;
namespace width = qrv::core::width;
using qrv::fw::TADOIBQuery;
using qrv::fw::TBtnPesquisa;
using qrv::fw::TDateEditPlus;
using qrv::fw::TRadioButton;

namespace {

// With left edges at 4 and 187, a box of this width spans 4 to 183 or 187 to 366, which leaves 4
// pixels between the two columns.
constexpr int kBoxWidth = 179;
// The upper row starts at 6 and ends at 76, one pixel above the lower row's top at 77.
constexpr int kBoxHeight = 70;
// Sum of the lower row's top, 77, the box height, 70, and a margin of 4 below. Changing the box
// height or the rows' positions means changing this too.
constexpr int kClientHeight = 151;

// Boxes stand at fixed positions in the parent, without a Qt layout, so a new or larger box needs
// its neighbours' coordinates checked. The parent owns the box.
QGroupBox* criteriaBox(QWidget* parent, const char* name, const QString& caption, int left, int top)
{
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(left, top, kBoxWidth, kBoxHeight);
    // The caption's bold face carries to the box's contents, as the screen was drawn.
    QFont font = qrv::fw::classicFont(box->font());
    font.setBold(true);
    box->setFont(font);
    return box;
}

// The box must be the parent: Qt makes sibling radio buttons exclude each other, so the "all" and
// "list" buttons of one criterion form a pair without touching those of the other boxes.
TRadioButton* radio(QGroupBox* box, const char* name, const QString& text, int left, int top)
{
    auto* r = new TRadioButton(box, QLatin1String(name), text);
    // From left 6 the radio ends at 66, short of the lookup button at 74. A longer text does not
    // widen it; fitCaptions shrinks the font instead.
    r->setGeometry(left, top, 60, 17);
    return r;
}

// The radio and the data source are stored in the button or changed here, so both must exist
// before the call. The criterion's name serves twice: as the button's EmptyError and, in lower
// case, in the radio's tooltip.
TBtnPesquisa* lookupButton(QGroupBox* box, const char* name, TRadioButton* associate, DataSource* source,
                           const QString& what)
{
    auto* b = new TBtnPesquisa(box, QLatin1String(name));
    b->place(74, 40);
    b->setToolTip(QStringLiteral("Pesquisar"));
    b->setAssociate(associate);
    // The shortcut is told on the radio, not on the button: for "Candidato" the tooltip reads
    // "Ctrl+Enter: pesquisar candidato".
    associate->setToolTip(QStringLiteral("Ctrl+Enter: pesquisar %1").arg(what.toLower()));
    b->DataSource = source;
    b->EmptyError = what;
    b->setDisabledGlyph(qrv::fw::glyphs::disabled(qrv::fw::glyphs::search()));
    // Starts disabled to match the start state, where buildLayout selects the all-button of each
    // pair without running a handler.
    b->setEnabled(false);
    return b;
}

TDateEditPlus* dateEdit(QGroupBox* box, const char* name, int left, int top)
{
    auto* d = new TDateEditPlus(box, QLatin1String(name));
    // At left 50 the edit ends at 171, inside the box's width of 179.
    d->setGeometry(left, top, 121, 21);
    d->setValidDateColor(Qt::blue);
    // The list starts with Sunday, and its order decides which name a day gets.
    d->setNomeSemana({QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
                      QStringLiteral("Quarta"), QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                      QStringLiteral("Sábado")});
    d->setSaveTime(false);
    return d;
}

QLabel* label(QGroupBox* box, const char* name, const QString& text, int left, int top)
{
    auto* l = new QLabel(text, box);
    l->setObjectName(QLatin1String(name));
    l->move(left, top);
    // No layout sizes the label, so it takes its text's size here. fitCaptions repeats this when
    // it has changed the font.
    l->adjustSize();
    return l;
}

// A reference table read for a lookup: code and name, ordered by code, the same text for both
// database dialects.
TADOIBQuery* referenceQuery(QObject* owner, const char* name, const QString& table, const QString& codeField,
                            int codeSize, int codeDisplayWidth, const QString& nameField, int nameSize)
{
    auto* q = new TADOIBQuery(owner, QLatin1String(name));
    // The code field fills both %1 places: for the tests this gives SELECT CDTESTE, NMTESTE FROM
    // TESTESELEC ORDER BY CDTESTE. The names go into the text as they are, so pass fixed
    // identifiers only.
    q->SQL = QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %1").arg(codeField, nameField, table);
    q->SQL_IB = q->SQL;
    q->addField(codeField, FieldType::String, codeSize, QStringLiteral("Código"), codeDisplayWidth);
    q->addField(nameField, FieldType::String, nameSize, QStringLiteral("Nome"));
    return q;
}

} // namespace

// Needs the base dialog's parts already created: grbFiltroPadrao, msgPadrao and the buttons named
// in the tab chain. The order inside matters too: data sources before lookup buttons, controls
// before the tab chain, and fonts fitted before the dialog takes its size.
void TfrmFiltroTeste::buildLayout()
{
    setObjectName(QStringLiteral("frmFiltroTeste"));
    setCaption(QStringLiteral("Filtro de Avaliação/Teste"));
    setCodTela(QStringLiteral("QRV00301"));

    // Non-visual components first: the lookup buttons refer to the data sources.
    qryCandidato = referenceQuery(this, "qryCandidato", QStringLiteral("CANDIDATO"), QStringLiteral("CDCAND"),
                                  12, 12, QStringLiteral("NMCANDI"), 40);
    qryTeste = referenceQuery(this, "qryTeste", QStringLiteral("TESTESELEC"), QStringLiteral("CDTESTE"), 3, 0,
                              QStringLiteral("NMTESTE"), 20);
    qrySituacao = referenceQuery(this, "qrySituacao", QStringLiteral("SITUCAND"),
                                 QStringLiteral("CDSITUCAND"), 2, 0, QStringLiteral("NMSITUCAND"), 20);

    // Carries the same code and name fields as qryCandidato, so dtsCandidato can stand over either
    // one and the lookup still finds CDCAND and NMCANDI.
    cdsAuxFiltro = new ClientDataSet(this, QStringLiteral("cdsAuxFiltro"));
    {
        auto& mark = cdsAuxFiltro->addField(QStringLiteral("IDMARCADO"), FieldType::String, 1);
        mark.displayWidth = 1;
        // The lookup marks the chosen rows itself; the server's mark column is not offered.
        mark.visible = false;
        auto& code = cdsAuxFiltro->addField(QStringLiteral("CDCAND"), FieldType::String, width::CDCAND);
        code.displayLabel = QStringLiteral("Código");
        code.displayWidth = 12;
        cdsAuxFiltro->addField(QStringLiteral("NMCANDI"), FieldType::String, width::NMCANDI).displayLabel =
            QStringLiteral("Nome");
    }

    // Starts over the plain query. The other two sources have a single query each.
    dtsCandidato = new DataSource(this, QStringLiteral("dtsCandidato"));
    dtsCandidato->setDataSet(&qryCandidato->Query());
    dtsTeste = new DataSource(this, QStringLiteral("dtsTeste"));
    dtsTeste->setDataSet(&qryTeste->Query());
    dtsSituacao = new DataSource(this, QStringLiteral("dtsSituacao"));
    dtsSituacao->setDataSet(&qrySituacao->Query());

    // The four criteria boxes, in tab order; creation order is Qt's tab order.
    QWidget* frame = grbFiltroPadrao;

    grbCandidato = criteriaBox(frame, "grbCandidato", QStringLiteral("Candidato"), 4, 6);
    rbtTCandidato = radio(grbCandidato, "rbtTCandidato", QStringLiteral("Todos"), 6, 19);
    rbtCandidato = radio(grbCandidato, "rbtCandidato", QStringLiteral("Lista"), 6, 43);
    btnCandidato =
        lookupButton(grbCandidato, "btnCandidato", rbtCandidato, dtsCandidato, QStringLiteral("Candidato"));

    grbTeste = criteriaBox(frame, "grbTeste", QStringLiteral("Teste"), 187, 6);
    rbtTTeste = radio(grbTeste, "rbtTTeste", QStringLiteral("Todos"), 6, 19);
    rbtTeste = radio(grbTeste, "rbtTeste", QStringLiteral("Lista"), 6, 43);
    btnTeste = lookupButton(grbTeste, "btnTeste", rbtTeste, dtsTeste, QStringLiteral("Teste"));

    grbPeriodo = criteriaBox(frame, "grbPeriodo", QStringLiteral("Período"), 4, 77);
    lblPer_De = label(grbPeriodo, "lblPer_De", QStringLiteral("de"), 6, 19);
    depIni = dateEdit(grbPeriodo, "depIni", 50, 16);
    lblPer_ate = label(grbPeriodo, "lblPer_ate", QStringLiteral("até"), 6, 43);
    depFim = dateEdit(grbPeriodo, "depFim", 50, 40);

    grbSituacao = criteriaBox(frame, "grbSituacao", QStringLiteral("Situação"), 187, 77);
    rbtTSituacao = radio(grbSituacao, "rbtTSituacao", QStringLiteral("Todas"), 6, 16);
    rbtSituacao = radio(grbSituacao, "rbtSituacao", QStringLiteral("Lista"), 6, 43);
    btnSituacao =
        lookupButton(grbSituacao, "btnSituacao", rbtSituacao, dtsSituacao, QStringLiteral("Situação"));

    // Reading order, then the dialog's buttons (created first, by the base dialog).
    const QWidget* const chain[] = {
        rbtTCandidato, rbtCandidato, btnCandidato, rbtTTeste,  rbtTeste,   btnTeste,  depIni,      depFim,
        rbtTSituacao,  rbtSituacao,  btnSituacao,  btfSaveOpc, btfLoadOpc, btfOpcoes, sbtConfirma, sbtFechar};
    // Each call puts one control straight after the one before it, so the pairs must run from the
    // front of the chain. A control added to the dialog needs its place in this list.
    for (size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(chain[i - 1]), const_cast<QWidget*>(chain[i]));

    // The all-buttons are selected at start; set before the handlers are bound, so nothing runs.
    rbtTCandidato->QRadioButton::setChecked(true);
    // The qualified name selects Qt's own setChecked, even where TRadioButton declares one of its
    // own.
    rbtTTeste->QRadioButton::setChecked(true);
    rbtTSituacao->QRadioButton::setChecked(true);

    // Runs once all boxes, radios and labels exist, because it measures their fonts, texts and
    // final positions.
    fitCaptions();

    // The criteria area is 151 high: the lower boxes end at 147.
    frame->setMinimumHeight(qMax(frame->minimumHeight(), kClientHeight));
    // Comes after the minimum height is set, so that the dialog's size takes it into account.
    adjustSize();

    fillMessages();
}

// Where the classic font is missing, the boxes' fonts shrink until every caption shows whole: box
// titles, the radios' texts beside their indicators and the date labels before their boxes.
void TfrmFiltroTeste::fitCaptions()
{
    // First collects each caption with its font and the width it has, then lets shrinkToFit work
    // on the boxes. Only the boxes are passed for shrinking; radios and labels follow through the
    // font they inherit.
    QList<qrv::fw::Caption> captions;
    for (QGroupBox* box : {grbCandidato, grbTeste, grbPeriodo, grbSituacao}) {
        // Sixteen pixels are kept back from the title, so a box of 179 offers it 163.
        captions.append({box->font(), box->title(), box->width() - 16});
        for (QRadioButton* r : box->findChildren<QRadioButton*>()) {
            const QStyle* st = r->style();
            const int indicator = st->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, r) +
                                  st->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, r);
            // The text gets what the indicator, the style's spacing and 2 spare pixels leave. With
            // an indicator of 13 and a spacing of 6, a radio of 60 leaves 39.
            captions.append({r->font(), r->text(), r->width() - indicator - 2});
        }
    }
    // The room ends 2 pixels before the date edit: 50 - 6 - 2 gives 42 for each label.
    captions.append({lblPer_De->font(), lblPer_De->text(), depIni->x() - lblPer_De->x() - 2});
    captions.append({lblPer_ate->font(), lblPer_ate->text(), depFim->x() - lblPer_ate->x() - 2});
    // In the loop shrinkToFit stands on the left of the || so that it runs for each box; the other
    // way round, the first change would skip the remaining boxes. Each box is given the whole
    // list, not just its own captions, so all four are judged by the same texts.
    bool changed = false;
    for (QGroupBox* box : {grbCandidato, grbTeste, grbPeriodo, grbSituacao})
        changed = qrv::fw::shrinkToFit(box, captions) || changed;
    // The labels still have the size of the old font, as nothing lays them out again.
    if (changed) {
        lblPer_De->adjustSize();
        lblPer_ate->adjustSize();
    }
}

void TfrmFiltroTeste::fillMessages()
{
    // Each line is a key, a bar and the text. The keys are how code refers to a message, so a text
    // may be reworded freely but a key must change together with its uses.
    const QStringList lines = {
        QStringLiteral("Per_Inv|A data final deve ser posterior à inicial."),
        QStringLiteral("Cand_Inf|Candidato deve ser informado."),
        QStringLiteral("Teste_Inf|Teste deve ser informado."),
        QStringLiteral("Situ_Inf|Situação deve ser informada."),
        QStringLiteral("Test|Teste"),
        QStringLiteral("Cand|Candidato"),
        QStringLiteral("Situ|Situação"),
        QStringLiteral("bu_situ|buscando situações"),
        QStringLiteral("DtIni_Inf|A data inicial deve ser informada."),
        QStringLiteral("DtFim_Inf|A data final deve ser informada."),
    };
    msgPadrao->setLines(lines);
}
