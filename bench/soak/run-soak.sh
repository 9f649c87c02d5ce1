#!/usr/bin/env bash
# Soak test of the helper: runs the built HalvikHelper on the bundled
# working-day scenario at real speed (one sample a second) for a while and
# watches its processor time and resident memory.
#
#   bench/soak/run-soak.sh [MINUTES] [BUILD_FOLDER]
#
#   MINUTES       how long to run (default 10; decimals allowed)
#   BUILD_FOLDER  the build folder holding Halvik.app (default build/dev of
#                 the source tree)
#
# Environment:
#   SOAK_INTERVAL     seconds between readings of /proc (default 5)
#   SOAK_KEEP=1       keep the temporary profile, log and readings
#   SOAK_MAX_CPU      the CPU limit in % of one core (default 1)
#   SOAK_MAX_GROWTH_KB  the resident-memory growth limit after the first
#                     minute, in kB (default 2048)
#   SOAK_SCENARIO     another scenario or fixture file for the simulated
#                     desktop (default: the bundled working-day scenario,
#                     whose first change comes after 25 minutes)
#   SOAK_DESKTOP=private  the real desktop instead, on a private one started
#                     for the run: Xvfb, openbox, the accessibility bus and
#                     the test client (halvik_desktop_test_client of the
#                     build folder) frontmost
#
# The helper gets a fresh HALVIK_HOME under a temporary folder and its own
# private session bus, so nothing of a real profile or session is touched.
#
# Exit status: 0 when both figures are under their limits, 1 when one is
# not, 2 when the soak could not run (no helper, bad arguments), 3 when the
# helper stopped before the end or recorded nothing during the run.
set -euo pipefail

usage() { sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'; }

case "${1:-}" in
  -h|--help) usage; exit 0 ;;
esac

minutes="${1:-10}"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${2:-$source_dir/build/dev}"
interval="${SOAK_INTERVAL:-5}"
max_cpu="${SOAK_MAX_CPU:-1}"
max_growth_kb="${SOAK_MAX_GROWTH_KB:-2048}"

is_positive_number() { [[ "$1" =~ ^[0-9]+([.][0-9]+)?$ ]] && awk -v v="$1" 'BEGIN { exit !(v > 0) }'; }
if ! is_positive_number "$minutes"; then
  echo "run-soak: MINUTES must be a positive number, not '$minutes'" >&2; exit 2
fi
if ! is_positive_number "$interval"; then
  echo "run-soak: SOAK_INTERVAL must be a positive number, not '$interval'" >&2; exit 2
fi

helper="$build_dir/Halvik.app/Contents/Library/LoginItems/HalvikHelper.app/Contents/MacOS/HalvikHelper"
if [[ ! -x "$helper" ]]; then
  echo "run-soak: no helper at $helper (build it first; with Ninja name the output: cmake --build <build> --target Halvik.app/Contents/Library/LoginItems/HalvikHelper.app/Contents/MacOS/HalvikHelper)" >&2; exit 2
fi

clock_ticks="$(getconf CLK_TCK)"
duration="$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 + 0.5 }')"

work="$(mktemp -d "${TMPDIR:-/tmp}/halvik-soak-XXXXXX")"
readings="$work/readings.csv"
log="$work/helper.log"
helper_pid=""
bus_pid=""
children=""
desktop_pids=""

# The start time (clock ticks after boot) of a process; empty when it is gone.
start_time_of() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
  stat="${stat##*) }"
  awk '{ print $20 }' <<<"$stat"
}
# The processes the helper started (the extraction service), as pid:start
# time, so that a pid reused by another process later is never signalled.
children_of() {
  local pid
  for pid in $(cat /proc/"$1"/task/*/children 2>/dev/null || true); do
    echo "$pid:$(start_time_of "$pid")"
  done
}
# Whether pid:start time still names the same running process.
still_running() { [[ -n "${1#*:}" && "$(start_time_of "${1%%:*}")" == "${1#*:}" ]]; }

# Stops the helper (SIGTERM, then SIGKILL after ten seconds) and what it
# started, each by its pid.
stop_helper() {
  if [[ -z "$helper_pid" ]]; then return 0; fi
  children="$children $(children_of "$helper_pid")"
  if kill -0 "$helper_pid" 2>/dev/null; then
    kill -TERM "$helper_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$helper_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$helper_pid" 2>/dev/null || true
  fi
  wait "$helper_pid" 2>/dev/null || true
  helper_pid=""
  for child in $children; do
    for _ in $(seq 1 25); do still_running "$child" || break; sleep 0.2; done
    if still_running "$child"; then kill -TERM "${child%%:*}" 2>/dev/null || true; fi
  done
  children=""
}

cleanup() {
  local status=$?
  stop_helper
  for pid in $desktop_pids; do kill -TERM "$pid" 2>/dev/null || true; done
  if [[ -n "$bus_pid" ]]; then kill -TERM "$bus_pid" 2>/dev/null || true; fi
  if [[ "${SOAK_KEEP:-0}" == 1 ]]; then
    echo "run-soak: kept $work (profile, helper.log, readings.csv)"
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A fresh profile and a private session bus.
export HALVIK_HOME="$work/home"
mkdir -p "$HALVIK_HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME HALVIK_DESKTOP HALVIK_SCENARIO_SPEED
desktop_mode="${SOAK_DESKTOP:-simulator}"
case "$desktop_mode" in
  simulator)
    # Unset, the helper would read the real desktop: name the scenario.
    scenario="${SOAK_SCENARIO:-$source_dir/resources/scenarios/working-day.json}"
    if [[ ! -r "$scenario" ]]; then echo "run-soak: cannot read $scenario" >&2; exit 2; fi
    export HALVIK_DESKTOP="simulator:$(realpath "$scenario")"
    unset DISPLAY WAYLAND_DISPLAY XAUTHORITY ;;
  private) ;;
  *) echo "run-soak: SOAK_DESKTOP must be 'private' or unset, not '$desktop_mode'" >&2; exit 2 ;;
esac
export XDG_RUNTIME_DIR="$work/xdg-runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
if command -v dbus-daemon >/dev/null 2>&1; then
  bus_info="$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)"
  DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus_info")"
  bus_pid="$(sed -n 2p <<<"$bus_info")"
  export DBUS_SESSION_BUS_ADDRESS
else
  echo "run-soak: no dbus-daemon; the helper runs without a session bus" >&2
  unset DBUS_SESSION_BUS_ADDRESS
fi

# The private desktop: a display with a window manager, the accessibility
# bus on the private session bus, and the test client frontmost. The helper
# reads it as the real desktop (HALVIK_DESKTOP unset).
if [[ "$desktop_mode" == private ]]; then
  client="$build_dir/platform/linux/halvik_desktop_test_client"
  for tool in Xvfb openbox xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "run-soak: SOAK_DESKTOP=private needs $tool" >&2; exit 2; }
  done
  if [[ ! -x "$client" ]]; then echo "run-soak: no test client at $client (build halvik_desktop_test_client)" >&2; exit 2; fi
  if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then echo "run-soak: SOAK_DESKTOP=private needs the private session bus" >&2; exit 2; fi
  unset WAYLAND_DISPLAY XAUTHORITY
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  desktop_pids="$!"
  for _ in $(seq 1 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  if [[ ! -s "$work/display" ]]; then echo "run-soak: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 2; fi
  export DISPLAY=":$(tr -d '\n' <"$work/display")"
  openbox --config-file /dev/null >"$work/openbox.log" 2>&1 &
  desktop_pids="$desktop_pids $!"
  if [[ -x /usr/libexec/at-spi-bus-launcher ]]; then
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/a11y.log" 2>&1 &
    desktop_pids="$desktop_pids $!"
  fi
  mkfifo "$work/client-input"
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$client" --title "Soak Window" \
    <"$work/client-input" >"$work/client.log" 2>&1 &
  desktop_pids="$desktop_pids $!"
  # Keeps the client's input open for the whole run.
  sleep infinity >"$work/client-input" &
  desktop_pids="$desktop_pids $!"
  for _ in $(seq 1 100); do grep -q '^ready' "$work/client.log" 2>/dev/null && break; sleep 0.1; done
  window="$(awk '/^ready/ { print $2; exit }' "$work/client.log")"
  if [[ -z "$window" ]]; then echo "run-soak: the test client did not start:" >&2; cat "$work/client.log" >&2; exit 2; fi
  xdotool windowactivate "$window" 2>/dev/null || true
  echo "run-soak: private desktop on $DISPLAY, test client window $window frontmost"
fi

# utime + stime (clock ticks) and VmRSS (kB) of a process; fails when it is gone.
read_ticks() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  # The command name may hold blanks and parentheses: count fields after the last ")".
  stat="${stat##*) }"
  awk '{ print $12 + $13 }' <<<"$stat"
}
read_rss_kb() {
  awk '/^VmRSS:/ { print $2; found = 1 } END { exit !found }' "/proc/$1/status" 2>/dev/null
}
now() { date +%s.%N; }

"$helper" >"$log" 2>&1 &
helper_pid=$!
start="$(now)"
echo "run-soak: helper pid $helper_pid, $minutes min at real speed, readings every ${interval}s"
echo "run-soak: profile $HALVIK_HOME"

echo "seconds,ticks,rss_kb" >"$readings"
next_report=60
stopped_early=0
while :; do
  elapsed="$(awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.3f", a - b }')"
  if ! ticks="$(read_ticks "$helper_pid")" || ! rss="$(read_rss_kb "$helper_pid")"; then
    stopped_early=1; break
  fi
  echo "$elapsed,$ticks,$rss" >>"$readings"
  if awk -v e="$elapsed" -v r="$next_report" 'BEGIN { exit !(e >= r) }'; then
    awk -v e="$elapsed" -v t="$ticks" -v hz="$clock_ticks" -v r="$rss" \
      'BEGIN { printf "  %5.0f s  cpu %.2f s  rss %d kB\n", e, t / hz, r }'
    next_report=$((next_report + 60))
  fi
  if awk -v e="$elapsed" -v d="$duration" 'BEGIN { exit !(e >= d) }'; then break; fi
  sleep "$interval"
done

if [[ "$stopped_early" == 1 ]]; then
  wait "$helper_pid" 2>/dev/null && code=0 || code=$?
  helper_pid=""
  echo "run-soak: the helper stopped after ${elapsed}s (exit status $code); its last output:" >&2
  tail -n 20 "$log" >&2
  exit 3
fi

# For information: the processor time of the processes the helper started.
children="$(children_of "$helper_pid")"
child_ticks=0
child_pids=""
for child in $children; do
  if t="$(read_ticks "${child%%:*}")"; then child_ticks=$((child_ticks + t)); child_pids="$child_pids ${child%%:*}"; fi
done

# The figures: CPU over the whole run and after the first minute; resident
# memory growth from the first reading at or after one minute to the last.
summary="$(awk -F, -v hz="$clock_ticks" -v maxcpu="$max_cpu" -v maxgrowth="$max_growth_kb" '
  NR == 1 { next }
  {
    n++; s[n] = $1; t[n] = $2; r[n] = $3
    if (base == 0 && $1 >= 60) base = n
    if ($3 > peak) peak = $3
  }
  END {
    if (n < 2) { print "too few readings"; exit 2 }
    cpu = (t[n] / hz) / s[n] * 100
    steady = -1; growth = 0
    if (base > 0 && base < n) {
      steady = ((t[n] - t[base]) / hz) / (s[n] - s[base]) * 100
      growth = r[n] - r[base]
    }
    printf "run-soak: %.0f s, %d readings\n", s[n], n
    printf "  average CPU:             %.3f %% of one core (whole run; limit %s %%)\n", cpu, maxcpu
    if (steady >= 0) printf "  average CPU after 1 min: %.3f %% of one core\n", steady
    else printf "  average CPU after 1 min: (run shorter than a minute)\n"
    if (base > 0) printf "  RSS: %d kB at the start, %d kB after 1 min, %d kB at the end, %d kB peak\n", r[1], r[base], r[n], peak
    else printf "  RSS: %d kB at the start, %d kB at the end, %d kB peak\n", r[1], r[n], peak
    if (base > 0) printf "  RSS growth after 1 min:  %d kB (limit %d kB)\n", growth, maxgrowth
    else printf "  RSS growth after 1 min:  (run shorter than a minute)\n"
    failed = (cpu >= maxcpu) || (growth >= maxgrowth)
    printf "  result: %s\n", failed ? "FAIL" : "pass"
    exit failed ? 1 : 0
  }' "$readings")" && verdict=0 || verdict=$?
stop_helper

# The helper must have tracked during the run, or the figures say nothing:
# some activity in the time database has to end after the run began.
tracked=""
database="$(find "$HALVIK_HOME" -name '*.sqlite' -print -quit 2>/dev/null || true)"
if command -v sqlite3 >/dev/null 2>&1 && [[ -n "$database" ]]; then
  # Activities are kept in seconds since 2001-01-01 UTC.
  since="$(awk -v s="$start" 'BEGIN { printf "%.0f", s - 978307200 - 5 }')"
  tracked="$(sqlite3 -readonly "$database" \
    "SELECT count(*) FROM app_activity WHERE end_date >= $since" 2>/dev/null || echo "?")"
fi
echo "$summary"
case "$tracked" in
  "") echo "  tracked: (not checked: no sqlite3 or no database)" ;;
  "?") echo "  tracked: (the time database could not be read)" ;;
  0) echo "  tracked: nothing recorded during the run: the helper did not track" >&2
     tail -n 10 "$log" >&2
     exit 3 ;;
  *) echo "  tracked: $tracked activities recorded during the run" ;;
esac
if [[ -n "${child_pids// /}" ]]; then
  awk -v t="$child_ticks" -v hz="$clock_ticks" -v e="$elapsed" -v p="${child_pids# }" \
    'BEGIN { printf "  (processes started by the helper, pid %s: %.3f %% of one core, not counted)\n", p, t / hz / e * 100 }'
fi
if [[ "${SOAK_KEEP:-0}" != 1 ]] && [[ "$verdict" != 0 ]]; then
  echo "run-soak: helper output (last lines):"; tail -n 10 "$log"
fi
exit "$verdict"
