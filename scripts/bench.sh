#!/usr/bin/env bash
# Sets up and builds, then runs every benchmark one after another and says
# which machine they ran on. Benchmarks measure; they are not tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh -DNM_BUILD_BENCH=ON
bench=${BUILD_DIR:-build}/bench
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(uname -sr), load $(cut -d' ' -f1-3 /proc/loadavg)"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
status=0
for program in at-bench open-bench xmodem-bench terminal-bench screen-reader-bench; do
  echo
  "$bench/$program" || status=1
done
exit $status
