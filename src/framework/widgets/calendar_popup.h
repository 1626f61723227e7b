#pragma once
#include "framework/fw_export.h"

#include <QDate>
#include <QFrame>
#include <QStringList>
#include <functional>

class QLabel;
class QTableWidget;
class QToolButton;

namespace qrv::fw {

// The month calendar that TDateEditPlus pops up: Sunday-first weeks titled with the given weekday
// names, month and year in pt-BR, previous/next month buttons. Click or Enter picks, Esc closes.
class QRV_FW_EXPORT CalendarPopup : public QFrame {
    Q_OBJECT
public:
    explicit CalendarPopup(QWidget* parent = nullptr);

    void setWeekdayNames(const QStringList& names); // Sunday first
    QStringList weekdayNames() const { return m_names; }
    QString weekdayTitle(int column) const; // column 0 is Sunday

    void setSelectedDate(const QDate& date); // shows its month
    QDate selectedDate() const { return m_selected; }
    int shownYear() const { return m_year; }
    int shownMonth() const { return m_month; }
    void showMonth(int year, int month);
    void popupBelow(QWidget* anchor);

    QTableWidget* days() const { return m_days; }

    std::function<void(const QDate&)> OnPick;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void fill();
    QDate dateAt(int row, int column) const;
    void pick(const QDate& date);

    QToolButton* m_prev;
    QToolButton* m_next;
    QLabel* m_caption;
    QTableWidget* m_days;
    QStringList m_names;
    QDate m_selected;
    int m_year = 0;
    int m_month = 0;
};

} // namespace qrv::fw
