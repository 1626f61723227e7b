#pragma once
#include "framework/fw_export.h"

#include <locale.h>

namespace qrv::fw {

// The "C" numeric conventions on this thread for the life of the scope, the rest of the thread's
// locale kept. Libraries that print numbers into file formats with printf (a workbook's column
// widths, a date's serial number) would otherwise write the user's decimal comma, which the
// format does not allow. Thread-local (uselocale): the rest of the process keeps the user's locale.
// Making the locale costs far more than switching to it: a writer that calls such a library for
// every row makes one CNumericLocale and opens a Scope on it around each call.
class QRV_FW_EXPORT CNumericLocale {
public:
    CNumericLocale();
    ~CNumericLocale();
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

    class QRV_FW_EXPORT Scope {
    public:
        explicit Scope(const CNumericLocale& numeric);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        locale_t m_previous = nullptr;
        bool m_switched = false;
    };

private:
    locale_t m_locale = nullptr;
};

} // namespace qrv::fw
