#!/usr/bin/env bash
# The 99th-percentile time of a normal request to VevuvezWeb while hostile clients press on it.
#   bench/web_hostile.sh [seconds per measurement] [runs]
# Starts VevuvezWeb on a temporary library (an administrator, the API on) on 127.0.0.1 and, with
# wrk, times a static asset and a signed-in API call: first with no attack (the floor), then under
# each attack of vv_hostile_attack from 127.0.0.2 (VV_ATTACKS="idle trickle" for some only), and
# "deepxml": a signed-in browser on 127.0.0.3 uploading, one after another, a 30 KB workbook of ten
# million unclosed tags. Prints the min and median of the runs in ms, and each median over the
# median with no attack; after "lockout", whether the administrator still signs in from 127.0.0.1,
# and after "deepxml" the server's resident memory before and after. "proxy": wrk on 127.0.0.1,
# which the server trusts as its reverse proxy, signs staff in from forwarded addresses of their
# own (X-Forwarded-For), alone and while a flood of wrong passwords comes through the same proxy
# from one other forwarded address: the staff sign-ins' p99 and how many of them failed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
runs=${2:-3}
bin=build/bin
command -v wrk >/dev/null || { echo "wrk is missing (tools/bootstrap.sh installs it)" >&2; exit 2; }
[ -f build/build.ninja ] || ./run.sh build
cmake --build build -j 6 --target VevuvezWeb vv_hostile_attack >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export VEVUVEZ_DB="$work/Library.sqlite" VEVUVEZ_DB_KEY="$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')"
export XDG_DATA_HOME="$work/home" VEVUVEZ_CONFIG="$work/vevuvez-web.json"
export VEVUVEZ_HOST=127.0.0.1 VEVUVEZ_PORT=$port
echo '{"api": true, "logLevel": "warning", "trustedProxies": ["127.0.0.1"]}' > "$VEVUVEZ_CONFIG"
VEVUVEZ_PASSWORD=bench-password "$bin/VevuvezWeb" add-staff bench "Bench" admin >/dev/null

"$bin/VevuvezWeb" > "$work/server.log" 2>&1 &
pids+=($!)
base="http://127.0.0.1:$port"
for _ in $(seq 100); do curl -s -o /dev/null --max-time 2 "$base/login" && break; sleep 0.1; done
curl -s -o /dev/null --max-time 2 "$base/login" || { cat "$work/server.log" >&2; exit 1; }
token=$(curl -s --max-time 20 -H 'Content-Type: application/json' \
  -d '{"username":"bench","password":"bench-password"}' "$base/api/v1/login" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["token"])')
cat > "$work/call.lua" <<LUA
wrk.method = "POST"
wrk.body = "{}"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer $token"
LUA

# wrk's 99th percentile in ms.
p99() {
  wrk -t 2 -c 8 -d "${seconds}s" --timeout 10s --latency "$@" | awk '
    $1 == "99%" { v = $2; n = v + 0
      if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n = n; else if (v ~ /m$/) n *= 60000; else if (v ~ /s$/) n *= 1000
      printf "%.2f\n", n }'
}
stats() {  # min and median of the numbers given
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%s %s", v[1], v[int((NR + 1) / 2)] }'
}

printf '%-11s %21s %21s %9s %9s\n' "attack" "static p99 min/med ms" "API p99 min/med ms" "static ×" "API ×"
server_pid=${pids[0]}
rss_mb() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$server_pid/status"; }
python3 - "$work/deep.xlsx" <<'PY'
import sys, zipfile
rels = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('_rels/.rels', '<Relationships><Relationship Id="r1" Type="%s/officeDocument" '
               'Target="xl/workbook.xml"/></Relationships>' % rels)
    z.writestr('xl/workbook.xml', '<workbook xmlns:r="r"><sheets><sheet name="S" sheetId="1" r:id="rId1"/>'
               '</sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships><Relationship Id="rId1" Type="%s/worksheet" '
               'Target="worksheets/sheet1.xml"/></Relationships>' % rels)
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet><sheetData><row><c t="inlineStr"><is>' + '<t>' * 10000000)
PY
# A browser on 127.0.0.3 (not locked by the lockout attack) signed in as the administrator,
# uploading the deep workbook until stopped.
deep_uploads() {
  local jar="$work/deep.jar" csrf
  csrf=$(curl -s --interface 127.0.0.3 -c "$jar" -b "$jar" "$base/login" | sed -n 's/.*name="_csrf" value="\([0-9a-f]*\)".*/\1/p' | head -1)
  curl -s -o /dev/null --interface 127.0.0.3 -c "$jar" -b "$jar" --data-urlencode "_csrf=$csrf" \
    --data-urlencode username=bench --data-urlencode password=bench-password "$base/login"
  csrf=$(curl -s --interface 127.0.0.3 -c "$jar" -b "$jar" "$base/settings/import" | sed -n 's/.*name="_csrf" value="\([0-9a-f]*\)".*/\1/p' | head -1)
  while :; do
    curl -s -o /dev/null --interface 127.0.0.3 -b "$jar" -F "_csrf=$csrf" -F target=books \
      -F "file=@$work/deep.xlsx" "$base/settings/import/upload" || true
  done
}
rss_before=

attacks=" ${VV_ATTACKS:-signin lockout cookieless bigbodies idle trickle deepxml proxy} "
for attack in none $attacks; do
  [ "$attack" = proxy ] && continue
  static=() api=()
  for _ in $(seq "$runs"); do
    attacker=
    if [ "$attack" = deepxml ]; then
      [ -n "$rss_before" ] || rss_before=$(rss_mb)
      deep_uploads > /dev/null 2>&1 &
      attacker=$!
      pids+=($attacker)
      sleep 2
    elif [ "$attack" != none ]; then
      "$bin/vv_hostile_attack" "$port" "$attack" $((seconds * 2 + 4)) 127.0.0.2 > /dev/null &
      attacker=$!
      pids+=($attacker)
      sleep 2
    fi
    static+=("$(p99 "$base/mascot/wibbet.js")")
    api+=("$(p99 -s "$work/call.lua" "$base/api/v1/call/settings")")
    if [ "$attack" = lockout ]; then
      lockout_signin=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
        -d '{"username":"bench","password":"bench-password"}' "$base/api/v1/login")
    fi
    if [ -n "$attacker" ]; then
      kill -TERM "$attacker" 2>/dev/null || true
      wait "$attacker" 2>/dev/null || true
    fi
  done
  read -r smin smed <<< "$(stats "${static[@]}")"
  read -r amin amed <<< "$(stats "${api[@]}")"
  if [ "$attack" = none ]; then floor_s=$smed floor_a=$amed; fi
  printf '%-11s %10s %10s %10s %10s %9s %9s\n' "$attack" "$smin" "$smed" "$amin" "$amed" \
    "$(awk -v a="$smed" -v b="$floor_s" 'BEGIN { printf "%.1f", a / b }')" \
    "$(awk -v a="$amed" -v b="$floor_a" 'BEGIN { printf "%.1f", a / b }')"
done
[ -n "${lockout_signin:-}" ] && echo "the administrator's sign-in from 127.0.0.1 during the lockout attack: HTTP $lockout_signin"
[ -n "$rss_before" ] && sleep 1 && echo "server resident memory: $rss_before MB before the deep uploads, $(rss_mb) MB after"
echo "wrk -t 2 -c 8 for ${seconds}s per figure, $runs runs, $(nproc) cores; attacks from 127.0.0.2"

# Staff sign-ins from 50 forwarded addresses, and a flood of wrong ones from one other.
sign_ins() {  # $1: the password, $2: the forwarded address (a number n: 10.1.0.1 to 10.1.0.n in turn)
  cat <<LUA
local n = 0
wrk.method = "POST"
wrk.body = '{"username":"bench","password":"$1"}'
request = function()
  n = n + 1
  local from = "$2"
  if tonumber(from) then from = "10.1.0." .. (n % tonumber(from) + 1) end
  return wrk.format(nil, nil, {["Content-Type"] = "application/json", ["X-Forwarded-For"] = from})
end
LUA
}
if [[ "$attacks" == *" proxy "* ]]; then
  sign_ins bench-password 50 > "$work/staff.lua"
  sign_ins wrong-password 10.66.6.6 > "$work/flood.lua"
  printf '\n%-17s %21s %9s %9s\n' "through the proxy" "sign-in p99 min/med ms" "refused" "×"
  for attack in none flood; do
    figures=() refused=0
    for _ in $(seq "$runs"); do
      attacker=
      if [ "$attack" = flood ]; then
        wrk -t 2 -c 32 -d "$((seconds * 2 + 4))s" --timeout 10s -s "$work/flood.lua" "$base/api/v1/login" > /dev/null &
        attacker=$!
        pids+=($attacker)
        sleep 2
      fi
      out=$(wrk -t 1 -c 2 -d "${seconds}s" --timeout 20s --latency -s "$work/staff.lua" "$base/api/v1/login")
      figures+=("$(awk '$1 == "99%" { v = $2; n = v + 0
        if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n = n; else if (v ~ /m$/) n *= 60000; else if (v ~ /s$/) n *= 1000
        printf "%.2f\n", n }' <<< "$out")")
      refused=$((refused + $(awk '/Non-2xx/ { n = $NF } END { print n + 0 }' <<< "$out")))
      if [ -n "$attacker" ]; then
        kill -TERM "$attacker" 2>/dev/null || true
        wait "$attacker" 2>/dev/null || true
      fi
    done
    read -r pmin pmed <<< "$(stats "${figures[@]}")"
    [ "$attack" = none ] && floor_p=$pmed
    printf '%-17s %10s %10s %9s %9s\n' "$attack" "$pmin" "$pmed" "$refused" \
      "$(awk -v a="$pmed" -v b="$floor_p" 'BEGIN { printf "%.1f", a / b }')"
  done
  echo "staff: wrk -t 1 -c 2 for ${seconds}s; the flood: wrk -t 2 -c 32 of wrong passwords from 10.66.6.6"
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
