#!/usr/bin/env bash
# Builds Kestrum with its tests and runs them all. Installs the Debian packages it needs.
# BUILD_DIR (default build) chooses the build directory; extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}"

build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
