/*
 * Loads modules as shared libraries and keeps them in m_modules in load order. load() resolves the
 * entry points, copies the module's table, refuses screen codes already taken and runs Initialize;
 * only then does the module join the list, so lookups and unloading see initialised modules only.
 * Screen data are copies, but iniProc and finalize point into the library and may be called only
 * while it is loaded.
 */
#include "module_loader.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace qrv::host {

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw core::Error(text);
}

// The cast checks nothing: Proc has to match the real signature of the exported function. Only a
// missing symbol is detected here.
template <class Proc> Proc resolve(QLibrary& library, const char* symbol, const QString& path)
{
    auto proc = reinterpret_cast<Proc>(library.resolve(symbol));
    if (!proc)
        fail(QStringLiteral("O módulo %1 não exporta a função %2.").arg(path, QString::fromLatin1(symbol)));
    return proc;
}

// Cuts at the first dot, so PKG_A.so.1 gives PKG_A. A name that begins with a dot is kept whole,
// because the cut would leave nothing.
QString moduleName(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// Copies the module's table into our own types, so nothing points into the library afterwards.
void readInfoTable(const QrvPackageInfo* info, LoadedModule& module)
{
    // The counts and arrays are checked before the loops index them. A null array is accepted when
    // its count is zero.
    if (!info || info->unitCount < 0 || info->screenCount < 0 || (info->unitCount > 0 && !info->unitNames) ||
        (info->screenCount > 0 && !info->screens))
        fail(QStringLiteral("O módulo %1 não descreve corretamente as suas unidades e telas.")
                 .arg(module.path));
    for (int i = 0; i < info->unitCount; ++i)
        module.units << QString::fromUtf8(info->unitNames[i] ? info->unitNames[i] : "");
    for (int i = 0; i < info->screenCount; ++i) {
        const QrvScreenInfo& s = info->screens[i];
        // The code is the key that moduleForScreen() searches by, so a screen without one is
        // refused, while a missing caption merely becomes empty.
        if (!s.code || !*s.code)
            fail(QStringLiteral("O módulo %1 oferece uma tela sem código.").arg(module.path));
        module.screens.push_back({QString::fromUtf8(s.code), QString::fromUtf8(s.caption ? s.caption : "")});
    }
}

} // namespace

ModuleLoader::ModuleLoader() = default;

ModuleLoader::~ModuleLoader()
{
    unloadAll();
}

QString ModuleLoader::defaultModulePath()
{
    // Beside the executable in a build tree; installed, in the client's private library folder.
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString beside = bin.filePath(QStringLiteral("PKG_QRV00300.so"));
    const QString installed = bin.filePath(QStringLiteral("../lib/qrv/PKG_QRV00300.so"));
    // The installed path is chosen only if it exists and the one beside the executable does not.
    // If neither exists, the path beside it is returned and load() reports that one as not found.
    return QFileInfo::exists(beside) || !QFileInfo::exists(installed) ? beside : QDir::cleanPath(installed);
}

const LoadedModule& ModuleLoader::load(const QString& path)
{
    const QFileInfo file(path);
    if (!file.exists())
        fail(QStringLiteral("Módulo não encontrado: %1").arg(path));
    // The canonical path resolves symbolic links and "..", so one file reached by two different
    // paths is still recognised as already loaded.
    const QString absolute = file.canonicalFilePath();
    for (const auto& m : m_modules)
        if (m->path == absolute)
            fail(QStringLiteral("O módulo %1 já foi carregado.").arg(absolute));

    auto module = std::make_unique<LoadedModule>();
    module->path = absolute;
    module->name = moduleName(absolute);
    module->library = std::make_unique<QLibrary>(absolute);
    if (!module->library->load())
        fail(QStringLiteral("Não foi possível carregar o módulo %1: %2")
                 .arg(absolute, module->library->errorString()));

    QrvInitializeProc initialize = nullptr;
    try {
        initialize = resolve<QrvInitializeProc>(*module->library, "Initialize", absolute);
        module->finalize = resolve<QrvFinalizeProc>(*module->library, "Finalize", absolute);
        module->iniProc = resolve<QrvIniProc>(*module->library, "IniProc", absolute);
        auto table = resolve<QrvGetPackageInfoTableProc>(*module->library, "GetPackageInfoTable", absolute);
        readInfoTable(table(), *module);
        // The new module is not in m_modules yet, so this search compares its screens with those
        // of earlier modules only.
        for (const ScreenEntry& s : module->screens)
            if (moduleForScreen(s.code))
                fail(QStringLiteral("A tela %1 do módulo %2 já é oferecida por outro módulo.")
                         .arg(s.code, absolute));
        // Runs after all the checks above, so a module they refuse is unloaded without having been
        // initialised.
        initialize();
    } catch (...) {
        // Not initialised (or failed while initialising): nothing to finalise.
        module->library->unload();
        throw;
    }
    m_modules.push_back(std::move(module));
    // The vector holds pointers, so this reference survives later growth of the list and ends with
    // unloadAll().
    return *m_modules.back();
}

void ModuleLoader::unloadAll()
{
    while (!m_modules.empty()) {
        // Taken off the list before finalize() runs, so lookups made during that call no longer
        // find the module.
        std::unique_ptr<LoadedModule> module = std::move(m_modules.back());
        m_modules.pop_back();
        try {
            module->finalize();
        } catch (...) {
            // Unloading goes on: the host is on its way out and has nobody to tell.
        }
        // Has to follow finalize(), whose code lies in the library. The call is explicit because
        // destroying a QLibrary does not unload it.
        module->library->unload();
    }
}

const LoadedModule* ModuleLoader::moduleForScreen(const QString& code) const
{
    // Codes match without regard to case: abc1 finds ABC1. The returned pointer stays owned by the
    // loader.
    for (const auto& m : m_modules)
        for (const ScreenEntry& s : m->screens)
            if (s.code.compare(code, Qt::CaseInsensitive) == 0)
                return m.get();
    return nullptr;
}

void ModuleLoader::openScreen(const QString& code) const
{
    const LoadedModule* module = moduleForScreen(code);
    if (!module)
        fail(QStringLiteral("A tela %1 não está em nenhum módulo carregado.").arg(code));
    module->iniProc();
}

} // namespace qrv::host
