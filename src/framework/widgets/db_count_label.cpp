/*
 * Keeps a label's text equal to the row count of a data source's set. A link registered with the
 * source calls refresh() when the state or the data changes, and setSource() moves that link from
 * one source to the next.
 */
#include "framework/widgets/db_count_label.h"

#include "core/client_data_set.h"
#include "core/data_source.h"

#include <QLocale>

namespace qrv::fw {

class DBCountLabel::Link : public core::DataLink {
public:
    explicit Link(DBCountLabel& label) : m_label(label) {}
    void stateChanged() override { m_label.refresh(); }
    void dataSetChanged() override { m_label.refresh(); }

private:
    DBCountLabel& m_label;
};

DBCountLabel::DBCountLabel(QWidget* parent, const QString& name)
    : QLabel(parent), m_link(std::make_unique<Link>(*this))
{
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

DBCountLabel::~DBCountLabel()
{
    // The source holds a plain pointer to the link, so it must let go before m_link is freed. A
    // source destroyed earlier has already nulled the QPointer.
    if (m_source)
        m_source->removeLink(m_link.get());
}

void DBCountLabel::setSource(core::DataSource* source, const QString& singular, const QString& plural)
{
    // The same source may come again with other words; the link is then not added twice.
    if (m_source != source) {
        if (m_source)
            m_source->removeLink(m_link.get());
        m_source = source;
        if (m_source)
            m_source->addLink(m_link.get());
    }
    m_singular = singular;
    m_plural = plural;
    m_widest = 0; // another list: its own counts
    refresh();
}

QSize DBCountLabel::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    // Only grows within one list: after hints of 80 and 60 pixels the width stays 80.
    m_widest = qMax(m_widest, hint.width());
    hint.setWidth(m_widest);
    return hint;
}

QSize DBCountLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    hint.setWidth(qMax(hint.width(), sizeHint().width()));
    return hint;
}

QString DBCountLabel::countText(qint64 count, const QString& singular, const QString& plural)
{
    // Zero takes the plural: "0 testes", "1 teste".
    return QStringLiteral("%1 %2").arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(count),
                                       count == 1 ? singular : plural);
}

void DBCountLabel::refresh()
{
    const core::ClientDataSet* ds = m_source ? m_source->dataSet() : nullptr;
    setText(ds && ds->active() ? countText(ds->recordCount(), m_singular, m_plural) : QString());
}

} // namespace qrv::fw
