/*
 * Turns environment variables into the data directory and the PostgreSQL address. Both are read
 * anew at each call, and an empty QRV_BENCH_PG_URL counts as unset.
 */
#include "bench_env.h"

#include <QDir>
#include <QtGlobal>

namespace qrv::bench {

QString dataDir()
{
    const QString dir = qEnvironmentVariableIsSet("QRV_BENCH_DATA") ? qEnvironmentVariable("QRV_BENCH_DATA")
                                                                    : QStringLiteral("bench-data");
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

std::string pgUrl()
{
    QByteArray url = qgetenv("QRV_BENCH_PG_URL");
    if (url.isEmpty())
        url = qgetenv("QRV_TEST_PG_URL");
    return url.toStdString();
}

} // namespace qrv::bench
