#pragma once
#include "framework/fw_export.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

namespace qrv::fw {

class DBGrid;

// Type-ahead over a grid's list: letters typed while the grid has the focus and nothing is being
// edited move to the first row, in the order shown, whose field text starts with what was typed
// (letter case and accents ignored); after a pause of kPauseMs the next letter starts a new search.
// A text that no row starts with leaves the record where it is.
class QRV_FW_EXPORT GridTypeAhead : public QObject {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 1000;

    GridTypeAhead(DBGrid& grid, const QString& fieldName); // owned by the grid
    // Adds a typed text to the search (a new one after the pause) and moves; false when no row matches.
    bool type(const QString& text);
    QString typed() const { return m_typed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool browsing() const;
    int findFrom(int recNo, const QString& text) const; // 0 when none

    DBGrid& m_grid;
    QString m_field;
    QString m_typed;
    QElapsedTimer m_lastKey;
    int m_found = 0; // where the search so far stands
};

} // namespace qrv::fw
