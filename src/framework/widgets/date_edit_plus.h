#pragma once
#include "framework/fw_export.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

namespace qrv::fw {

class CalendarPopup;

// Date box: a dd/mm/yyyy masked entry with a button that opens a calendar. Blank when empty.
//   text()  "" while nothing is typed, else what the box shows ("05/03/2026", "05/0 /    ");
//   setText() takes "DDMMYYYY", "dd/mm/yyyy" or "" (blank).
// Leaving the box runs CheckValidDate() (inside the guard: a bad date shows "Data inválida." and
// the focus returns to the box), then OnExit.
class QRV_FW_EXPORT TDateEditPlus : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor ValidDateColor READ validDateColor WRITE setValidDateColor)
    Q_PROPERTY(QStringList NomeSemana READ nomeSemana WRITE setNomeSemana)
    Q_PROPERTY(bool SaveTime READ saveTime WRITE setSaveTime)
public:
    explicit TDateEditPlus(QWidget* parent = nullptr, const QString& name = {});
    ~TDateEditPlus() override;

    QString text() const;
    void setText(const QString& text);
    void clear();
    bool isBlank() const;

    // The date typed or picked; invalid while blank, partly typed or impossible.
    QDate GetDate() const;
    void setDate(const QDate& date); // invalid date: blank
    // GetDate() with the time of day when SaveTime is set, midnight otherwise.
    QDateTime dateTime() const;

    // Throws core::Error "Data inválida." for a partly typed or impossible date; blank passes.
    void CheckValidDate() const;

    // Text colour while the box holds a valid date (the palette's text colour otherwise).
    QColor validDateColor() const { return m_validColor; }
    void setValidDateColor(const QColor& color);
    // Seven weekday names, Sunday first, the calendar's column titles.
    QStringList nomeSemana() const { return m_weekdays; }
    void setNomeSemana(const QStringList& names);
    bool saveTime() const { return m_saveTime; }
    void setSaveTime(bool on) { m_saveTime = on; }

    void setReadOnly(bool readOnly);
    bool isReadOnly() const;

    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* calendarButton() const { return m_button; }
    CalendarPopup* calendar() const { return m_popup; } // null until first opened
    void showCalendar();

    std::function<void(TDateEditPlus&)> OnChange; // the text changed (typed, picked or set)
    std::function<void(TDateEditPlus&)> OnExit;   // the focus left the box and the date is valid

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void textChanged();
    void focusLeft();
    void datePicked(const QDate& date);
    static QStringList defaultWeekdays();

    QLineEdit* m_edit;
    QToolButton* m_button;
    CalendarPopup* m_popup = nullptr;
    QColor m_validColor;
    QStringList m_weekdays;
    bool m_saveTime = false;
    QTime m_time;
};

} // namespace qrv::fw
