/*
 * Turns a data set value into the text shown for it, choosing the format by the type stored in the
 * variant, and passes search folding on to the core library.
 */
#include "framework/widgets/cell_text.h"

#include "core/text_fold.h"

#include <QDateTime>
#include <QLocale>

namespace qrv::fw {

QString cellText(const core::CellValue& v)
{
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("dd/MM/yyyy"));
        return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    case QMetaType::Double:
        return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v.toDouble());
    // Integers land here and keep plain digits: 1234 stays "1234", with no thousands separator.
    default:
        return v.toString();
    }
}

QString foldText(const QString& s)
{
    return core::foldText(s);
}

} // namespace qrv::fw
