#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed terminal front end on
# the sample site from another folder, with a data home of its own.
# Usage: InstallTest.sh BUILD_DIR SOURCE_DIR SITE_SERVER
set -euo pipefail
build=$1 source=$2 server=$3

work=$(mktemp -d)
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log" >&2
    fail "cmake --install into $prefix"
}

# What an install holds, and what it never holds.
for file in bin/httpglimar-cli bin/httpglimar-webserv bin/httpglimar-updater share/httpglimar/languages/English.lng \
    share/httpglimar/languages/Deutsch.lng include/httpglimar/HttpGlimarPlugin.h \
    include/httpglimar/HttpGlimarPluginKit.h share/pkgconfig/httpglimar-plugin.pc \
    share/httpglimar/help/index.htm share/httpglimar/help/problems.htm; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
ls "$prefix"/share/httpglimar/examples/plugins/*.so >/dev/null 2>&1 ||
    fail "no example plug-in in share/httpglimar/examples/plugins"
# The help commands open help/index.htm from <prefix>/share/httpglimar, beside bin/; the
# installed pages link only to each other.
bash "$source/tests/data/check-help-pages.sh" "$prefix/share/httpglimar/help" >/dev/null ||
    fail "the installed help pages have links that do not resolve"
stray=$(find "$prefix" \( -name '*_tests' -o -name '*Test*' -o -name 'glimar-*' -o \
    -name 'test-plugins' -o -name '*Bench' \) -print)
[ -z "$stray" ] || fail "test files are installed: $stray"

# The installed program on the sample site, started from a folder of its own.
coproc SITE { exec "$server" "$source/samples/site"; }
server_pid=$SITE_PID
read -r root <&"${SITE[0]}"
mkdir -p "$work/elsewhere" "$work/home"
cd "$work/elsewhere"
status=0
HTTPGLIMAR_HOME="$work/home" "$prefix/bin/httpglimar-cli" download "$root" \
    --dest "$work/copy" >"$work/run.log" 2>&1 || status=$?
[ $status -eq 0 ] || {
    cat "$work/run.log" >&2
    fail "the installed httpglimar-cli ended with status $status"
}
[ -n "$(find "$work/copy" -name index.html -print -quit)" ] || fail "no copy of the start page"
[ -n "$(find "$work/copy" -name news.html -print -quit)" ] || fail "the copy has no news.html"
# The built-in texts are German: an English line comes from the installed English.lng.
! grep -q "cannot load the language" "$work/run.log" && grep -q "Testing start address" "$work/run.log" || {
    cat "$work/run.log" >&2
    fail "the installed program did not find its languages"
}

# A language that is nowhere: the message names the installed folder that was looked in.
mkdir -p "$work/home2"
printf '[Languages]\nLanguage=Klingon\n' >"$work/home2/HttpGlimar.ini"
HTTPGLIMAR_HOME="$work/home2" "$prefix/bin/httpglimar-cli" download "$root" \
    --dest "$work/copy2" >"$work/run2.log" 2>&1 || true
grep -q "cannot load the language Klingon" "$work/run2.log" &&
    grep -qF "$prefix/share/httpglimar/languages" "$work/run2.log" || {
    cat "$work/run2.log" >&2
    fail "a missing language does not name the installed folder"
}
! grep -qF "$source" "$work/run2.log" || fail "the installed program looks in the source tree"

# A plug-in author's build finds the SDK through pkg-config.
if command -v pkg-config >/dev/null; then
    cflags=$(PKG_CONFIG_PATH="$prefix/share/pkgconfig" pkg-config --cflags httpglimar-plugin)
    echo '#include <HttpGlimarPluginKit.h>' |
        ${CXX:-c++} -std=c++20 -fsyntax-only $cflags -x c++ - ||
        fail "the SDK headers do not compile with: $cflags"
fi

# Desktop files and metainfo pass their validators where those are installed.
for desktop in "$prefix"/share/applications/*.desktop; do
    [ -f "$desktop" ] && command -v desktop-file-validate >/dev/null || continue
    desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
done
for metainfo in "$prefix"/share/metainfo/*.xml; do
    [ -f "$metainfo" ] && command -v appstreamcli >/dev/null || continue
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
done
echo "installed into $prefix and copied $root"
