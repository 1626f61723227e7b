/*
 * Shows a candidate's recorded changes as lines of ready-made text and filters them in memory.
 * setHistory turns each row of the given data set into a Line, holding the cell texts and a folded
 * copy for searching, and showLines copies the matching lines into cdsHistorico, which the grid
 * reads through dtsHistorico. Typing in the filter box repeats only that last step. The callbacks
 * for names and titles are used while the lines are built, so they must be in place before
 * setHistory. The order of kColumns ties the fields, the grid columns and the cells together.
 */
#include "frm_historico.h"

#include "framework/services/guard.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/grid_column.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/field.h"
#include "core/packet.h"
#include "core/text_fold.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimeZone>
#include <QVBoxLayout>

using qrv::core::ClientDataSet;
using qrv::core::FieldType;

namespace {

// The shown lines' fields: name, width in characters, column title, column width in pixels.
struct Column {
    const char* name;
    int size;
    const char* title;
    int width;
};
// lineOf fills its cells in this same order, by position, so a column added, removed or moved here
// needs the same change there. The size is both the field's length and the point where lineOf cuts
// the text.
const Column kColumns[] = {
    {"DTAUDITORIA", 19, "Data/Hora", 118},
    {"CDOPERADOR", 12, "Operador", 70},
    {"NMOPERADOR", 50, "Nome", 120},
    {"DSREGISTRO", 40, "Registro", 150},
    {"DSOPERACAO", 10, "Operação", 68},
    {"NMCAMPO", 40, "Campo", 90},
    {"DSVALORANTIGO", 500, "Valor anterior", 140},
    {"DSVALORNOVO", 500, "Valor novo", 140},
};

// Pixels at 96 dpi in logical pixels, as the evaluation screen sizes its own columns.
int px(int pixels)
{
    // Without a screen, or with a dpi that is not positive, the factor is 1. At 120 dpi a width of
    // 118 becomes 147.5 and is rounded to 148.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return qRound(pixels * (dpi > 0 ? dpi / 96.0 : 1.0));
}

// Record numbers count from 1. A field the data set lacks gives an empty text, so the line still
// appears with that cell blank.
QString cellText(const ClientDataSet& ds, int recNo, const char* field)
{
    const qrv::core::Field* f = ds.findField(QString::fromLatin1(field));
    return f ? ds.valueAt(recNo, f->index()).toString() : QString();
}

// A missing field gives an invalid date, which callers test with isValid before formatting.
QDateTime cellDate(const ClientDataSet& ds, int recNo, const char* field)
{
    const qrv::core::Field* f = ds.findField(QString::fromLatin1(field));
    return f ? ds.valueAt(recNo, f->index()).toDateTime() : QDateTime();
}

// A kind other than these three is shown as it came, so it stays visible in the grid.
QString operationText(const QString& kind)
{
    if (kind == QLatin1String("I"))
        return QStringLiteral("Inclusão");
    if (kind == QLatin1String("U"))
        return QStringLiteral("Alteração");
    if (kind == QLatin1String("D"))
        return QStringLiteral("Exclusão");
    return kind;
}

} // namespace

// An empty fieldTitle is allowed: lineOf then shows the field's own name.
TfrmHistorico::TfrmHistorico(QWidget* parent, FieldTitle fieldTitle)
    : qrv::fw::TModalForm(parent), m_fieldTitle(std::move(fieldTitle))
{
    setObjectName(QStringLiteral("frmHistorico"));
    setCaption(QStringLiteral("Histórico do candidato"));
    if (parent)
        setFont(parent->font());
    resize(px(960), px(440));

    // All fields are strings, dates included, because the set holds the texts as displayed and not
    // the stored values.
    cdsHistorico = new ClientDataSet(this, QStringLiteral("cdsHistorico"));
    for (const Column& c : kColumns)
        cdsHistorico->addField(QString::fromLatin1(c.name), FieldType::String, c.size).displayLabel =
            QString::fromUtf8(c.title);
    // Opened without rows, so the grid has an open data set from the moment it is attached until
    // setHistory fills it.
    cdsHistorico->open();
    dtsHistorico = new qrv::core::DataSource(this, QStringLiteral("dtsHistorico"));
    dtsHistorico->setDataSet(cdsHistorico);

    lblCandidato = new QLabel(this);
    lblCandidato->setObjectName(QStringLiteral("lblCandidato"));
    // Copied after the parent's font has been taken over, so the bold label keeps the same face
    // and size.
    QFont bold = font();
    bold.setBold(true);
    lblCandidato->setFont(bold);

    auto* filterLabel = new QLabel(QStringLiteral("&Filtrar:"), this);
    edtFiltroHistorico = new QLineEdit(this);
    edtFiltroHistorico->setObjectName(QStringLiteral("edtFiltroHistorico"));
    edtFiltroHistorico->setClearButtonEnabled(true);
    // The buddy makes the label's Alt+F move the focus to the edit.
    filterLabel->setBuddy(edtFiltroHistorico);

    dbgHistorico = new qrv::fw::DBGrid(this, QStringLiteral("dbgHistorico"));
    dbgHistorico->setDataSource(dtsHistorico);
    dbgHistorico->setOptions(qrv::fw::GridOption::Titles | qrv::fw::GridOption::ColumnResize |
                             qrv::fw::GridOption::ColLines | qrv::fw::GridOption::RowLines |
                             qrv::fw::GridOption::AlwaysShowSelection | qrv::fw::GridOption::RowSelect);
    dbgHistorico->setReadOnly(true);
    dbgHistorico->setAccessibleName(QStringLiteral("Alterações registradas"));
    for (const Column& c : kColumns)
        dbgHistorico->addColumn(QString::fromLatin1(c.name), QString::fromUtf8(c.title), px(c.width));

    // Hidden until showLines finds that there is no row to show.
    lblSemHistorico = new QLabel(this);
    lblSemHistorico->setObjectName(QStringLiteral("lblSemHistorico"));
    lblSemHistorico->hide();

    btbHistorico = new QDialogButtonBox(QDialogButtonBox::Close, this);
    btbHistorico->setObjectName(QStringLiteral("btbHistorico"));
    // Esc closes too; no accelerator here, Alt+F is the filter box's.
    btbHistorico->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
    // Qt gives the standard Close button the reject role, so its click arrives as rejected.
    connect(btbHistorico, &QDialogButtonBox::rejected, this, [this] { Close(); });

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(edtFiltroHistorico, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblCandidato);
    layout->addLayout(filterRow);
    layout->addWidget(dbgHistorico, 1);
    layout->addWidget(lblSemHistorico);
    layout->addWidget(btbHistorico);

    connect(edtFiltroHistorico, &QLineEdit::textChanged, this,
            [this] { qrv::fw::guard([this] { edtFiltroHistoricoChange(); }); });
}

TfrmHistorico::~TfrmHistorico() = default;

// Falls back to the bare code when there is no callback or no known name, and an empty code stays
// empty without asking the callback.
QString TfrmHistorico::named(const QString& field, const QString& code) const
{
    const QString name = m_codeName && !code.isEmpty() ? m_codeName(field, code) : QString();
    return name.isEmpty() ? code : QStringLiteral("%1 (%2)").arg(name, code);
}

// Which record: the test and its date, the evaluation's date, or the situation.
QString TfrmHistorico::recordText(const QString& table, const QString& test, const QDateTime& date) const
{
    const QString day = date.isValid() ? date.date().toString(QStringLiteral("dd/MM/yyyy")) : QString();
    if (table == QLatin1String("TESTCAND")) {
        // The name is asked for first because named would return the bare code of an unknown test:
        // "Teste 002" tells more than "002".
        const QString which = m_codeName && !m_codeName(QStringLiteral("CDTESTE"), test).isEmpty()
                                  ? named(QStringLiteral("CDTESTE"), test)
                                  : QStringLiteral("Teste %1").arg(test);
        return day.isEmpty() ? which : QStringLiteral("%1 de %2").arg(which, day);
    }
    if (table == QLatin1String("AVALCAND"))
        return day.isEmpty() ? QStringLiteral("Avaliação") : QStringLiteral("Avaliação de %1").arg(day);
    if (table == QLatin1String("SITUACAOCAND"))
        return QStringLiteral("Situação");
    // A table not handled above is shown by its own name.
    return table;
}

// Replaces the earlier lines completely but keeps the filter text, which is applied at once to the
// new ones. The data set is read only during this call, as the lines hold copies of the texts.
void TfrmHistorico::setHistory(const QString& candidate, const ClientDataSet& history)
{
    lblCandidato->setText(candidate);
    m_lines.clear();
    m_lines.reserve(static_cast<std::size_t>(history.recordCount()));
    for (int r = 1; r <= history.recordCount(); ++r)
        m_lines.push_back(lineOf(history, r));
    edtFiltroHistorico->setEnabled(!m_lines.empty());
    // Works from m_lines, so it must come after they are built; the filter has no effect on it.
    fitColumnsToLines();
    showLines(edtFiltroHistorico->text());
    dbgHistorico->setFocus();
}

void TfrmHistorico::edtFiltroHistoricoChange()
{
    showLines(edtFiltroHistorico->text());
}

TfrmHistorico::Line TfrmHistorico::lineOf(const ClientDataSet& history, int recNo) const
{
    const QString table = cellText(history, recNo, "NMTABELA");
    const QString field = cellText(history, recNo, "NMCAMPO");
    // Stored in UTC, shown in the user's time.
    QDateTime when = cellDate(history, recNo, "DTAUDITORIA");
    // setTimeZone keeps the clock reading and only declares it to be UTC; the conversion happens
    // in toLocalTime. A stored 15:00 shows as 12:00 in a UTC-3 zone. DTREGISTRO below is not
    // converted, since only its day is shown and midnight would slip to the day before.
    when.setTimeZone(QTimeZone::utc());
    Line line;
    line.cells = {
        when.isValid() ? when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QString(),
        cellText(history, recNo, "CDOPERADOR"),
        cellText(history, recNo, "NMOPERADOR"),
        recordText(table, cellText(history, recNo, "CDTESTE"), cellDate(history, recNo, "DTREGISTRO")),
        operationText(cellText(history, recNo, "TPOPERACAO")),
        field.isEmpty() || !m_fieldTitle ? field : m_fieldTitle(table, field),
        valueText(field, cellText(history, recNo, "DSVALORANTIGO")),
        valueText(field, cellText(history, recNo, "DSVALORNOVO")),
    };
    // Cut before the folded text is built, so the filter matches only what the cells hold: of a
    // value of 600 characters the last 100 are neither shown nor found.
    for (qsizetype c = 0; c < line.cells.size(); ++c)
        line.cells[c].truncate(kColumns[c].size);
    // The tab keeps neighbouring cells apart, so typing "BC" does not match a cell ending in "B"
    // followed by one starting with "C".
    line.folded = qrv::core::foldText(line.cells.join(QLatin1Char('\t')));
    return line;
}

// Decides by the field's name alone: test and situation codes get their names, DT fields are read
// as dates, and the rest is plain text. In a DT field 2024-03-05 becomes 05/03/2024, while a text
// that does not parse in full goes on as plain text.
QString TfrmHistorico::valueText(const QString& field, const QString& stored) const
{
    // Dates are stored YYYY-MM-DD; a comment may hold line breaks, and a grid cell shows one line.
    if (field == QLatin1String("CDTESTE") || field == QLatin1String("CDSITUCAND"))
        return named(field, stored);
    if (field.startsWith(QLatin1String("DT"))) {
        const QDate d = QDate::fromString(stored, QStringLiteral("yyyy-MM-dd"));
        if (d.isValid())
            return d.toString(QStringLiteral("dd/MM/yyyy"));
    }
    QString text = stored;
    // The pair goes first; otherwise one Windows line break would leave two blanks.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

void TfrmHistorico::fitColumnsToLines()
{
    // Over every line, not only those the filter keeps, so that the columns do not jump while typing.
    const QFontMetrics cells(dbgHistorico->font());
    const QFontMetrics titles(dbgHistorico->titleFont());
    const int limit = px(420);
    for (int c = 0; c < dbgHistorico->columnCount(); ++c) {
        qrv::fw::GridColumn& column = dbgHistorico->column(c);
        int wanted = titles.horizontalAdvance(column.title());
        for (const Line& line : m_lines)
            wanted = qMax(wanted, cells.horizontalAdvance(line.cells.value(c)));
        // Columns only grow. At 96 dpi a column of 118 stays so for a text of 90, becomes 210 for
        // one of 200, and stops at 420 for one of 500. Widths reached for one history therefore
        // remain for the next.
        column.setWidth(qMax(column.width(), qMin(wanted + px(10), limit)));
    }
}

void TfrmHistorico::showLines(const QString& filter)
{
    // Folded like the lines themselves, or the comparison would fail on case and accents. A filter
    // of blanks only becomes empty and keeps every line.
    const QString wanted = qrv::core::foldText(filter.trimmed());
    qrv::core::Packet packet;
    // Taken from the target set, so the rows' cells and its fields agree in number and order.
    packet.fields = cdsHistorico->fieldDefs();
    for (const Line& line : m_lines) {
        if (!wanted.isEmpty() && !line.folded.contains(wanted))
            continue;
        std::vector<qrv::core::CellValue> row;
        row.reserve(line.cells.size());
        for (const QString& cell : line.cells)
            row.emplace_back(cell);
        packet.rows.push_back(std::move(row));
    }
    // Passed without a move, because packet.rows is still read below to choose the message.
    cdsHistorico->setData(packet);
    // With rows to show, the label keeps its old text and is merely hidden. The filter is quoted
    // as typed, not in its folded form.
    if (m_lines.empty())
        lblSemHistorico->setText(QStringLiteral("Nenhuma alteração registrada para este candidato."));
    else if (packet.rows.empty())
        lblSemHistorico->setText(QStringLiteral("Nenhuma linha contém \"%1\".").arg(filter.trimmed()));
    lblSemHistorico->setVisible(packet.rows.empty());
}
