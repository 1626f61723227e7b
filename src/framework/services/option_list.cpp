/*
 * Stores "name=value" lines and finds a name by scanning for the first match, ignoring case but
 * not blanks. Reading, writing and removing all go through indexOf(), so of duplicate names only
 * the first is seen or changed.
 */
#include "framework/services/option_list.h"

namespace qrv::fw {

int TOptionList::indexOf(const QString& name) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString& line = m_lines[i];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TOptionList::values(const QString& name) const
{
    const int i = indexOf(name);
    if (i < 0)
        return {};
    const QString& line = m_lines[i];
    // Cuts at the first '=' only: "a=b=c" reads as "b=c".
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

void TOptionList::setValues(const QString& name, const QString& value)
{
    const int i = indexOf(name);
    if (value.isEmpty()) {
        if (i >= 0)
            m_lines.removeAt(i);
        return;
    }
    // The whole line is rewritten in place, so the entry keeps its position but takes the new
    // spelling of the name.
    const QString line = name + QLatin1Char('=') + value;
    if (i >= 0)
        m_lines[i] = line;
    else
        m_lines << line;
}

bool TOptionList::contains(const QString& name) const
{
    return indexOf(name) >= 0;
}

} // namespace qrv::fw
