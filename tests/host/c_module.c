/* A module written in plain C: the package contract compiles as C and loads like any module.
 * qrvCModuleState tells the test what ran: 1 after Initialize, one more for each IniProc. */
#include "framework/plugin/package_info.h"

#define EXPORT __attribute__((visibility("default")))

EXPORT int qrvCModuleState = 0;

static const char* const kUnits[] = {"Cli_C1", "Cli_C2"};
static const QrvScreenInfo kScreens[] = {{"QRVC0001", "Tela em C — acentuação"}};
static const QrvPackageInfo kPackage = {2, kUnits, 1, kScreens};

EXPORT void Initialize(void)
{
    qrvCModuleState = 1;
}

EXPORT void Finalize(void)
{
    qrvCModuleState = 0;
}

EXPORT void IniProc(void)
{
    ++qrvCModuleState;
}

EXPORT const QrvPackageInfo* GetPackageInfoTable(void)
{
    return &kPackage;
}
