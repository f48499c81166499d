#!/usr/bin/env bash
# Installs what Quenby needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset dev >/dev/null
cmake --build --preset dev --target quenby
exec build/src/quenby "$@"
