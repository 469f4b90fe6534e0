#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a given time, all at once.
#   scripts/fuzz.sh [seconds per target] [target...]
# Targets: fuzz_projectreader, fuzz_settings, fuzz_organize, fuzz_depthguard (default: all four).
# BUILD_DIR (default build-fuzz) is the build directory; the growing corpora and any crash
# inputs go to $BUILD_DIR/fuzz-work/<target>/. Exits non-zero when a target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_projectreader fuzz_settings fuzz_organize fuzz_depthguard)

build="${BUILD_DIR:-build-fuzz}"
cxx="${FUZZ_CXX:-clang++-14}"
command -v "$cxx" >/dev/null || cxx=clang++
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
    -DKESTRUM_FUZZ=ON -DKESTRUM_SANITIZE=address -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}"

# The seeds of the organize step: the real project pairs, in its input layout
# (four option bytes, project, marker, filters).
organize_seeds() {
    local out="$1" name
    mkdir -p "$out"
    for name in SDL zlibvc; do
        { printf '\x17\x03\xff\x02'; cat "tests/data/$name.vcxproj"; printf '\0FILTERS\0'
          cat "tests/data/$name.vcxproj.filters"; } > "$out/$name"
    done
}

pids=()
for target in "${targets[@]}"; do
    work="$build/fuzz-work/$target"
    mkdir -p "$work/corpus" "$work/crashes"
    seeds=("fuzz/corpus/${target#fuzz_}")
    dict=fuzz/xml.dict
    case "$target" in
        fuzz_projectreader) seeds+=(tests/data) ;;
        fuzz_settings) dict=fuzz/json.dict ;;
        fuzz_organize) organize_seeds "$work/seeds"; seeds+=("$work/seeds") ;;
        fuzz_depthguard) dict=fuzz/depthguard.dict ;;
    esac
    echo "== $target: $seconds s, log in $work/log"
    # Fork mode keeps going after a finding, so that one run collects them all.
    "$build/fuzz/$target" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -max_len=65536 \
        -dict="$dict" -artifact_prefix="$work/crashes/" \
        "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    wait "${pids[$i]}" || status=1
    work="$build/fuzz-work/${targets[$i]}"
    echo "== ${targets[$i]}: $(grep -E '^#[0-9]+: cov:' "$work/log" | tail -n 1)"
    if [ -n "$(ls -A "$work/crashes")" ]; then
        ls "$work/crashes" | sed 's/^/   found: /'
        status=1
    fi
done
exit $status
