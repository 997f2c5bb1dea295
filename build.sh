#!/usr/bin/env bash
# HTTP Glimar build driver. Usage: ./build.sh deps [PACKAGE...]|build|test|run|bench|package|fuzz NAME [SECONDS]
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build pkg-config g++ zlib1g-dev nettle-dev libc-ares-dev libssl-dev qt6-base-dev
          libgtest-dev libbenchmark-dev libcpp-httplib-dev clang libclang-rt-14-dev dpkg-dev
          desktop-file-utils appstream groff-base mandoc)
JOBS=$(nproc)

# deps [PACKAGE...]: installs the packages missing of the build's (or of those named).
deps() {
    local wanted=("$@") missing=()
    [ ${#wanted[@]} -eq 0 ] && wanted=("${PACKAGES[@]}")
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# configure DIR [cmake options...]: configures once, then lets ninja re-run cmake as needed.
configure() {
    local dir=$1
    shift
    [ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

build() {
    configure build -DCMAKE_BUILD_TYPE=Release
    cmake --build build -j "$JOBS"
}

# Every test runs under AddressSanitizer and UndefinedBehaviorSanitizer; the tests of the
# threads that meet (engine, plug-in runs, terminal front end, message loop) run again
# under ThreadSanitizer, and any report fails them.
THREAD_TESTS='DownloadThread|EnginePlugin|PluginRun|CPSThread|Queue|MessageLoop|WSocket|HttpProt|Cli|MainController|^StructureView\.|LinksDialogRun|StructureRun|Schedul|TlsTransport|TestProxy|RecursiveLock|SharedText'
test_all() {
    deps
    # The release build (./build.sh build, run, bench, package) must at least configure:
    # the test builds leave the benchmarks out.
    configure build -DCMAKE_BUILD_TYPE=Release
    configure build-test -DCMAKE_BUILD_TYPE=Debug -DGLIMAR_SANITIZE=ON -DGLIMAR_BENCH=OFF \
        -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
    cmake --build build-test -j "$JOBS"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-test --output-on-failure -j "$JOBS"
    # The widgets take no part in the threads' meeting: that build leaves them out.
    configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DGLIMAR_TSAN=ON -DGLIMAR_BENCH=OFF \
        -DGLIMAR_GUI=OFF -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
    cmake --build build-tsan -j "$JOBS"
    TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
        ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -R "$THREAD_TESTS"
}

bench() {
    build
    for binary in build/bench/*Bench; do
        "$binary" "$@"
    done
}

# The Debian package of the release build; its dependencies come from the programs' shared
# libraries (dpkg-shlibdeps, from dpkg-dev).
package() {
    build
    (cd build && cpack -G DEB >/dev/null)
    local deb
    deb=$(ls -t build/httpglimar_*.deb | head -n 1)
    echo "$PWD/$deb"
}

# fuzz NAME [SECONDS]: runs tests/fuzz/NAMEFuzz.cpp under libFuzzer on a copy of its corpus.
fuzz() {
    local name=$1 seconds=${2:-300}
    configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMAR_FUZZ=ON \
        -DCMAKE_CXX_COMPILER=clang++ -DGLIMAR_GUI=OFF -DGLIMAR_TESTS=OFF
    cmake --build build-fuzz -j "$JOBS" --target "${name}Fuzz"
    local work
    work=$(mktemp -d)
    cp -r "tests/fuzz/corpus/$name/." "$work/"
    "build-fuzz/tests/${name}Fuzz" "$work" -max_total_time="$seconds" -print_final_stats=1
}

# The main job on a sample: serves samples/site on 127.0.0.1 and opens the main window
# with a project for it under "Projects" (its data in the demo data home out/home, its copy
# going to out/sample-site); the server stops when the window closes. Without a display the
# terminal front end copies the site instead.
run() {
    build
    local out="$PWD/out"
    mkdir -p "$out/home"
    coproc SITE { exec build/tests/glimar-site-server samples/site; }
    local root
    read -r root <&"${SITE[0]}"
    echo "Serving samples/site at $root"
    local status=0
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        HTTPGLIMAR_HOME="$out/home" build/src/cli/httpglimar-cli create /Projects/Sample \
            "$root" --dest "$out/sample-site" >/dev/null
        HTTPGLIMAR_HOME="$out/home" build/src/gui/httpglimar --select /Projects/Sample "$@" ||
            status=$?
    else
        echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): copying the sample" \
            "site with httpglimar-cli instead."
        HTTPGLIMAR_HOME="$out/home" build/src/cli/httpglimar-cli download "$root" \
            --dest "$out/sample-site" --clients 4 "$@" || status=$?
    fi
    kill "$SITE_PID" 2>/dev/null || true
    wait "$SITE_PID" 2>/dev/null || true
    echo "The copy of the sample site is in $out/sample-site"
    return $status
}

case "${1:-}" in
deps) shift && deps "$@" ;;
build) deps && build ;;
test) test_all ;;
run) shift && deps && run "$@" ;;
bench) shift && deps && bench "$@" ;;
package) deps && package ;;
fuzz) shift && deps && fuzz "$@" ;;
*)
    echo "usage: $0 deps [PACKAGE...]|build|test|run|bench|package|fuzz NAME [SECONDS]" >&2
    exit 2
    ;;
esac
