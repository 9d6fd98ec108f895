#!/usr/bin/env bash
# Installs what is missing, checks that every include runs down the layers, builds with warnings
# as errors (the benchmark driver included), runs every test, then builds again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the unit, integration and server tests
# under them, and last makes the Debian package, installs it and runs the installed programs
# (scripts/install-check.sh). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

scripts/check-layers.sh
scripts/build.sh build -DVXBACKUP_WERROR=ON -DVXBACKUP_BUILD_BENCH=ON
(cd build && ctest --output-on-failure --parallel "$(nproc)")

scripts/build.sh build-sanitize -DVXBACKUP_WERROR=ON -DVXBACKUP_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-sanitize && ctest --output-on-failure --parallel "$(nproc)" -L 'unit|integration|server')

scripts/install-check.sh
