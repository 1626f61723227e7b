#pragma once
#include "framework/fw_export.h"

#include "core/data_source.h"

#include <QLabel>
#include <QPointer>
#include <memory>

namespace qrv::fw {

// A label with the number of rows of a data source's list, in words: "1.234 candidatos",
// "1 avaliação" (singular for one, pt-BR thousands separators). Follows every load, insertion and
// deletion; empty while the data set is closed. setSource switches lists (the page in view).
class QRV_FW_EXPORT DBCountLabel : public QLabel {
    Q_OBJECT
public:
    explicit DBCountLabel(QWidget* parent = nullptr, const QString& name = {});
    ~DBCountLabel() override;

    void setSource(core::DataSource* source, const QString& singular, const QString& plural);
    core::DataSource* source() const { return m_source; }

    static QString countText(qint64 count, const QString& singular, const QString& plural);

    // As wide as the widest count of this list shown so far: a list's count changes at every move
    // of a detail list ("1 teste", "12 testes"), and the bar would be laid out again at each.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    class Link;
    void refresh();

    QPointer<core::DataSource> m_source;
    std::unique_ptr<Link> m_link;
    QString m_singular;
    QString m_plural;
    mutable int m_widest = 0;
};

} // namespace qrv::fw
