/*
 * Writes a grid's column widths and sort to an INI file and puts them back. restore() and save()
 * open the same file and group, so one finds what the other wrote while operator and key stay the
 * same. Columns and sort are remembered by field name, not by position. The constructor loads
 * nothing: restore() has to be called once the grid has its columns and data set, since whatever
 * is absent then is skipped.
 */
#include "framework/widgets/grid_layout_memory.h"

#include "framework/connection/session.h"
#include "framework/services/settings.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/grid_column.h"

#include "core/client_data_set.h"
#include "core/field.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace qrv::fw {

namespace {

// These keys stand in the operators' files; renaming one would orphan the layouts already saved.
constexpr char kWidths[] = "larguras";
constexpr char kSortField[] = "ordem";
constexpr char kSortDescending[] = "decrescente";

QSettings stateSettings()
{
    // QSettings cannot be copied; returning a temporary builds it directly in the caller's
    // variable.
    return QSettings(GridLayoutMemory::stateFile(), QSettings::IniFormat);
}

} // namespace

GridLayoutMemory::GridLayoutMemory(DBGrid& grid, const QString& key)
    : QObject(&grid), m_grid(grid), m_key(key)
{
}

GridLayoutMemory::~GridLayoutMemory() = default;

QString GridLayoutMemory::stateFile()
{
    return QDir(QFileInfo(settingsFile()).absolutePath()).filePath(QStringLiteral("screen-state.ini"));
}

QString GridLayoutMemory::group() const
{
    // Operator codes are letters and digits; anything else would split the key.
    QString op = Operador();
    // QSettings splits groups at "/", so a code "A/B" would become two levels; as "A_B" it stays
    // one.
    op.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("%1/%2").arg(op.isEmpty() ? QStringLiteral("_") : op, m_key);
}

void GridLayoutMemory::restore()
{
    QSettings s = stateSettings();
    s.beginGroup(group());
    const QStringList widths = s.value(QLatin1String(kWidths)).toStringList();
    // Remembered by field, so a layout that changed columns since takes only what still matches.
    for (const QString& entry : widths) {
        // "TOTAL=120" gives the field "TOTAL" and the width 120; an entry without "=" or with a
        // width that is no number leaves ok false and is skipped.
        const QString field = entry.section(QLatin1Char('='), 0, 0);
        bool ok = false;
        const int width = entry.section(QLatin1Char('='), 1).toInt(&ok);
        const int col = m_grid.columnIndexOfField(field);
        // A stored width of 0 is passed over too, and that column keeps its present one.
        if (ok && col >= 0 && width > 0)
            m_grid.column(col).setWidth(width);
    }
    core::ClientDataSet* ds = m_grid.dataSet();
    const QString sortField = s.value(QLatin1String(kSortField)).toString();
    if (ds && !sortField.isEmpty())
        if (const core::Field* f = ds->findField(sortField))
            ds->sortBy(f->index(), s.value(QLatin1String(kSortDescending)).toBool());
}

void GridLayoutMemory::save() const
{
    QSettings s = stateSettings();
    s.beginGroup(group());
    QStringList widths;
    for (int c = 0; c < m_grid.columnCount(); ++c) {
        const GridColumn& col = m_grid.column(c);
        // A column without a field has no name to be remembered under.
        if (const core::Field* f = col.field())
            widths << QStringLiteral("%1=%2").arg(f->fieldName()).arg(col.width());
    }
    s.setValue(QLatin1String(kWidths), widths);
    const core::ClientDataSet* ds = m_grid.dataSet();
    const int sorted = ds ? ds->sortField() : -1;
    if (sorted >= 0) {
        s.setValue(QLatin1String(kSortField), ds->field(sorted).fieldName());
        s.setValue(QLatin1String(kSortDescending), ds->sortDescending());
    } else {
        // Old entries have to go, or the next restore() would bring back a sort that has since
        // been cleared.
        s.remove(QLatin1String(kSortField));
        s.remove(QLatin1String(kSortDescending));
    }
}

} // namespace qrv::fw
