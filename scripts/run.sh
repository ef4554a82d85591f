#!/usr/bin/env bash
# Sets up, builds the manager and the module simulator (not the tests nor the
# benchmarks: ./scripts/test.sh builds those), then starts the manager.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh --target nurani-manager module-sim
exec ./build/src/nurani-manager
