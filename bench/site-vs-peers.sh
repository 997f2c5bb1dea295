#!/usr/bin/env bash
# How fast we copy a site, against wget and httrack, on 127.0.0.1 with nginx:
#  - the generated site of PAGES pages (bench/make-site.py: relative, root-relative and
#    absolute links, images, style sheets, deep folders) with httpglimar-cli (8 clients),
#    wget -r -np -p -k and httrack -c8 (goal: at most 0.25 of wget's time);
#  - the Python documentation of python3-doc from its start page, likewise (goal: at most
#    0.2 of wget's time);
#  - ours alone on generated sites of each size in SCALE, for the time per page and the
#    memory as a site grows (goal: 100,000 pages at most 1.3 times the time per page of
#    5,000).
# The runs of a comparison alternate, ROUNDS times (3); the tables show the median of each
# figure and the broken local links of each copy (an href, src or url() of a saved page or
# style sheet that names no saved file). A run that fails (exit status, time limit, pages
# missing) is reported and never shown as a figure; when it is one of ours the script exits
# 1. A peer gets PEER_LIMIT seconds a run (120): httrack 3.49 fetched about one file a second
# from this nginx whatever its connection options, and would take hours.
# Usage, after ./build.sh build: bench/site-vs-peers.sh. It installs what it needs
# (nginx, wget, httrack, python3-doc: peer tools, not build dependencies) on its first run.
# PEERS="wget" leaves httrack out; SCALE="" and PYDOC=0 leave those parts out, and SITE=0
# the generated site's comparison (SITE=0 PYDOC=0 SCALE=100000: one size of ours alone).
set -euo pipefail
cd "$(dirname "$0")/.."
PAGES=${PAGES:-5000}
ROUNDS=${ROUNDS:-3}
SCALE=${SCALE-5000 20000 100000}
PYDOC=${PYDOC:-1}
SITE=${SITE:-1}
PEERS=${PEERS:-wget httrack}
LIMIT=${LIMIT:-900} # seconds any one run of ours may take
PEER_LIMIT=${PEER_LIMIT:-120}
CLI=${CLI:-build/src/cli/httpglimar-cli}
PYDOC_DIR=/usr/share/doc/python3/html

./build.sh deps nginx wget httrack python3-doc
[ -x "$CLI" ] || ./build.sh build >/dev/null
work=$(mktemp -d)
trap 'kill $(cat "$work/nginx.pid" 2>/dev/null) 2>/dev/null || true; [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
url="http://127.0.0.1:$port"
echo "generating the sites..." >&2
[ "$SITE" = 1 ] && site_files=$(python3 bench/make-site.py "$work/www/site" "$PAGES" "$url/site/")
declare -A scale_files
for pages in $SCALE; do
    scale_files[$pages]=$(python3 bench/make-site.py "$work/www/scale$pages" "$pages" "$url/scale$pages/")
done

cat >"$work/nginx.conf" <<NGINX
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    include /etc/nginx/mime.types;
    sendfile on;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
        location /py/ { alias $PYDOC_DIR/; }
    }
}
NGINX
chmod -R a+rX "$work" # nginx's workers read the files as another user
nginx -c "$work/nginx.conf"
for _ in $(seq 100); do
    answer=0
    wget -q -O /dev/null "$url/" || answer=$?
    [ "$answer" -ne 4 ] && break # 4: nothing listens yet; any answer will do
    sleep 0.1
done

failed=0
# One run: NAME ROUND FILES SECONDS COMMAND... @DEST@ in the command is replaced by the
# run's own empty folder; each run has its own data home, so none is an update run. FILES
# is how many pages, style sheets and images a whole copy holds at least (0: not checked).
measure() {
    local name=$1 round=$2 want=$3 limit=$4
    shift 4
    local run=$work/runs/$name.$round
    local dest=$run/dest
    mkdir -p "$dest" "$run/home"
    local rc=0 why=""
    HTTPGLIMAR_HOME="$run/home" timeout "$limit" /usr/bin/time -f "%e %U %S %M" -o "$run/time" \
        "${@//@DEST@/$dest}" >"$run/log" 2>&1 || rc=$?
    local files
    files=$(find "$dest" -type f \( -name '*.html' -o -name '*.css' -o -name '*.gif' -o -name '*.png' \
        -o -name '*.js' -o -name '*.txt' \) -not -path '*/hts-cache/*' | wc -l)
    # wget ends with status 8 when a server answered some request with an error: the copy
    # is still whole, and the files count tells.
    if [ "$rc" -eq 124 ]; then
        why="no end after $limit s ($files files saved)"
    elif [ "$rc" -ne 0 ] && ! { [ "$rc" -eq 8 ] && [[ $name == *-wget ]]; }; then
        why="exit status $rc"
    elif [ "$files" -lt "$want" ]; then
        why="$files files saved of the site's $want"
    fi
    if [ -n "$why" ]; then
        echo "FAILED: $name, round $round: $why; its output ends:" >&2
        tail -n 5 "$run/log" >&2
        [[ $name == *-glimar || $name == scale* ]] && failed=1
        echo "$name failed" >>"$work/results"
    else
        read -r wall user sys rss < <(tail -n 1 "$run/time")
        echo "$name $wall $user $sys $rss $files $(python3 bench/broken-links.py "$dest")" >>"$work/results"
    fi
    rm -rf "$dest"
}
ours() { # NAME ROUND FILES URL
    measure "$1" "$2" "$3" "$LIMIT" "$CLI" download "$4" --dest @DEST@ --clients 8 --quiet
}
peer() { # PEER NAME ROUND FILES URL
    local peer=$1 name=$2 round=$3 want=$4 start=$5
    case $peer in
    wget) measure "$name" "$round" "$want" "$PEER_LIMIT" wget -q -r -np -p -k -l inf -P @DEST@ "$start" ;;
    # httrack spaces its connections and caps its rate unless told otherwise.
    httrack) measure "$name" "$round" "$want" "$PEER_LIMIT" httrack -q --disable-security-limits -c8 -%c1000 -A1000000000 -O @DEST@ "$start" ;;
    esac
}

for round in $(seq "$ROUNDS"); do
    echo "round $round of $ROUNDS..." >&2
    if [ "$SITE" = 1 ]; then
        ours site-glimar "$round" "$site_files" "$url/site/index.html"
        for p in $PEERS; do peer "$p" "site-$p" "$round" "$site_files" "$url/site/index.html"; done
    fi
    if [ "$PYDOC" = 1 ]; then
        ours py-glimar "$round" 0 "$url/py/index.html"
        for p in $PEERS; do peer "$p" "py-$p" "$round" 0 "$url/py/index.html"; done
    fi
done
for pages in $SCALE; do
    echo "$pages pages..." >&2
    for round in $(seq "$ROUNDS"); do
        ours "scale$pages" "$round" "${scale_files[$pages]}" "$url/scale$pages/index.html"
    done
done

python3 - "$work/results" "$PAGES" "$PEERS" "$SCALE" <<'PY'
import statistics, sys
results, pages, peers, scale = sys.argv[1], int(sys.argv[2]), sys.argv[3].split(), sys.argv[4].split()
runs = {}
for line in open(results):
    name, *figures = line.split()
    runs.setdefault(name, []).append(figures)

def median(name):
    """The median of each figure over the runs of NAME, or None when one failed or none ran."""
    if name not in runs or any(f == ["failed"] for f in runs[name]):
        return None
    column = lambda i: statistics.median(float(f[i]) for f in runs[name])
    return {"wall": column(0), "cpu": statistics.median(float(f[1]) + float(f[2]) for f in runs[name]),
            "rss": column(3) / 1024, "files": column(4), "links": column(5), "broken": column(6)}

def table(title, rows):
    print(f"\n{title}")
    print(f"| run | wall s | cpu s | peak MB | files | local links | broken |")
    print(f"|---|---:|---:|---:|---:|---:|---:|")
    for name, label in rows:
        m = median(name)
        if m is None:
            print(f"| {label} | {'FAILED' if name in runs else 'not run'} | | | | | |")
        else:
            print(f"| {label} | {m['wall']:.2f} | {m['cpu']:.2f} | {m['rss']:.1f} | {m['files']:.0f} "
                  f"| {m['links']:.0f} | {m['broken']:.0f} |")

def ratios(prefix, goal):
    ours = median(f"{prefix}-glimar")
    for peer in peers:
        theirs = median(f"{prefix}-{peer}")
        if ours and theirs:
            note = f" (goal: at most {goal})" if peer == "wget" else ""
            print(f"our time / {peer}'s: {ours['wall'] / theirs['wall']:.2f}{note}")

print(f"median of {max((len(r) for r in runs.values()), default=0)} runs each; MB = 2^20 bytes")
if "site-glimar" in runs:
    table(f"the generated site of {pages} pages", [(f"site-{p}", p) for p in ["glimar"] + peers])
    ratios("site", 0.25)
if any(name.startswith("py-") for name in runs):
    table("the Python documentation (python3-doc)", [(f"py-{p}", p) for p in ["glimar"] + peers])
    ratios("py", 0.2)
if scale:
    print(f"\nours as the site grows")
    print(f"| pages | wall s | cpu s | peak MB | ms per page | per page / first size's |")
    print(f"|---:|---:|---:|---:|---:|---:|")
    first = None
    for size in scale:
        m = median(f"scale{size}")
        if m is None:
            print(f"| {size} | FAILED | | | | |")
            continue
        per_page = m["wall"] / int(size) * 1000
        first = first or per_page
        print(f"| {size} | {m['wall']:.2f} | {m['cpu']:.2f} | {m['rss']:.1f} | {per_page:.3f} "
              f"| {per_page / first:.2f} |")
PY
exit "$failed"
