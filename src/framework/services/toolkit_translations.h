#pragma once
#include "framework/fw_export.h"

namespace qrv::fw {

// Installs the toolkit's own Brazilian Portuguese texts (Debian's qt6-translations-l10n): the
// save dialog's columns, sidebar and buttons, the overwrite question, the context menus of edits.
// The screens speak Portuguese whatever the machine's locale, so the toolkit's dialogs do too.
// Once per process (later calls do nothing); false when the translations are not installed, and
// the toolkit then speaks English.
QRV_FW_EXPORT bool installToolkitTranslations();

} // namespace qrv::fw
