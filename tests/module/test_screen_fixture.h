#pragma once
// A fresh evaluation screen per test, connected to a real qrv-server on loopback over the small
// fixture database, with the session and the shared read-only database set as the host sets them.
#include "module_test.h"
#include "screen_support.h"
#include "test_server.h"

#include "module/avaliacao_service.h"
#include "module/cli_qrv00300.h"
#include "module/cli_qrv00301.h"
#include "module/frm_avaliacao.h"

#include "framework/connection/dtm_db_geral.h"
#include "framework/connection/session.h"
#include "framework/dialogs/lookup.h"
#include "framework/services/application.h"
#include "framework/services/guard.h"
#include "framework/services/message_hook.h"

#include "core/client_data_set.h"
#include "core/field.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace screen_test {

using module_test::Environment;
using module_test::Messages;
using module_test::ModuleTest;
using qrv::test::whenModal;

using screen_support::createScreen;
using screen_support::destroyScreen;
using screen_support::goToCandidate;
using screen_support::loadCandidates;
using screen_support::resetUnits;

} // namespace screen_test
