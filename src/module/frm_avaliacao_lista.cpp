// TfrmAvaliacao: what the screen adds to its lists besides the commands - each grid's context menu
// with the export, Ctrl+E, the row count in the bottom bar, sorting the candidate list by its titles
// and type-ahead on the candidates' names.
#include "frm_avaliacao.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/field.h"
#include "framework/dialogs/list_export.h"
#include "framework/widgets/db_count_label.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/grid_title_sort.h"
#include "framework/widgets/grid_type_ahead.h"
#include "framework/widgets/page_control.h"
#include "framework/widgets/tab_sheet.h"

#include <QAction>
#include <QBoxLayout>
#include <QFrame>
#include <QMenu>

using namespace qrv;
using fw::DBGrid;
using fw::TTabSheet;

namespace {

// Opens a grid's context menu where the mouse (or the menu key) asked for it.
void bindContextMenu(DBGrid& grid, QMenu* menu)
{
    grid.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&grid, &QWidget::customContextMenuRequested, menu,
                     [&grid, menu](const QPoint& pos) { menu->popup(grid.viewport()->mapToGlobal(pos)); });
}

QMenu* listMenu(DBGrid& grid, const QString& name, QAction* exportEntry)
{
    auto* menu = new QMenu(&grid);
    menu->setObjectName(name);
    menu->addAction(exportEntry);
    return menu;
}

} // namespace

void TfrmAvaliacao::buildListExtras()
{
    mnuExportar =
        addScreenAction(QStringLiteral("&Exportar lista..."), QStringLiteral("mnuExportar"),
                        QKeySequence(Qt::CTRL | Qt::Key_E), [this] { mnuExportarClick(mnuExportar); });

    bindContextMenu(*dbgPadrao, candidateContextMenu());
    bindContextMenu(*dbgTeste, listMenu(*dbgTeste, QStringLiteral("mnuContextoTeste"), mnuExportar));
    bindContextMenu(*dbgAvaliacao,
                    listMenu(*dbgAvaliacao, QStringLiteral("mnuContextoAvaliacao"), mnuExportar));

    lblContagem = new fw::DBCountLabel(panNavigator, QStringLiteral("lblContagem"));
    if (auto* bar = qobject_cast<QBoxLayout*>(panNavigator->layout()))
        bar->insertWidget(1, lblContagem);
    showListCount();

    // Only the candidate list sorts; the detail lists keep the server's order.
    new fw::GridTitleSort(*dbgPadrao);
    new fw::GridTypeAhead(*dbgPadrao, QStringLiteral("NMCANDI"));
}

QMenu* TfrmAvaliacao::candidateContextMenu()
{
    if (auto* made =
            dbgPadrao->findChild<QMenu*>(QStringLiteral("mnuContextoCandidato"), Qt::FindDirectChildrenOnly))
        return made;
    return listMenu(*dbgPadrao, QStringLiteral("mnuContextoCandidato"), mnuExportar);
}

DBGrid* TfrmAvaliacao::gridInView() const
{
    TTabSheet* page = activePage();
    if (page == tshTeste)
        return dbgTeste;
    if (page == tshAvaliacao)
        return dbgAvaliacao;
    return dbgPadrao;
}

void TfrmAvaliacao::mnuExportarClick(QObject* /*sender*/)
{
    DBGrid* grid = gridInView();
    fw::ListExport exporter(*grid, this);
    if (grid == dbgPadrao) {
        exporter.setSuggestedName(QStringLiteral("Candidatos"));
    } else {
        // A detail list holds one candidate's rows: whose they are goes into the file and its name.
        const QString code = cdsCandidatoCDCAND->asString();
        const QString name = cdsCandidatoNMCANDI->asString();
        exporter.addLeadingColumn(QStringLiteral("Candidato"), code);
        exporter.addLeadingColumn(QStringLiteral("Nome do Candidato"), name);
        exporter.setSuggestedName(
            (grid == dbgTeste ? QStringLiteral("Testes ") : QStringLiteral("Avaliações ")) + code +
            QLatin1Char(' ') + name);
    }
    if (grid == dbgTeste) {
        // The score is typed text; where it reads as a number, a spreadsheet gets a number.
        exporter.setColumnKind(dbgTeste->columnIndexOfField(QStringLiteral("NRNTTESTCAND")),
                               fw::CellKind::Number);
        // The situation column shows the situation's name, as the grid draws it.
        const int situ = dbgTeste->columnIndexOfField(QStringLiteral("CDSITUCAND"));
        exporter.OnCellText = [this, situ](int column, QString& text) {
            if (column == situ)
                text =
                    cdsTesteCDSITUCAND->asString().isEmpty() ? QString() : cdsTesteNMSITUCAND->displayText();
        };
    }
    exporter.run();
}

void TfrmAvaliacao::showListCount()
{
    TTabSheet* page = activePage();
    if (page == tshTeste)
        lblContagem->setSource(dtsTeste, QStringLiteral("teste"), QStringLiteral("testes"));
    else if (page == tshAvaliacao)
        lblContagem->setSource(dtsAvaliacao, QStringLiteral("avaliação"), QStringLiteral("avaliações"));
    else
        lblContagem->setSource(dtsPadrao, QStringLiteral("candidato"), QStringLiteral("candidatos"));
}
