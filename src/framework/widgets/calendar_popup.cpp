/*
 * Shows one month as a grid of days and reports the day picked through OnPick. m_year and m_month
 * hold the month on show and m_selected the chosen day; the two are independent, so browsing
 * months does not change the selection. Every change of month goes through showMonth, which has
 * fill rebuild all the cells, and dateAt is the one place that turns a cell into a date. Clicks
 * and Enter both end in pick.
 */
#include "framework/widgets/calendar_popup.h"

#include "framework/services/guard.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qrv::fw {

namespace {
// Six weeks hold any month: at most 6 leading days and 31 days of its own make 37 of the 42 cells.
constexpr int kWeeks = 6;
constexpr int kDays = 7;
} // namespace

CalendarPopup::CalendarPopup(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("calendarPopup"));
    setFrameShape(QFrame::Box);
    auto* top = new QHBoxLayout;
    m_prev = new QToolButton(this);
    m_prev->setObjectName(QStringLiteral("btnMesAnterior"));
    m_prev->setText(QStringLiteral("◀"));
    m_prev->setToolTip(QStringLiteral("Mês anterior"));
    m_prev->setAutoRaise(true);
    m_next = new QToolButton(this);
    m_next->setObjectName(QStringLiteral("btnProximoMes"));
    m_next->setText(QStringLiteral("▶"));
    m_next->setToolTip(QStringLiteral("Próximo mês"));
    m_next->setAutoRaise(true);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("lblMes"));
    m_caption->setAlignment(Qt::AlignCenter);
    top->addWidget(m_prev);
    top->addWidget(m_caption, 1);
    top->addWidget(m_next);

    m_days = new QTableWidget(kWeeks, kDays, this);
    m_days->setObjectName(QStringLiteral("tblDias"));
    m_days->verticalHeader()->hide();
    m_days->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_days->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_days->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_days->setSelectionMode(QAbstractItemView::SingleSelection);
    m_days->setShowGrid(false);
    m_days->setMinimumSize(kDays * 34, kWeeks * 22 + 24);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addWidget(m_days);

    connect(m_prev, &QToolButton::clicked, this, guarded([this] {
                // Stepping from the 1st keeps the day valid in every month and carries the year:
                // January less one month is December of the year before.
                const QDate d = QDate(m_year, m_month, 1).addMonths(-1);
                showMonth(d.year(), d.month());
            }));
    connect(m_next, &QToolButton::clicked, this, guarded([this] {
                const QDate d = QDate(m_year, m_month, 1).addMonths(1);
                showMonth(d.year(), d.month());
            }));
    connect(m_days, &QTableWidget::cellClicked, this,
            [this](int row, int col) { guard([&] { pick(dateAt(row, col)); }); });

    // Both calls need m_days and m_caption to exist. The second gives m_year and m_month their
    // first real values, which dateAt needs, and fills the grid.
    setWeekdayNames({});
    setSelectedDate(QDate::currentDate());
}

void CalendarPopup::setWeekdayNames(const QStringList& names)
{
    m_names = names;
    QStringList titles;
    for (int c = 0; c < kDays; ++c)
        titles << weekdayTitle(c);
    // The labels come first because they create the header items that the next loop puts the hints
    // on.
    m_days->setHorizontalHeaderLabels(titles);
    for (int c = 0; c < kDays; ++c) {
        if (QTableWidgetItem* h = m_days->horizontalHeaderItem(c))
            h->setToolTip(m_names.value(c));
    }
}

QString CalendarPopup::weekdayTitle(int column) const
{
    // The given names, shortened to fit a day column ("Domingo" -> "Dom").
    const QString name = m_names.value(column);
    // A column without a given name falls through to the locale's short name, so a short or empty
    // list still titles all seven days.
    if (!name.isEmpty())
        return name.left(3);
    // Qt counts Monday as 1 and Sunday as 7.
    return QLocale(QLocale::Portuguese, QLocale::Brazil)
        .dayName(column == 0 ? 7 : column, QLocale::ShortFormat);
}

void CalendarPopup::setSelectedDate(const QDate& date)
{
    // An invalid date, such as that of an empty field, selects today instead, so there is always a
    // month to show.
    m_selected = date.isValid() ? date : QDate::currentDate();
    showMonth(m_selected.year(), m_selected.month());
}

QDate CalendarPopup::dateAt(int row, int column) const
{
    const QDate first(m_year, m_month, 1);
    // If the 1st is a Wednesday, dayOfWeek is 3 and lead is 3: row 0 column 3 is the 1st and row 0
    // column 0 is three days earlier. A Sunday gives 7 % 7 = 0, so the 1st takes the first cell.
    const int lead = first.dayOfWeek() % 7; // days of the previous month before the 1st (Sunday first)
    return first.addDays(row * kDays + column - lead);
}

void CalendarPopup::showMonth(int year, int month)
{
    m_year = year;
    m_month = month;
    fill();
}

void CalendarPopup::fill()
{
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    QString caption = br.standaloneMonthName(m_month) + QStringLiteral(" de ") + QString::number(m_year);
    // The locale spells month names in lower case; the caption starts with a capital, as in "Março
    // de 2024".
    caption[0] = caption.at(0).toUpper();
    m_caption->setText(caption);
    const QColor other = palette().color(QPalette::Disabled, QPalette::Text);
    for (int r = 0; r < kWeeks; ++r) {
        for (int c = 0; c < kDays; ++c) {
            const QDate d = dateAt(r, c);
            auto* item = new QTableWidgetItem(QString::number(d.day()));
            item->setTextAlignment(Qt::AlignCenter);
            // The full date goes with the item because the day number alone can appear twice in
            // the grid, once for a neighbouring month. Enter reads it from here.
            item->setData(Qt::UserRole, d);
            if (d.month() != m_month)
                item->setForeground(other);
            if (d == QDate::currentDate()) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            // The table owns its items and deletes the one it replaces, so refilling does not pile
            // them up.
            m_days->setItem(r, c, item);
            // When the selected day is outside the shown weeks the current cell stays where it
            // was, and Enter then picks the date now in that cell.
            if (d == m_selected)
                m_days->setCurrentCell(r, c);
        }
    }
}

void CalendarPopup::pick(const QDate& date)
{
    if (!date.isValid())
        return;
    m_selected = date;
    // The popup is hidden before the handler runs, so OnPick finds it already closed.
    hide();
    if (OnPick)
        OnPick(date);
}

void CalendarPopup::popupBelow(QWidget* anchor)
{
    adjustSize();
    // A popup is a window of its own, so its position must be in screen coordinates, not the
    // anchor's.
    move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    show();
    m_days->setFocus(Qt::PopupFocusReason);
}

void CalendarPopup::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        hide();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        guard([&] {
            if (QTableWidgetItem* item = m_days->currentItem())
                pick(item->data(Qt::UserRole).toDate());
        });
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const QDate d = QDate(m_year, m_month, 1).addMonths(e->key() == Qt::Key_PageUp ? -1 : 1);
        showMonth(d.year(), d.month());
        return;
    }
    default:
        QFrame::keyPressEvent(e);
    }
}

} // namespace qrv::fw
