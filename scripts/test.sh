#!/usr/bin/env bash
# Installs what the tests need, builds Quenby with warnings as errors and runs every test: the
# unit tests, the tests against a private Dovecot, and the display tests under Xvfb. Then the
# same again (but the display tests) in a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test
cmake --preset dev
cmake --build --preset dev
ctest --preset dev
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
