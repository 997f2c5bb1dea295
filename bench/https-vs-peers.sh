#!/usr/bin/env bash
# What https costs us, on 127.0.0.1 with nginx serving one http and one https server
# (TLS 1.2 and 1.3, session tickets and cache on) over the same folder:
#  - one large file of SIZE bytes (default 1G) with httpglimar-cli over https against
#    curl --cacert over https (goal: at least 0.8 of curl's rate); both over http beside
#    them for what TLS itself costs. The file is sparse (all zeros, cheap to make and to
#    read); this nginx compresses nothing, so every byte crosses the connection as it is.
#  - the generated site of bench/site-vs-peers.sh (PAGES pages, bench/make-site.py) with
#    httpglimar-cli (8 clients) over https against over http (goal: at most 1.5 times
#    the time).
# The two runs of a comparison alternate, ROUNDS times (3); the table shows the median of
# each figure, with the connections nginx saw and how many of them made a full TLS
# handshake rather than resuming a session. A run that fails (exit status, a file missing or short) is reported and
# never shown as a figure, and the script exits 1. The certificates come from a throw-away
# authority made here with openssl. Needs nginx, curl and openssl (peer tools, not build
# dependencies): apt-get install nginx curl openssl.
set -euo pipefail
cd "$(dirname "$0")/.."
SIZE=${SIZE:-1G}
PAGES=${PAGES:-5000}
ROUNDS=${ROUNDS:-3}
LIMIT=${LIMIT:-900} # seconds any one run may take
CLI=${CLI:-build/src/cli/httpglimar-cli}
[ -x "$CLI" ] || ./build.sh build >/dev/null
work=$(mktemp -d)
trap 'kill $(cat "$work/nginx.pid" 2>/dev/null) 2>/dev/null || true; [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT

# >>> Our command line's https options: trust this run's authority. <<<
OURS_HTTPS=(--ca-certificate "$work/ca.pem")

# A throw-away authority and a certificate for 127.0.0.1 signed by it.
(
    cd "$work"
    printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' >server.ext
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
        -subj "/CN=Bench authority" -keyout ca.key -out ca.pem
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
        -keyout server.key -out server.csr
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile server.ext -out server.pem
) >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log" >&2; exit 1; }

mkdir -p "$work/www"
truncate -s "$SIZE" "$work/www/big.bin"
bytes=$(stat -c %s "$work/www/big.bin")
echo '<html><body>probe</body></html>' >"$work/www/probe.html"
site_files=$(python3 bench/make-site.py "$work/www/site" "$PAGES" /site/)

read -r http_port https_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s:
    x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))')
cat >"$work/nginx.conf" <<NGINX
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    # One line a request, both servers alike: how many connections a run opened and how
    # many of them made a full TLS handshake (the others resumed a session).
    log_format conns '\$connection_requests \$ssl_session_reused';
    access_log $work/access.log conns;
    types { text/html html; text/css css; image/gif gif; }
    default_type application/octet-stream;
    sendfile on;
    ssl_certificate $work/server.pem;
    ssl_certificate_key $work/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_session_tickets on;
    ssl_session_cache shared:bench:10m;
    server { listen 127.0.0.1:$http_port; root $work/www; }
    server { listen 127.0.0.1:$https_port ssl; root $work/www; }
}
NGINX
chmod -R a+rX "$work" # nginx's workers read the files as another user
nginx -c "$work/nginx.conf"
for _ in $(seq 100); do
    curl -fsS --cacert "$work/ca.pem" -o /dev/null "https://127.0.0.1:$https_port/probe.html" \
        2>/dev/null && break
    sleep 0.1
done
curl -fsS --cacert "$work/ca.pem" -o /dev/null "https://127.0.0.1:$https_port/probe.html"
http="http://127.0.0.1:$http_port"
https="https://127.0.0.1:$https_port"

failed=0
# One run: NAME ROUND FILE-TO-CHECK COMMAND... FILE-TO-CHECK is "big" (big.bin must arrive
# whole) or "site" (every page, style sheet and image of the site must arrive). @DEST@ in the command is replaced
# by the run's own empty folder; each run has its own data home, so none is an update run.
measure() {
    local name=$1 round=$2 check=$3
    shift 3
    local run=$work/runs/$name.$round
    local dest=$run/dest
    mkdir -p "$dest" "$run/home"
    local rc=0 logged
    logged=$(wc -l <"$work/access.log")
    HTTPGLIMAR_HOME="$run/home" timeout "$LIMIT" /usr/bin/time -f "%e %U %S %M" -o "$run/time" \
        "${@//@DEST@/$dest}" >"$run/log" 2>&1 || rc=$?
    local files saved why=""
    files=$(find "$dest" -type f | wc -l)
    saved=$(find "$dest" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
    if [ "$rc" -eq 124 ]; then
        why="no end after $LIMIT s"
    elif [ "$rc" -ne 0 ]; then
        why="exit status $rc"
    elif [ "$check" = big ] && [ -z "$(find "$dest" -type f -name big.bin -size "${bytes}c")" ]; then
        why="big.bin did not arrive whole"
    elif [ "$check" = site ] && [ "$files" -lt "$site_files" ]; then
        why="$files files saved of the site's $site_files"
    fi
    if [ -n "$why" ]; then
        echo "FAILED: $name, round $round: $why; its output ends:" >&2
        tail -n 5 "$run/log" >&2
        failed=1
        echo "$name failed" >>"$work/results"
    else
        read -r wall user sys rss < <(tail -n 1 "$run/time")
        # nginx writes a request's line once it has sent the answer: wait until the log rests.
        local lines=-1
        while [ "$lines" -ne "$(wc -l <"$work/access.log")" ]; do
            lines=$(wc -l <"$work/access.log")
            sleep 0.2
        done
        read -r conns full < <(tail -n "+$((logged + 1))" "$work/access.log" |
            awk '$1 == 1 { c++; if ($2 == ".") f++ } END { print c + 0, f + 0 }')
        echo "$name $wall $user $sys $rss $files $saved $conns $full" >>"$work/results"
    fi
    rm -rf "$dest" # a gigabyte each
}
ours() { # NAME ROUND CHECK URL [OPTION...]
    local name=$1 round=$2 check=$3 url=$4
    shift 4
    measure "$name" "$round" "$check" "$CLI" download "$url" --dest @DEST@ --quiet "$@"
}

# Whether our command line takes an https address yet; until it does those rows are skipped
# (and they fail when it takes one but cannot fetch it).
skip=""
rc=0
HTTPGLIMAR_HOME="$work/probe/home" timeout 60 "$CLI" download "$https/probe.html" \
    --dest "$work/probe/dest" --quiet "${OURS_HTTPS[@]}" >"$work/probe.log" 2>&1 || rc=$?
if [ "$rc" -eq 2 ]; then
    skip="skipped: the command line was refused: $(grep -m 1 '^httpglimar-cli:' "$work/probe.log")"
elif [ "$rc" -ne 0 ]; then
    skip="FAILED: our https probe of $https/probe.html, exit status $rc"
elif [ -z "$(find "$work/probe/dest" -type f -name probe.html 2>/dev/null)" ]; then
    skip="FAILED: our https probe of $https/probe.html saved no probe.html"
fi
if [ "${skip%%:*}" = FAILED ]; then
    echo "$skip; its output ends:" >&2
    tail -n 5 "$work/probe.log" >&2
    failed=1
fi

for round in $(seq "$ROUNDS"); do
    measure curl-http "$round" big curl -fsS --http1.1 -o @DEST@/big.bin "$http/big.bin"
    measure curl-https "$round" big curl -fsS --http1.1 --cacert "$work/ca.pem" \
        -o @DEST@/big.bin "$https/big.bin"
    ours glimar-http "$round" big "$http/big.bin"
    [ -n "$skip" ] || ours glimar-https "$round" big "$https/big.bin" "${OURS_HTTPS[@]}"
done
for round in $(seq "$ROUNDS"); do
    ours site-http "$round" site "$http/site/" --clients 8
    [ -n "$skip" ] || ours site-https "$round" site "$https/site/" --clients 8 "${OURS_HTTPS[@]}"
done

python3 - "$work/results" "$bytes" "$PAGES" "$skip" <<'PY'
import statistics, sys
results, size, pages, skip = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
runs = {}
for line in open(results):
    name, *figures = line.split()
    runs.setdefault(name, []).append(figures)

def median(name):
    """The median of each figure over the runs of NAME, or None when one of them failed."""
    if any(f == ["failed"] for f in runs.get(name, [["failed"]])):
        return None
    column = lambda i: statistics.median(float(f[i]) for f in runs[name])
    wall = column(0)
    return {"wall": wall, "cpu": statistics.median(float(f[1]) + float(f[2]) for f in runs[name]),
            "rss": column(3) / 1024, "files": column(4), "rate": column(5) / 1e6 / wall,
            "conns": column(6), "full": column(7)}

print(f"median of {len(runs.get('curl-http', []))} runs each; MB = 10^6 bytes")
print(f"{'run':<14}{'wall s':>9}{'cpu s':>9}{'peak MB':>9}{'files':>8}{'MB/s':>9}"
      f"{'conns':>8}{'full TLS':>9}")
def row(name, label):
    m = median(name)
    if name not in runs and skip:
        print(f"{label:<14}{skip}")
    elif m is None:
        print(f"{label:<14}FAILED")
    else:
        full = f"{m['full']:9.0f}" if name.endswith("https") else f"{'-':>9}"
        print(f"{label:<14}{m['wall']:9.2f}{m['cpu']:9.2f}{m['rss']:9.1f}{m['files']:8.0f}{m['rate']:9.1f}"
              f"{m['conns']:8.0f}{full}")
    return m
def ratio(text, a, b, of, goal):
    if a is None or b is None:
        print(f"{text}: no figure, {'ours https ' + skip.split(':')[0].lower() if skip else 'a run failed'}")
    else:
        print(f"{text}: {a[of] / b[of]:.2f} ({goal})")

print(f"one file of {size} bytes")
row("curl-http", "curl http")
curl = row("curl-https", "curl https")
row("glimar-http", "ours http")
ours = row("glimar-https", "ours https")
ratio("our https rate / curl's https rate", ours, curl, "rate", "goal: at least 0.8")
print(f"the site of {pages} pages, 8 clients")
plain = row("site-http", "ours http")
tls = row("site-https", "ours https")
ratio("our https time / our http time", tls, plain, "wall", "goal: at most 1.5")
PY
exit "$failed"
