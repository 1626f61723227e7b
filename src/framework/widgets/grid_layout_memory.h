#pragma once
#include "framework/fw_export.h"

#include <QObject>
#include <QString>

namespace qrv::fw {

class DBGrid;

// A grid's column widths and sort, kept per operator from one session to the next in
// screen-state.ini beside the settings file (which the host never rewrites). restore() puts back
// what the operator left; save() keeps what is there now (the screen calls it as it closes: the
// grid's columns are gone by the time this object is).
class QRV_FW_EXPORT GridLayoutMemory : public QObject {
    Q_OBJECT
public:
    // key names the grid among every screen's ("QRV00300/dbgPadrao"); owned by the grid.
    GridLayoutMemory(DBGrid& grid, const QString& key);
    ~GridLayoutMemory() override;

    void restore();
    void save() const;

    // The file, and the group of the current operator and this grid in it.
    static QString stateFile();
    QString group() const;

private:
    DBGrid& m_grid;
    QString m_key;
};

} // namespace qrv::fw
