#pragma once
#include "framework/fw_export.h"

#include <QString>
#include <QStringList>

namespace qrv::fw {

// A list of name=value entries. Setting an empty value removes the entry; a missing name reads
// as empty.
class QRV_FW_EXPORT TOptionList {
public:
    QString values(const QString& name) const;
    void setValues(const QString& name, const QString& value);
    bool contains(const QString& name) const;
    void clear() { m_lines.clear(); }
    int count() const { return m_lines.size(); }
    const QStringList& lines() const { return m_lines; }
    void setLines(const QStringList& lines) { m_lines = lines; }

private:
    int indexOf(const QString& name) const;
    QStringList m_lines;
};

} // namespace qrv::fw
