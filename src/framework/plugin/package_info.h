#pragma once
// The plain-C contract between qrv-host and the modules it loads at run time. A module exports,
// with C linkage and default visibility:
//   void Initialize();                              run once right after the library is loaded
//   void Finalize();                                run once right before it is unloaded
//   void IniProc();                                 opens (or re-opens) the module's screen
//   const QrvPackageInfo* GetPackageInfoTable();    its units and the screens it offers
// Every text is UTF-8 and lives as long as the library stays loaded.

extern "C" {

struct QrvScreenInfo {
    const char* code;    // "QRV00300"
    const char* caption; // "Avaliação/Teste"
};

struct QrvPackageInfo {
    int unitCount;
    const char* const* unitNames; // in initialisation order
    int screenCount;
    const QrvScreenInfo* screens;
};

using QrvInitializeProc = void (*)();
using QrvFinalizeProc = void (*)();
using QrvIniProc = void (*)();
using QrvGetPackageInfoTableProc = const QrvPackageInfo* (*)();

} // extern "C"
