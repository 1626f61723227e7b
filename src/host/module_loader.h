#pragma once
#include "framework/plugin/package_info.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QLibrary;

namespace qrv::host {

// A screen a loaded module offers.
struct ScreenEntry {
    QString code;
    QString caption;
};

// One module loaded at run time with QLibrary.
struct LoadedModule {
    QString path;      // as loaded (absolute)
    QString name;      // file name without directory and suffix ("PKG_QRV00300")
    QStringList units; // in initialisation order
    std::vector<ScreenEntry> screens;
    QrvIniProc iniProc = nullptr;
    QrvFinalizeProc finalize = nullptr;
    std::unique_ptr<QLibrary> library;
};

// Loads modules, runs their Initialize right after loading and their Finalize right before
// unloading, and opens their screens through IniProc. Modules are unloaded in reverse order.
class ModuleLoader {
public:
    ModuleLoader();
    ~ModuleLoader(); // unloads what is still loaded
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    // The module the host loads when no --module is given: PKG_QRV00300 next to the executable, or
    // installed, in ../lib/qrv beside the executable's folder.
    static QString defaultModulePath();

    // Loads the library, resolves Initialize, Finalize, IniProc and GetPackageInfoTable, reads the
    // info table and runs Initialize. Throws core::Error (pt-BR) when the file cannot be loaded,
    // an entry point is missing, the table is malformed, or the module is already loaded.
    const LoadedModule& load(const QString& path);

    // Finalize, then unload, for every module, the last loaded first.
    void unloadAll();

    const std::vector<std::unique_ptr<LoadedModule>>& modules() const { return m_modules; }

    // The module offering a screen code (letter case ignored), or null.
    const LoadedModule* moduleForScreen(const QString& code) const;
    // Runs the IniProc of the module that offers the screen; throws core::Error when none does.
    // Exceptions from IniProc pass on unchanged.
    void openScreen(const QString& code) const;

private:
    std::vector<std::unique_ptr<LoadedModule>> m_modules;
};

} // namespace qrv::host
