#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole suite, then the threaded
# tests again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)
./scripts/build.sh -DNM_BUILD_BENCH=ON
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 300)
BUILD_DIR=build-tsan ./scripts/build.sh -DNM_TSAN=ON -DNM_BUILD_BENCH=OFF
(cd build-tsan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600 -L 'unit|interop|gui')
