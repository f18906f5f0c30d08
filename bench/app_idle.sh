#!/usr/bin/env bash
# The app's and its daemon's resource use while the app sits in the background as a person
# leaves it: starts the devnet, then the app (offscreen platform) from an install tree with
# the devnet's presets, waits until its daemon is connected, lets both run, and prints each
# one's resident memory and CPU time; then sends SIGTERM to the app and measures how long it
# takes until both processes are gone.
#
# With --join the node contributes meanwhile and the Contribution tab is in front: the app
# runs on an X server of its own (Xvfb, the xcb platform, no window manager), where a person's
# clicks are made with xdotool: the join is made in a first run of the app with its
# accessibility bridge on, which tells where to click (bench/app_locate.py, inside a private
# session bus); the measured run has no session bus and no bridge, as on most desktops, brings
# the Contribution tab to the front and is sampled from the first receipt on.
#
#   bench/app_idle.sh [--build DIR] [--nodes N] [--join] [SECONDS]
#
#   --build DIR  the build folder (default build-bench, made as a Release build when missing)
#   --nodes N    relay nodes the devnet lists (default 3)
#   --join       join from the Contribution tab first (needs xvfb, xdotool, dbus and
#                Debian's python3 with gi's Atspi)
#   SECONDS      how long both run idle (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
nodes=3
seconds=60
join=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="${2:?--build needs a folder}"; shift ;;
    --nodes) nodes="${2:?--nodes needs a count}"; shift ;;
    --join) join=1 ;;
    [0-9]*) seconds="$1" ;;
    *) echo "usage: bench/app_idle.sh [--build DIR] [--nodes N] [--join] [SECONDS]" >&2; exit 2 ;;
  esac
  shift
done

. bench/idle_common.sh
bench_build "$build" velmo-devnet velmo-desktop-node velmo-korvex

if [ "$join" -eq 1 ]; then
  for tool in Xvfb xdotool dbus-run-session dbus-update-activation-environment; do
    command -v "$tool" >/dev/null || { echo "app idle: --join needs $tool" >&2; exit 1; }
  done
  /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
    { echo "app idle: --join needs Debian's python3 with gi's Atspi" >&2; exit 1; }
fi

data=$(mktemp -d "${TMPDIR:-/tmp}/velmo-app-idle-XXXXXX")
devnet_pid=""
app_pid=""
xvfb_pid=""
cleanup() {
  bench_stop "$app_pid" "$devnet_pid" "$xvfb_pid"
  rm -rf "$data"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

bench_devnet "$build" "$data" "$nodes"

scripts/assemble-bundle "$build/stage" "$data/devnet" "$data/bundle"
node="$data/xdg-data/Velmo Korvex/node/v2"
app_env=(XDG_DATA_HOME="$data/xdg-data" XDG_CONFIG_HOME="$data/xdg-config" XDG_RUNTIME_DIR="$data")

# Waits until the running daemon's document says connected (not the last document of a
# daemon stopped before), while the app runs.
connected() {
  grep -q '"state": "running"' "$node/status.json" 2>/dev/null &&
    grep -q '"state": "connected"' "$node/status.json" 2>/dev/null
}
wait_connected() {
  for _ in $(seq 1 400); do
    connected && return 0
    kill -0 "$app_pid" 2>/dev/null || { cat "$data/app.log" >&2; exit 1; }
    sleep 0.05
  done
  echo "app idle: the daemon did not connect" >&2
  exit 1
}

if [ "$join" -eq 0 ]; then
  env "${app_env[@]}" QT_QPA_PLATFORM=offscreen "$data/bundle/bin/velmo-korvex" >"$data/app.log" 2>&1 &
  app_pid=$!
  # From the daemon's first finished step on: the start itself is not idle.
  wait_connected
else
  bench_xvfb "$data"
  # The join, made in a run with the accessibility bridge, which finds where to click.
  dbus-run-session -- sh -c 'dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR &&
    exec /usr/bin/python3 "$@"' locate bench/app_locate.py "$node/status.json" -- \
    env "${app_env[@]}" QT_QPA_PLATFORM=xcb "$data/bundle/bin/velmo-korvex" >"$data/locate.out" \
    2>"$data/locate.log" || { cat "$data/locate.log" >&2; exit 1; }
  read -r _ tab_x tab_y < <(grep '^tab ' "$data/locate.out")

  # The measured run: no session bus, so no accessibility bridge. The node is joined still.
  env -u DBUS_SESSION_BUS_ADDRESS "${app_env[@]}" QT_QPA_PLATFORM=xcb \
    "$data/bundle/bin/velmo-korvex" >"$data/app.log" 2>&1 &
  app_pid=$!
  wait_connected
  sleep 1
  xdotool mousemove "$tab_x" "$tab_y" click 1
  # From the first receipt on: the join and its first round are not idle.
  for _ in $(seq 1 1200); do
    grep -Eq '"verified": [1-9]' "$node/status.json" 2>/dev/null && break
    sleep 0.05
  done
  grep -Eq '"verified": [1-9]' "$node/status.json" ||
    { echo "app idle: no receipt after the join" >&2; exit 1; }
  sleep 2
fi
daemon_pid=$(cat "$node/velmo-desktop-node.pid")


# The contribution's count of verified receipts (the first number under that key).
receipts() { grep -Eo '"verified": [0-9]+' "$node/status.json" | head -n 1 | grep -Eo '[0-9]+$' || true; }
receipts0=$(receipts)
read -r app_rss0 _ app_cpu0 app_threads0 < <(bench_sample "$app_pid")
read -r node_rss0 _ node_cpu0 node_threads0 < <(bench_sample "$daemon_pid")
start=$(date +%s%N)
sleep "$seconds"
read -r app_rss1 _ app_cpu1 app_threads1 < <(bench_sample "$app_pid")
read -r node_rss1 _ node_cpu1 node_threads1 < <(bench_sample "$daemon_pid")
receipts1=$(receipts)
elapsed_ms=$((($(date +%s%N) - start) / 1000000))

# The quit: SIGTERM to the app until both processes are gone.
quit_start=$(date +%s%N)
kill -TERM "$app_pid"
code=0
wait "$app_pid" || code=$?
app_pid=""
while [ -e "/proc/$daemon_pid" ] && ! grep -q '^State:.*Z' "/proc/$daemon_pid/status" 2>/dev/null; do
  sleep 0.005
done
quit_ms=$((($(date +%s%N) - quit_start) / 1000000))

if [ "$join" -eq 1 ]; then
  printf 'app idle: %s s with the daemon joined from the Contribution tab (in front, on Xvfb)' "$seconds"
  printf ' and contributing to a devnet of %s relay node(s)\n' "$nodes"
  printf '  verified receipts when the sampling began and ended: %s, %s\n' "$receipts0" "$receipts1"
else
  printf 'app idle: %s s with the daemon connected to a devnet of %s relay node(s)\n' "$seconds" "$nodes"
fi
for who in app node; do
  eval "rss0=\$${who}_rss0 rss1=\$${who}_rss1 cpu0=\$${who}_cpu0 cpu1=\$${who}_cpu1 threads=\$${who}_threads1"
  awk -v who="$who" -v rss0="$rss0" -v rss1="$rss1" -v cpu=$((cpu1 - cpu0)) -v ms="$elapsed_ms" \
    -v threads="$threads" 'BEGIN {
      printf "  %-4s VmRSS %d kB then %d kB, CPU %d ms in %.1f s (%.3f%% of one core), %d threads\n",
        (who == "node" ? "daemon" : who), rss0, rss1, cpu, ms / 1000, 100 * cpu / ms, threads }'
done
printf '  quit on SIGTERM until both are gone: %s ms, the app'"'"'s exit code %s\n' "$quit_ms" "$code"
