#!/usr/bin/env bash
# Copies a generated site of 5,000 pages (each reachable, about 15 links and 2 images per
# page) served by nginx on 127.0.0.1 with httpglimar-cli (8 clients), wget -r -np -p -k and
# httrack -c8, and reports wall time, CPU time, peak memory and the files each saved, plus
# the broken local links in our copy. Needs nginx, wget and httrack (peer tools, not build
# dependencies): apt-get install nginx wget httrack.
set -euo pipefail
cd "$(dirname "$0")/.."
PAGES=${PAGES:-5000}
PORT=${PORT:-18431}
CLI=build/src/cli/httpglimar-cli
[ -x "$CLI" ] || ./build.sh build >/dev/null
work=$(mktemp -d)
trap 'kill $(cat "$work/nginx.pid" 2>/dev/null) 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

# The site: PAGES linked pages and 200 shared images, made by bench/make-site.py.
python3 bench/make-site.py "$work/site" "$PAGES"

cat > "$work/nginx.conf" <<NGINX
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    types { text/html html; image/gif gif; }
    server { listen 127.0.0.1:$PORT; root $work/site; }
}
NGINX
chmod -R a+rX "$work" # nginx's workers read the site as another user
nginx -c "$work/nginx.conf"
sleep 0.5
url="http://127.0.0.1:$PORT/"

measure() { # name, command...
    local name=$1
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" "$@" >"$work/$name.log" 2>&1 || true
    read -r wall user sys rss < <(tail -n 1 "$work/$name.time")
    printf '%-12s wall %7.2f s  cpu %7.2f s  peak %7.1f MB  files %6d\n' "$name" "$wall" \
        "$(echo "$user + $sys" | bc)" "$(echo "$rss / 1024" | bc -l)" \
        "$(find "$work/$name" -type f 2>/dev/null | wc -l)"
}

mkdir -p "$work/home"
HTTPGLIMAR_HOME="$work/home" measure glimar "$CLI" download "$url" --dest "$work/glimar" \
    --clients 8 --quiet
measure wget wget -q -r -np -p -k -l inf -P "$work/wget" "$url"
# httrack throttles itself by default; it gets at most HTTRACK_LIMIT seconds.
measure httrack timeout "${HTTRACK_LIMIT:-600}" httrack -q -c8 -O "$work/httrack" "$url"

# Broken local links in our copy: every href/src of a saved page must name a saved file.
python3 - "$work/glimar" <<'PY'
import os, re, sys
root = sys.argv[1]
broken = checked = 0
for folder, _, files in os.walk(root):
    for name in files:
        if not name.endswith(".html"):
            continue
        text = open(os.path.join(folder, name), errors="replace").read()
        for target in re.findall(r'(?:href|src)="([^"#:]+)', text):
            checked += 1
            if not os.path.exists(os.path.normpath(os.path.join(folder, target))):
                broken += 1
print(f"glimar copy: {checked} local links checked, {broken} broken")
PY
