#!/usr/bin/env bash
# Load figures of the web server on loopback: wrk against an unsigned static asset and a light
# signed-in page through the request wrapper, and against a minimal Beast server that answers a
# fixed 200 (the floor), each for the same time with the same connections.
#   bench/web_load.sh [build folder] [seconds] [connections] [event-loop threads]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
connections=${3:-64}
threads=${4:-2}
bin="$build/bin"
command -v wrk >/dev/null || { echo "wrk is missing (tools/bootstrap.sh installs it)" >&2; exit 2; }
for p in vv_web_load_server vv_beast_floor_server; do
  [ -x "$bin/$p" ] || { echo "$bin/$p is missing: build first (./run.sh build)" >&2; exit 2; }
done

out=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$out"; }
trap cleanup EXIT

# Starts a server in the background and waits (at most 10 s) for its first line.
start() {
  local name=$1; shift
  "$@" > "$out/$name" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$out/$name" ] && return 0; sleep 0.1; done
  echo "$name did not start" >&2; exit 1
}

start web "$bin/vv_web_load_server" "$threads"
read -r web_port session workers < "$out/web"
start floor "$bin/vv_beast_floor_server" "$threads"
read -r floor_port < "$out/floor"

rate() {  # prints requests per second
  wrk -t "$threads" -c "$connections" -d "${seconds}s" "$@" | awk '/Requests\/sec/ { print $2 }'
}
static=$(rate "http://127.0.0.1:$web_port/static/app.css")
page=$(rate -H "Cookie: lv_session=$session" "http://127.0.0.1:$web_port/page")
floor=$(rate "http://127.0.0.1:$floor_port/")

echo "wrk ${seconds}s, $connections connections, $threads event-loop threads, $workers workers, $(nproc) cores"
printf '%-34s %12s req/s  %5s of the floor\n' \
  "floor (Beast, fixed 200)" "$floor" "1.00" \
  "static asset" "$static" "$(awk -v a="$static" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')" \
  "signed-in page through the wrapper" "$page" "$(awk -v a="$page" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')"
