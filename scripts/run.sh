#!/usr/bin/env bash
# Builds Kestrum and starts it from the current directory, which is where it keeps its
# settings file (kestrum.cfg). An argument is passed on: a project file to put on the list.
# Installs the Debian packages it needs when they are missing; BUILD_DIR (default build,
# inside the repository) chooses the build directory.
set -euo pipefail
here="$(pwd)"
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
. scripts/deps.sh
# The window's texts are Chinese: without a CJK font they show as boxes.
ensure_packages "${BUILD_PACKAGES[@]}" fonts-noto-cjk

build="${BUILD_DIR:-build}"
case "$build" in
    /*) ;;
    *) build="$repo/$build" ;;
esac
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target kestrum --parallel

cd "$here"
exec "$build/app/kestrum" "$@"
