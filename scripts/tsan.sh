#!/usr/bin/env bash
# Builds Kestrum with ThreadSanitizer in a build directory of its own and runs every test under
# it. BUILD_DIR (default build-tsan-rel) chooses the directory; extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}"

build="${BUILD_DIR:-build-tsan-rel}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUM_SANITIZE=thread "$@"
cmake --build "$build" --parallel
# Each test gets its TSAN_OPTIONS from tests/CMakeLists.txt (races inside the uninstrumented
# system libraries ignored, tests/tsan.supp); a report makes the test program exit non-zero.
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
