#!/bin/bash
# Processor time of an idle logvane, per thread, from the exact run times in
# /proc/<pid>/task/*/schedstat over a span of seconds (after a settling pause).
#
#   bench/idle/idle_cpu.sh [--no-window] [seconds]
#
# Without --no-window the window runs on a private Xvfb display (no tray host, so it is shown).
# logvane runs from a copy in a temporary home, so no settings or logs of the user are touched.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
mode="${1:-}"
[ "$mode" = "--no-window" ] && shift || mode=""
span="${1:-10}"

home="$(mktemp -d)"
chmod 700 "$home"
xvfb=""
cleanup() {
    [ -n "${pid:-}" ] && kill -INT "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_RUNTIME_DIR="$home"
if [ -z "$mode" ]; then
    display=":$((100 + RANDOM % 400))"
    Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    export DISPLAY="$display"
fi
cp "$here/build/bin/logvane" "$home/"
[ -z "$mode" ] && cp "$here/build/bin/liblogvane_window.so" "$home/"
"$home/logvane" $mode 2>/dev/null &
pid=$!
sleep 3

snapshot() {
    for task in /proc/"$pid"/task/*; do
        echo "$(basename "$task") $(cat "$task/comm" | tr ' ' '_') $(cut -d' ' -f1,3 "$task/schedstat")"
    done | sort
}
before="$(snapshot)"
sleep "$span"
after="$(snapshot)"
join <(echo "$before") <(echo "$after") | awk -v span="$span" '
    { run = ($6 - $3) / 1e9; total += run
      printf "thread %-7s %-16s %.4f s  %5.2f%%  %d wake-ups\n", $1, $2, run, 100 * run / span, $7 - $4 }
    END { printf "idle %s: %.2f%% of one core over %d s\n", "'"${mode:-windowed}"'", 100 * total / span, span }'
