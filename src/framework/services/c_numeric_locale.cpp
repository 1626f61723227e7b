/*
 * Builds a copy of the thread's locale with "C" numerics, which a Scope switches to and back from.
 * If that fails, m_locale stays null and a Scope changes nothing. The CNumericLocale must outlive
 * its Scopes.
 */
#include "framework/services/c_numeric_locale.h"

namespace qrv::fw {

CNumericLocale::CNumericLocale()
{
    // newlocale takes over its base, so it gets a duplicate and not the locale in use.
    const locale_t current = duplocale(uselocale(nullptr));
    if (current == nullptr)
        return;
    m_locale = newlocale(LC_NUMERIC_MASK, "C", current);
    if (m_locale == nullptr)
        freelocale(current); // newlocale frees its base only when it succeeds
}

CNumericLocale::~CNumericLocale()
{
    if (m_locale)
        freelocale(m_locale);
}

CNumericLocale::Scope::Scope(const CNumericLocale& numeric)
{
    if (numeric.m_locale) {
        m_previous = uselocale(numeric.m_locale);
        m_switched = m_previous != nullptr;
    }
}

CNumericLocale::Scope::~Scope()
{
    if (m_switched)
        uselocale(m_previous);
}

} // namespace qrv::fw
