/*
 * Keeps a page's caption and its tab in step: addPage sets m_owner, through which later captions
 * reach the tab. A sheet without an owner just stores its caption and has index -1.
 */
#include "framework/widgets/tab_sheet.h"

#include "framework/widgets/page_control.h"

namespace qrv::fw {

TTabSheet::TTabSheet(TPageControl* owner, const QString& name, const QString& caption)
    : QWidget(owner), m_caption(caption)
{
    setObjectName(name);
    if (owner)
        owner->addPage(this, caption);
}

void TTabSheet::setCaption(const QString& caption)
{
    m_caption = caption;
    if (m_owner) {
        const int i = m_owner->indexOf(this);
        if (i >= 0)
            m_owner->setTabText(i, caption);
    }
}

int TTabSheet::pageIndex() const
{
    return m_owner ? m_owner->indexOf(const_cast<TTabSheet*>(this)) : -1;
}

} // namespace qrv::fw
