/*
 * Ties one activation of the nested indicator to a C++ scope, so early returns and exceptions stay
 * balanced.
 */
#include "framework/dialogs/busy_scope.h"

#include "framework/dialogs/busy_indicator.h"

namespace qrv::fw {

BusyScope::BusyScope(const QString& caption, int kind, QWidget* mainForm)
{
    ActiveShowAvi(mainForm, kind, caption);
}

BusyScope::~BusyScope()
{
    DeactiveShowAvi();
}

} // namespace qrv::fw
