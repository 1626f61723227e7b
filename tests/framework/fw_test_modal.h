#pragma once
// The framework tests' name for the test support's whenModal.
#include "when_modal.h"

using qrv::test::whenModal;
