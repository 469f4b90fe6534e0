#!/usr/bin/env bash
# Builds Kestrum with ThreadSanitizer in a build directory of its own and runs every test under
# it. BUILD_DIR (default build-tsan-rel) chooses the directory; extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
. scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}"

build="${BUILD_DIR:-build-tsan-rel}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUM_SANITIZE=thread "$@"
cmake --build "$build" --parallel
# Qt itself is not instrumented; tests/tsan.supp names the reports that come from inside it.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
