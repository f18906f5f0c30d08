#!/usr/bin/env bash
# The app's window as a desktop sees it, beside app_floor (bench/app_floor.cpp, a Qt Widgets
# program of the app's shape and nothing else), in one run: start-up to the window mapped,
# idle memory, the UI thread's stalls (X _NET_WM_PING round trips) with the real daemon's
# document and while tabs switch, CPU time with the window closed, and the app fed hostile
# documents at the read cap (3000 peers, 19 500 activity events, a 1.9 MB network.reason, the
# software's and the network's names of 500 000 characters without a break) with its memory
# before, with and after each.
#
# Everything runs on an X server of its own (Xvfb, no window manager, as app-testing.md
# describes) inside a private session bus, as a desktop session has one; bench/app_window.py
# drives it (Debian's python3 with python3-xlib) and also plays a minimal system tray, so
# that closing the window hides it as on a desktop with a tray (--no-tray-host: none, where
# the app and the floor minimise instead). The app runs from an install tree with the
# devnet's presets: with the real daemon following the devnet, and for the hostile documents
# with the fake daemon, which writes no document, so the ones written here stay.
#
#   bench/app_window.sh [--build DIR] [--nodes N] [--no-session-bus] [app_window.py options]
#
#   --build DIR        the build folder (default build-bench, made as a Release build when
#                      missing; CMAKE_BUILD_PARALLEL_LEVEL bounds the build's jobs)
#   --nodes N          relay nodes the devnet lists (default 3)
#   --no-session-bus   no session bus at all
#   --reps N           alternating repetitions of the app and the floor (default 3)
#   --idle S           seconds from the exec to the idle memory sample (default 10)
#   --ping S           seconds of pings with the first tab in front (default 20)
#   --switches N       tab switches measured after that (default 14, twice round)
#   --cpu S            seconds of CPU time taken with the window closed (default 60)
#   --hostile LIST     of peers,events,reason,name (default all), or none
#   --hostile-limit S  seconds after which a hostile document's run begins no switch (240)
#   --no-tray-host     no system tray on the X server
#   --taskset LIST     run the programs on these cores, so runs on a shared machine compare
#   --app-env N=V      set in the app's environment alone, e.g. a file system that lags:
#                      LD_PRELOAD=<build>/tests/slow_reads/libvk_slow_reads.so with
#                      VK_SLOW_READS_PATH=/node/v2/status.json VK_SLOW_READS_MS=15000
#   --json FILE        every figure of the run, for comparing runs
#   --log FILE         the programs' own output (default: discarded)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
nodes=3
session_bus=1
driver_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="${2:?--build needs a folder}"; shift ;;
    --nodes) nodes="${2:?--nodes needs a count}"; shift ;;
    --no-session-bus) session_bus=0 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) driver_args+=("$1") ;;
  esac
  shift
done

for tool in Xvfb taskset; do
  command -v "$tool" >/dev/null || { echo "app window: needs $tool" >&2; exit 1; }
done
[ "$session_bus" -eq 0 ] || command -v dbus-run-session >/dev/null ||
  { echo "app window: needs dbus-run-session (or --no-session-bus)" >&2; exit 1; }
/usr/bin/python3 -c 'import Xlib.ext.xtest' 2>/dev/null ||
  { echo "app window: needs Debian's python3 with python3-xlib" >&2; exit 1; }

. bench/idle_common.sh
bench_build "$build" velmo-devnet velmo-desktop-node velmo-korvex fake-velmo-desktop-node \
  app_floor

data=$(mktemp -d "${TMPDIR:-/tmp}/velmo-app-window-XXXXXX")
devnet_pid=""
xvfb_pid=""
cleanup() {
  bench_stop "$devnet_pid" "$xvfb_pid"
  rm -rf "$data"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

bench_devnet "$build" "$data" "$nodes"
scripts/assemble-bundle "$build/stage" "$data/devnet" "$data/bundle"
# The same tree with the fake daemon in the daemon's place.
scripts/assemble-bundle "$build/stage" "$data/devnet" "$data/fake-bundle"
cp "$build/testsupport/fake-velmo-desktop-node" \
  "$data/fake-bundle/libexec/velmo-korvex/velmo-desktop-node"
# The floor's small file: a few lines, rewritten by nothing.
for i in $(seq 1 40); do echo "line $i of the small file app_floor reads every 2 seconds"; done \
  >"$data/floor.txt"

bench_xvfb "$data"

driver=(/usr/bin/python3 bench/app_window.py
  --app "$data/bundle/bin/velmo-korvex" --app-data "$data/app"
  --fake-app "$data/fake-bundle/bin/velmo-korvex" --fake-data "$data/fake"
  --floor "$build/bench/app_floor" --floor-file "$data/floor.txt"
  ${driver_args[@]+"${driver_args[@]}"})
echo "app window: devnet of $nodes relay node(s), DISPLAY $DISPLAY, build $build" >&2
if [ "$session_bus" -eq 1 ]; then
  dbus-run-session -- sh -c 'dbus-update-activation-environment DISPLAY && exec "$@"' \
    driver "${driver[@]}"
else
  env -u DBUS_SESSION_BUS_ADDRESS "${driver[@]}"
fi
