/*
 * Joins a masked line edit and a calendar button into one date entry. Each change of the line
 * edit's text, whether typed, picked or set from code, arrives in textChanged(), which recolours
 * the text, stamps the time and calls OnChange. An event filter on the line edit catches the focus
 * leaving, which validates the date and then calls OnExit, and the keys that open the calendar.
 * The date itself is not stored: it is parsed from the shown text on demand, with only a time of
 * day kept beside it.
 */
#include "framework/widgets/date_edit_plus.h"

#include "framework/services/guard.h"
#include "framework/widgets/calendar_popup.h"
#include "framework/widgets/masked_text.h"

#include "core/errors.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

namespace qrv::fw {

namespace {
const MaskedText& dateMask()
{
    // Built at the first call and shared by all the boxes.
    static const MaskedText mask(QStringLiteral("!00/00/0000;1; "));
    return mask;
}

bool isEightDigits(const QString& s)
{
    // "05032026" passes; "05/03/26" also has eight characters but fails at the first slash.
    if (s.size() != 8)
        return false;
    for (QChar c : s) {
        if (!c.isDigit())
            return false;
    }
    return true;
}
} // namespace

TDateEditPlus::TDateEditPlus(QWidget* parent, const QString& name)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_button(new QToolButton(this)),
      m_weekdays(defaultWeekdays())
{
    if (!name.isEmpty())
        setObjectName(name);
    m_edit->setObjectName(QStringLiteral("edtData"));
    m_edit->setInputMask(dateMask().inputMask());
    m_edit->installEventFilter(this);
    m_button->setObjectName(QStringLiteral("btnCalendario"));
    m_button->setText(QStringLiteral("▼"));
    m_button->setToolTip(QStringLiteral("Calendário"));
    // Clicking the button leaves the focus in the line edit, so a half typed date is not validated
    // just because the calendar is being opened.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setFixedWidth(19);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_edit, &QLineEdit::textChanged, this, [this] { textChanged(); });
    connect(m_button, &QToolButton::clicked, this, guarded([this] { showCalendar(); }));
    resize(121, 21);
}

TDateEditPlus::~TDateEditPlus() = default;

QStringList TDateEditPlus::defaultWeekdays()
{
    return {QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
            QStringLiteral("Quarta"),  QStringLiteral("Quinta"),  QStringLiteral("Sexta"),
            QStringLiteral("Sábado")};
}

QSize TDateEditPlus::sizeHint() const
{
    return {121, 21};
}

QString TDateEditPlus::text() const
{
    // displayText() keeps the mask's separators and blanks, which QLineEdit::text() can drop, so a
    // partly typed date keeps its digits in place.
    const QString shown = m_edit->displayText();
    return dateMask().isBlank(shown) ? QString() : shown;
}

void TDateEditPlus::setText(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || dateMask().isBlank(t)) {
        m_edit->clear();
    } else if (isEightDigits(t)) {
        // DDMMYYYY, as the filter period travels.
        m_edit->setText(t.left(2) + QLatin1Char('/') + t.mid(2, 2) + QLatin1Char('/') + t.mid(4));
    } else {
        m_edit->setText(dateMask().editorText(text));
    }
    // Typing then starts at the day, not after the last character.
    m_edit->setCursorPosition(0);
}

void TDateEditPlus::clear()
{
    m_edit->clear();
}

bool TDateEditPlus::isBlank() const
{
    return text().isEmpty();
}

QDate TDateEditPlus::GetDate() const
{
    const QString shown = m_edit->displayText();
    // A partly typed date stops here. A complete but impossible one, such as 31/02/2026, gets
    // through and comes back invalid from fromString().
    if (!dateMask().isComplete(shown))
        return {};
    return QDate::fromString(shown, QStringLiteral("dd/MM/yyyy"));
}

void TDateEditPlus::setDate(const QDate& date)
{
    if (!date.isValid())
        m_edit->clear();
    else
        m_edit->setText(date.toString(QStringLiteral("dd/MM/yyyy")));
}

QDateTime TDateEditPlus::dateTime() const
{
    const QDate d = GetDate();
    if (!d.isValid())
        return {};
    // With SaveTime on, a date typed at 14:30 gives that day at 14:30; with it off, the same day
    // at 00:00.
    return QDateTime(d, m_saveTime && m_time.isValid() ? m_time : QTime(0, 0));
}

void TDateEditPlus::CheckValidDate() const
{
    if (isBlank())
        return;
    if (!GetDate().isValid())
        throw core::Error(QStringLiteral("Data inválida."));
}

void TDateEditPlus::setValidDateColor(const QColor& color)
{
    m_validColor = color;
    textChanged();
}

void TDateEditPlus::setNomeSemana(const QStringList& names)
{
    m_weekdays = names;
    // Before the first opening there is no popup to tell; showCalendar() hands it the stored
    // names.
    if (m_popup)
        m_popup->setWeekdayNames(names);
}

void TDateEditPlus::setReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
    m_button->setEnabled(!readOnly);
}

bool TDateEditPlus::isReadOnly() const
{
    return m_edit->isReadOnly();
}

void TDateEditPlus::showCalendar()
{
    // Disabling the button is not enough: F4 and Alt+Down reach this method through the event
    // filter.
    if (isReadOnly())
        return;
    if (!m_popup) {
        m_popup = new CalendarPopup(this);
        m_popup->OnPick = [this](const QDate& d) { datePicked(d); };
    }
    m_popup->setWeekdayNames(m_weekdays);
    m_popup->setSelectedDate(GetDate());
    m_popup->popupBelow(this);
}

void TDateEditPlus::datePicked(const QDate& date)
{
    // Stamped here as well as in textChanged(), because picking the date already shown changes no
    // text and so sends no signal.
    m_time = QTime::currentTime();
    setDate(date);
    m_edit->setFocus(Qt::OtherFocusReason);
}

void TDateEditPlus::textChanged()
{
    QPalette pal = m_edit->palette();
    // Taken from this widget's palette, since the line edit's own may still hold the valid-date
    // colour from the previous call.
    const QColor normal = palette().color(QPalette::Text);
    pal.setColor(QPalette::Text, m_validColor.isValid() && GetDate().isValid() ? m_validColor : normal);
    m_edit->setPalette(pal);
    if (GetDate().isValid())
        m_time = QTime::currentTime(); // the moment the date was entered, kept with SaveTime
    guard([this] {
        if (OnChange)
            OnChange(*this);
    });
}

void TDateEditPlus::focusLeft()
{
    guard([this] {
        try {
            CheckValidDate();
        } catch (...) {
            // The box keeps the focus until its date is valid or blank.
            QTimer::singleShot(0, this, [this] { m_edit->setFocus(Qt::OtherFocusReason); });
            // Rethrowing skips OnExit and hands the error to the guard. The refocus above is
            // queued with a zero timer, so it runs after the focus change now under way has
            // finished.
            throw;
        }
        if (OnExit)
            OnExit(*this);
    });
}

bool TDateEditPlus::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_edit) {
        if (e->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(e)->reason();
            // Opening a popup or switching to another window does not count as leaving the box, so
            // neither validates a half typed date.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                focusLeft();
        } else if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if ((k->key() == Qt::Key_Down && (k->modifiers() & Qt::AltModifier)) || k->key() == Qt::Key_F4) {
                guard([this] { showCalendar(); });
                // The key is consumed here; the line edit does not see it.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace qrv::fw
