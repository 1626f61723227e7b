#!/bin/bash
# Rows that compare two qrv-server builds on the same floors, alternating old and new:
#   bench/compare_server_builds.sh OLD_QRV_SERVER NEW_QRV_SERVER [ROUNDS] [bench_server options...]
# bench_server is this build's (build/release/bin); each round runs it once per server binary
# (QRV_BENCH_SERVER) with the rows that start a qrv-server process of their own, and prints the
# ratios of each run.
set -euo pipefail
old=$1 new=$2 rounds=${3:-3}
shift $(( $# < 3 ? $# : 3 ))
bench=${BENCH_SERVER:-$(dirname "$0")/../build/release/bin/bench_server}
filter='BM_GetTeste_BlockingClient_PairedWithEcho|BM_FixedBody_BlockingClient_PairedWithEcho|BM_Throughput_Standalone_PairedWithFixedBody'
for ((i = 1; i <= rounds; ++i)); do
    for which in old new; do
        binary=$old
        [ "$which" = new ] && binary=$new
        echo "== round $i, $which: $binary"
        QRV_BENCH_SERVER=$binary "$bench" --benchmark_filter="$filter" --benchmark_repetitions=3 "$@" 2>/dev/null \
            | sed -n '/^Ratios/,$p' | grep -E 'client asleep|20 ms between|fixed body alone|qrv-server process'
    done
done
