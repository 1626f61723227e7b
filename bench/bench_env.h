#pragma once
#include <QString>
#include <string>

// Where the benchmarks keep the data sets they make once, and which PostgreSQL they use.
namespace qrv::bench {

// QRV_BENCH_DATA (default: ./bench-data), created when missing; an absolute path.
QString dataDir();
// QRV_BENCH_PG_URL, else QRV_TEST_PG_URL; empty when neither is set (PostgreSQL runs are skipped).
std::string pgUrl();

} // namespace qrv::bench
