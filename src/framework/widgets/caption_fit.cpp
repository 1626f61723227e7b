/*
 * Picks a small sans-serif font and shrinks a window's fonts until its captions fit their widths.
 * Captions are measured at a trial ratio without touching any widget; fittingPointSize looks for
 * the ratio, and shrinkToFit then applies it to all the fonts concerned, so their relative sizes
 * are kept.
 */
#include "framework/widgets/caption_fit.h"

#include "framework/widgets/db_grid.h"
#include "framework/widgets/grid_column.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QWidget>

namespace qrv::fw {

namespace {

bool isClassicFamily(const QString& family)
{
    return family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0 ||
           family.compare(QLatin1String("Microsoft Sans Serif"), Qt::CaseInsensitive) == 0;
}

QFont scaled(QFont font, qreal ratio)
{
    // A font sized in pixels reports a point size of -1 and is returned unscaled.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * ratio);
    return font;
}

bool fitsScaled(const QList<Caption>& captions, qreal ratio)
{
    for (const Caption& c : captions)
        if (QFontMetrics(scaled(c.font, ratio)).horizontalAdvance(c.text) > c.width)
            return false;
    return true;
}

} // namespace

QFont classicFont(QFont base)
{
    base.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica"),
                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    base.setStyleHint(QFont::SansSerif);
    base.setPointSize(8);
    // QFontInfo tells which family was really found, not the one asked for, so the size is settled
    // only after the family list is set.
    if (!isClassicFamily(QFontInfo(base).family()))
        base.setPointSizeF(7.5);
    return base;
}

QList<Caption> titleCaptions(const DBGrid& grid)
{
    QList<Caption> captions;
    const QFont font = grid.titleFont();
    for (int i = 0; i < grid.columnCount(); ++i) {
        const GridColumn& c = grid.column(i);
        captions.append({font, c.title(), c.width() - 6});
    }
    return captions;
}

bool captionsFit(const QList<Caption>& captions)
{
    return fitsScaled(captions, 1.0);
}

qreal fittingPointSize(qreal pointSize, const QList<Caption>& captions, qreal minimum)
{
    qreal size = pointSize;
    // From 8 points it tries 8, 7.75, 7.5 and so on. The minimum is returned without being
    // measured, so captions may still be too wide there; a start already below the minimum comes
    // back unchanged.
    while (size - 0.25 >= minimum && !fitsScaled(captions, size / pointSize))
        size -= 0.25;
    return size;
}

bool shrinkToFit(QWidget* root, const QList<Caption>& captions)
{
    const qreal own = root->font().pointSizeF();
    if (own <= 0 || captionsFit(captions))
        return false;
    // If 8 points must drop to 7, the ratio is 0.875 and a 10-point heading becomes 8.75.
    const qreal ratio = fittingPointSize(own, captions) / own;
    // Every font is read before any is set: a child's font follows its parent's once that changes.
    struct Owned {
        QWidget* widget;
        QFont font;
    };
    QList<Owned> owned{{root, root->font()}};
    QList<std::pair<DBGrid*, QFont>> titles;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // WA_SetFont marks widgets given a font of their own. The others inherit, so scaling them
        // too would cut their link to the parent's font.
        if (w->testAttribute(Qt::WA_SetFont))
            owned.append({w, w->font()});
        if (auto* grid = qobject_cast<DBGrid*>(w); grid && grid->hasTitleFont())
            titles.append({grid, grid->titleFont()});
    }
    for (const Owned& o : owned)
        o.widget->setFont(scaled(o.font, ratio));
    // Title fonts are kept by the grid apart from its widget font, so setFont does not reach them.
    for (const auto& [grid, font] : titles)
        grid->setTitleFont(scaled(font, ratio));
    return true;
}

} // namespace qrv::fw
