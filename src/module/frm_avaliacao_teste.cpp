// Test results: defaults of a new result, the key filter of the code columns, the checks, the
// lookups, the cell drawing, sending each store and delete at once and the clean-up after a
// candidate's last test result.
#include "frm_avaliacao.h"
#include "row_editing.h"
#include "unsent_changes.h"

#include "avaliacao_service.h"
#include "cli_qrv00300.h"
#include "cli_qrv00301.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/field.h"
#include "framework/connection/adoib_query.h"
#include "framework/services.h"
#include "framework/services/status_outcome.h"
#include "framework/widgets/button_flat.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/grid_column.h"

#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFocusRect>

using qrv::core::ClientDataSet;
using qrv::core::DataSetState;
using qrv::core::Field;
namespace fw = qrv::fw;
namespace service = qrv::module::service;
namespace unsent = qrv::module::unsent;
using qrv::module::editing::changedInEdit;
using qrv::module::editing::startEditing;

namespace {

const QString kCdTeste = QStringLiteral("CDTESTE");
const QString kCdSitu = QStringLiteral("CDSITUCAND");
const QString kDtTeste = QStringLiteral("DTTESTCAND");
const QString kCdOperador = QStringLiteral("CDOPERADOR");

bool isCodeColumn(const Field* field)
{
    return field && (field->fieldName() == kCdTeste || field->fieldName() == kCdSitu);
}

bool passesInCodeColumn(QChar key)
{
    return key == QChar(8) || key == QChar(13) || (key >= QLatin1Char('0') && key <= QLatin1Char('9'));
}

// The code brought to its width; written only when that changes it, so that an untouched edit
// stays untouched.
void adjustWidth(Field& code, int width)
{
    const QString adjusted = fw::Ajusta(code.asString(), width);
    if (adjusted != code.asString())
        code.setAsString(adjusted);
}

// Runs f on every way out of the scope; a failing clean-up never replaces the error on its way out.
template <class F> class Finally {
public:
    explicit Finally(F f) : m_f(std::move(f)) {}
    ~Finally()
    {
        try {
            m_f();
        } catch (...) {
        }
    }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

private:
    F m_f;
};

} // namespace

// ---------------------------------------------------------------- a new test result

void TfrmAvaliacao::cdsTesteNewRecord(ClientDataSet& /*dataSet*/)
{
    cdsTesteCDOPERADOR->setAsString(fw::Operador());
}

void TfrmAvaliacao::cdsTesteAfterInsert(ClientDataSet& /*dataSet*/)
{
    cdsTesteCDTESTE->readOnly = false;
}

// ---------------------------------------------------------------- keys and columns

void TfrmAvaliacao::dbgTesteKeyPress(fw::DBGrid& sender, QChar& key)
{
    if (isCodeColumn(sender.selectedField()) && !passesInCodeColumn(key))
        key = QChar();
}

void TfrmAvaliacao::dbgTesteColExit(fw::DBGrid& sender)
{
    const Field* field = sender.selectedField();
    if (!field)
        return;
    const QString& name = field->fieldName();
    if (name == kCdTeste)
        Vd_CdTeste(false);
    else if (name == kDtTeste)
        Vd_DtTeste(false);
    else if (name == kCdSitu)
        Vd_CdSitu();
}

// ---------------------------------------------------------------- store

void TfrmAvaliacao::cdsTesteBeforePost(ClientDataSet& /*dataSet*/)
{
    cdsTesteCDEMPRESA->setAsString(Cli_QRV00301::stCdEmpresa);
    cdsTesteCDCAND->setAsString(cdsCandidatoCDCAND->asString());
    Vd_CdTeste(true);
    Vd_DtTeste(true);
    Vd_NtTeste();
    Vd_CdSitu();
}

void TfrmAvaliacao::Vd_CdTeste(bool required)
{
    try {
        if (fw::EmptyString(cdsTesteCDTESTE->asString())) {
            if (required)
                fw::MensErro(msgPadrao->Msg(QStringLiteral("cod_inf")));
            return;
        }
        if (cdsTeste->isEditing())
            adjustWidth(*cdsTesteCDTESTE, 3);
        qryVdCodigo->Close();
        qryVdCodigo->ParamByName(QStringLiteral("P_CDTESTE")).setAsString(cdsTesteCDTESTE->asString());
        qryVdCodigo->Open();
        if (qryVdCodigo->IsEmpty())
            fw::MensErro(msgPadrao->Msg(QStringLiteral("cod_inx")));
        if (changedInEdit(*cdsTeste, *cdsTesteCDTESTE))
            cdsTesteNMTESTE->setAsString(qryVdCodigo->FieldByName(QStringLiteral("NMTESTE")).asString());
    } catch (...) {
        unsent::focusAfterFailure(*dbgTeste, kCdTeste);
        throw;
    }
}

void TfrmAvaliacao::Vd_DtTeste(bool required)
{
    try {
        if (cdsTesteDTTESTCAND->isNull()) {
            if (required)
                fw::MensErro(msgPadrao->Msg(QStringLiteral("DtTeste_Inf")));
            return;
        }
        // Asked whenever the date is filled, even while browsing; judged only when it is new.
        service::GetVdDtTeste(*netAvaliacao, Cli_QRV00301::stCdEmpresa, cdsCandidatoCDCAND->asString(),
                              cdsTesteCDTESTE->asString(), cdsTesteDTTESTCAND->asString(), *cdsVdDtTeste);
        if (changedInEdit(*cdsTeste, *cdsTesteDTTESTCAND) && !cdsVdDtTeste->isEmpty())
            fw::MensErro(msgPadrao->Msg(QStringLiteral("dat_test_cad")));
    } catch (...) {
        unsent::focusAfterFailure(*dbgTeste, kDtTeste);
        throw;
    }
}

void TfrmAvaliacao::Vd_NtTeste()
{
    try {
        if (cdsTesteNRNTTESTCAND->asString().trimmed().isEmpty())
            fw::MensErro(msgPadrao->Msg(QStringLiteral("NtTeste_Inf")));
    } catch (...) {
        unsent::focusAfterFailure(*dbgTeste, QStringLiteral("NRNTTESTCAND"));
        throw;
    }
}

void TfrmAvaliacao::Vd_CdSitu()
{
    try {
        if (cdsTesteCDSITUCAND->asString().trimmed().isEmpty())
            return; // the situation is optional
        if (!changedInEdit(*cdsTeste, *cdsTesteCDSITUCAND))
            return;
        adjustWidth(*cdsTesteCDSITUCAND, 2);
        qryVdCdSitu->Close();
        qryVdCdSitu->ParamByName(QStringLiteral("P_CDSITUCAND")).setAsString(cdsTesteCDSITUCAND->asString());
        qryVdCdSitu->Open();
        if (qryVdCdSitu->IsEmpty())
            fw::MensErro(msgPadrao->Msg(QStringLiteral("situ_inx")));
        cdsTesteCDSITUCAND->setAsString(qryVdCdSitu->FieldByName(kCdSitu).asString());
        cdsTesteNMSITUCAND->setAsString(qryVdCdSitu->FieldByName(QStringLiteral("NMSITUCAND")).asString());
    } catch (...) {
        unsent::focusAfterFailure(*dbgTeste, kCdSitu);
        throw;
    }
}

void TfrmAvaliacao::cdsTesteAfterPost(ClientDataSet& dataSet)
{
    // A refused store stays in the set as an unsent change (drawn as such) and goes out with the
    // next change set; the refresh does not run, so nothing typed is replaced.
    const fw::StatusOutcome outcome(QStringLiteral("Teste gravado."),
                                    QStringLiteral("Não foi possível gravar o teste."));
    fw::BusyScope busy;
    service::SetTestCand(*netAvaliacao, dataSet);
    const int row = dataSet.recNo();
    sbtVerificar->click();
    dataSet.setRecNo(row);
}

void TfrmAvaliacao::cdsTesteAfterDelete(ClientDataSet& dataSet)
{
    const fw::StatusOutcome outcome(QStringLiteral("Teste excluído."),
                                    QStringLiteral("Não foi possível excluir o teste."));
    fw::BusyScope busy;
    service::SetTestCand(*netAvaliacao, dataSet);
    if (!dataSet.isEmpty())
        return;
    // The candidate's last test result is gone: so are its evaluations and its situation. Each
    // step is its own call; a failure leaves the steps before it done.
    const QString cdCand = cdsCandidatoCDCAND->asString();
    service::SetDelAval(*netAvaliacao, Cli_QRV00301::stCdEmpresa, cdCand);
    service::SetSituCand(*netAvaliacao, cdCand, Cli_QRV00301::stCdEmpresa, QString());
    Cli_QRV00300::Indice = cdsCandidato->recNo();
    reloadCandidatesAt(Cli_QRV00300::Indice);
    qrySituacao->Close();
}

// ---------------------------------------------------------------- operator

void TfrmAvaliacao::cdsTesteCDOPERADORGetText(Field& /*sender*/, QString& text, bool /*displayText*/)
{
    text = cdsTesteNMOPERADOR->asString();
}

// ---------------------------------------------------------------- lookups

void TfrmAvaliacao::dbgTesteEditButtonClick(fw::DBGrid& sender)
{
    const Field* field = sender.selectedField();
    if (!field)
        return;
    if (field->fieldName() == kCdTeste) {
        qryPesqTest->Close();
        qryPesqTest->Open();
        if (fw::Pesquisar_Plus(*dtsPesqTest, msgPadrao->Msg(QStringLiteral("Teste")), false, true)) {
            startEditing(*cdsTeste);
            cdsTesteCDTESTE->setAsString(qryPesqTestCDTESTE->asString());
            cdsTesteNMTESTE->setAsString(qryPesqTestNMTESTE->asString());
        }
    } else if (field->fieldName() == kCdSitu) {
        // Picked or not, the list is closed and a situation chosen on the evaluation page and not
        // yet sent is dropped.
        Finally after([this] {
            Cli_QRV00300::boTestMod = false;
            qrySituacao->Close();
        });
        qrySituacao->Close();
        qrySituacao->Open();
        if (fw::Pesquisar_Plus(*dtsSituacao, msgPadrao->Msg(QStringLiteral("Situ")), false, true)) {
            startEditing(*cdsTeste);
            cdsTesteCDSITUCAND->setAsString(qrySituacaoCDSITUCAND->asString());
            cdsTesteNMSITUCAND->setAsString(qrySituacaoNMSITUCAND->asString());
        }
    }
}

// ---------------------------------------------------------------- drawing

void TfrmAvaliacao::dbgTesteDrawColumnCell(fw::DBGrid& sender, QPainter& canvas, const QRect& rect,
                                           int dataCol, fw::GridColumn& column, fw::GridDrawState state)
{
    QString text = column.field() ? column.field()->displayText() : QString();
    if (cdsTeste->isEmpty()) {
        // The grid's own text, as it writes a cell.
        sender.drawCellText(canvas, rect.adjusted(2, 0, -2, 0), column.alignment() | Qt::AlignVCenter, text);
        return;
    }
    canvas.fillRect(rect, sender.palette().color(QPalette::Active, QPalette::ToolTipBase));
    if (state.selected) {
        canvas.fillRect(rect, sender.palette().color(QPalette::Highlight));
        canvas.setPen(Qt::white);
    }
    if (dataCol == fw::IndiceCol(sender, kCdSitu)) {
        if (cdsTeste->state() == DataSetState::Browse && sender.editorMode() && state.selected &&
            !state.focused)
            text = cdsTesteCDSITUCAND->displayText();
        else if (!cdsTesteCDSITUCAND->asString().isEmpty())
            text = cdsTesteNMSITUCAND->displayText();
        else
            text.clear();
    }
    if (dataCol == fw::IndiceCol(sender, kCdOperador) && cdsTeste->state() == DataSetState::Insert) {
        // A row never stored has no name yet: its operator's code stands in.
        const QString name = cdsTesteNMOPERADOR->asString();
        text = name.isEmpty() ? cdsTesteCDOPERADOR->asString() : name;
    }
    unsent::markIfUnsent(sender, canvas, rect, dataCol, state);
    sender.drawCellText(canvas, rect.adjusted(1, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    if (state.focused) {
        QStyleOptionFocusRect focus;
        focus.initFrom(&sender);
        focus.rect = rect;
        focus.backgroundColor = sender.palette().color(QPalette::Highlight);
        sender.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &canvas, &sender);
    }
}
