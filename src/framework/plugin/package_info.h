#pragma once
// The plain-C contract between qrv-host and the modules it loads at run time. A module exports,
// with C linkage and default visibility:
//   void Initialize();                              run once right after the library is loaded
//   void Finalize();                                run once right before it is unloaded
//   void IniProc();                                 opens (or re-opens) the module's screen
//   const QrvPackageInfo* GetPackageInfoTable();    its units and the screens it offers
// Every text is UTF-8 and lives as long as the library stays loaded.

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QrvScreenInfo {
    const char* code;    /* "QRV00300" */
    const char* caption; /* "Avaliação/Teste" */
} QrvScreenInfo;

typedef struct QrvPackageInfo {
    int unitCount;
    const char* const* unitNames; /* in initialisation order */
    int screenCount;
    const QrvScreenInfo* screens;
} QrvPackageInfo;

typedef void (*QrvInitializeProc)(void);
typedef void (*QrvFinalizeProc)(void);
typedef void (*QrvIniProc)(void);
typedef const QrvPackageInfo* (*QrvGetPackageInfoTableProc)(void);

#ifdef __cplusplus
} /* extern "C" */
#endif
