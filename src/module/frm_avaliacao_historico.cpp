// The evaluation screen's way to the candidate's change history: the entry "Histórico do
// candidato" in the candidate grid's context menu and Ctrl+H anywhere on the screen.
#include "frm_avaliacao.h"

#include "avaliacao_service.h"
#include "cli_qrv00301.h"
#include "frm_historico.h"

#include "framework/connection/adoib_query.h"
#include "framework/connection/net_connection.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/grid_column.h"

#include "core/client_data_set.h"
#include "core/field.h"

#include <QAction>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMenu>

using qrv::core::ClientDataSet;
namespace service = qrv::module::service;

void TfrmAvaliacao::buildHistory()
{
    mnuHistorico =
        addScreenAction(QStringLiteral("&Histórico do candidato"), QStringLiteral("mnuHistorico"),
                        QKeySequence(Qt::CTRL | Qt::Key_H), [this] { mnuHistoricoClick(mnuHistorico); });

    QMenu* menu = candidateContextMenu();
    menu->addAction(mnuHistorico);
    // The entry shows whether it would act now; its shortcut stays live and checks for itself.
    connect(menu, &QMenu::aboutToShow, this, [this] { mnuHistorico->setEnabled(historyAvailable()); });
    connect(menu, &QMenu::aboutToHide, this, [this] { mnuHistorico->setEnabled(true); });
}

bool TfrmAvaliacao::historyAvailable() const
{
    return cdsCandidato->active() && !cdsCandidato->isEmpty() && !cdsTeste->isEditing() &&
           !cdsAvaliacao->isEditing();
}

void TfrmAvaliacao::mnuHistoricoClick(QObject* /*sender*/)
{
    if (!historyAvailable())
        return;
    const QString code = cdsCandidatoCDCAND->asString();
    ClientDataSet history;
    service::GetHistorico(*netAvaliacao, Cli_QRV00301::stCdEmpresa, code, history);
    TfrmHistorico dialog(
        this, [this](const QString& table, const QString& field) { return historyFieldTitle(table, field); });
    dialog.setCodeNames(historyCodeNames());
    dialog.setHistory(QStringLiteral("%1 - %2").arg(code, cdsCandidatoNMCANDI->asString()), history);
    dialog.ShowModal();
}

std::function<QString(const QString&, const QString&)> TfrmAvaliacao::historyCodeNames() const
{
    // Read afresh on each opening, as the lookups read them; the screen's own queries keep their
    // rows (the situation query's current row is a pending choice).
    using Names = QHash<QString, QString>;
    const auto read = [](const QString& sql) {
        qrv::fw::TADOIBQuery query;
        query.SQL = sql;
        query.SQL_IB = sql;
        query.Open();
        Names names;
        ClientDataSet& rows = query.Query();
        for (int r = 1; r <= rows.recordCount(); ++r)
            names.insert(rows.valueAt(r, 0).toString(), rows.valueAt(r, 1).toString());
        return names;
    };
    const Names tests = read(QStringLiteral("SELECT CDTESTE, NMTESTE FROM TESTESELEC"));
    const Names situations = read(QStringLiteral("SELECT CDSITUCAND, NMSITUCAND FROM SITUCAND"));
    return [tests, situations](const QString& field, const QString& code) {
        return (field == QLatin1String("CDTESTE") ? tests : situations).value(code);
    };
}

QString TfrmAvaliacao::historyFieldTitle(const QString& table, const QString& field) const
{
    // The grid column's title first, then the comment box's caption, then the field's label.
    const auto fromGrid = [&field](const qrv::fw::DBGrid& grid, const ClientDataSet& ds) {
        const int column = grid.columnIndexOfField(field);
        if (column >= 0)
            return grid.column(column).title();
        const qrv::core::Field* f = ds.findField(field);
        return f && !f->displayLabel.isEmpty() ? f->displayLabel : QString();
    };
    QString title;
    if (table == QLatin1String("TESTCAND")) {
        title =
            field == QLatin1String("DSOBTESTCAND") ? gbrTestComent->title() : fromGrid(*dbgTeste, *cdsTeste);
    } else if (table == QLatin1String("AVALCAND")) {
        title = field == QLatin1String("DSOBSAVACAND") ? grbAvalComent->title()
                                                       : fromGrid(*dbgAvaliacao, *cdsAvaliacao);
    } else if (table == QLatin1String("SITUACAOCAND") && field == QLatin1String("CDSITUCAND")) {
        title = lblSituacao->text();
    }
    return title.isEmpty() ? field : title;
}
