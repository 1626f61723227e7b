// PKG_QRV00300: the package entry points the host resolves after loading the library.
#include "cli_qrv00300.h"
#include "cli_qrv00301.h"
#include "module_export.h"

#include "framework/plugin/package_info.h"

namespace {

const char* const kUnits[] = {"Cli_QRV00301", "Cli_QRV00300"};
const QrvScreenInfo kScreens[] = {{"QRV00300", "Avaliação/Teste"}};
const QrvPackageInfo kPackage = {2, kUnits, 1, kScreens};

} // namespace

extern "C" {

// The filter unit first: the screen unit reads its state.
QRV_MODULE_EXPORT void Initialize()
{
    Cli_QRV00301::Initialization();
    Cli_QRV00300::Initialization();
}

QRV_MODULE_EXPORT void Finalize()
{
    Cli_QRV00300::Finalization();
    Cli_QRV00301::Finalization();
}

QRV_MODULE_EXPORT const QrvPackageInfo* GetPackageInfoTable()
{
    return &kPackage;
}

// The host's one entry into the module; failures reach the host unchanged.
QRV_MODULE_EXPORT void IniProc()
{
    Cli_QRV00300::CriaTela();
}

} // extern "C"
