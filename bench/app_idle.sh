#!/usr/bin/env bash
# The app's and its daemon's resource use while the app sits in the background as a person
# leaves it: starts the devnet, then the app (offscreen platform) from an install tree with
# the devnet's presets, waits until its daemon is connected, lets both run, and prints each
# one's resident memory and CPU time; then sends SIGTERM to the app and measures how long it
# takes until both processes are gone.
#
#   bench/app_idle.sh [--build DIR] [--nodes N] [SECONDS]
#
#   --build DIR  the build folder (default build-bench, made as a Release build when missing)
#   --nodes N    relay nodes the devnet lists (default 3)
#   SECONDS      how long both run idle (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
nodes=3
seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="${2:?--build needs a folder}"; shift ;;
    --nodes) nodes="${2:?--nodes needs a count}"; shift ;;
    [0-9]*) seconds="$1" ;;
    *) echo "usage: bench/app_idle.sh [--build DIR] [--nodes N] [SECONDS]" >&2; exit 2 ;;
  esac
  shift
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target velmo-devnet velmo-desktop-node velmo-korvex >/dev/null

data=$(mktemp -d "${TMPDIR:-/tmp}/velmo-app-idle-XXXXXX")
devnet_pid=""
app_pid=""
cleanup() {
  for pid in "$app_pid" "$devnet_pid"; do
    [ -n "$pid" ] || continue
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$data"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$build/devnet/velmo-devnet" --dir "$data/devnet" --nodes "$nodes" >"$data/devnet.out" 2>&1 &
devnet_pid=$!
for _ in $(seq 1 200); do
  grep -q '^devnet ready ' "$data/devnet.out" 2>/dev/null && break
  sleep 0.05
done
grep -q '^devnet ready ' "$data/devnet.out" || { cat "$data/devnet.out" >&2; exit 1; }

scripts/assemble-bundle "$build/stage" "$data/devnet" "$data/bundle"
node="$data/xdg-data/Velmo Korvex/node/v2"
XDG_DATA_HOME="$data/xdg-data" XDG_CONFIG_HOME="$data/xdg-config" XDG_RUNTIME_DIR="$data" \
  QT_QPA_PLATFORM=offscreen "$data/bundle/bin/velmo-korvex" >"$data/app.log" 2>&1 &
app_pid=$!

# From the daemon's first finished step on: the start itself is not idle.
for _ in $(seq 1 400); do
  grep -q '"state": "connected"' "$node/status.json" 2>/dev/null && break
  kill -0 "$app_pid" 2>/dev/null || { cat "$data/app.log" >&2; exit 1; }
  sleep 0.05
done
grep -q '"state": "connected"' "$node/status.json" ||
  { echo "app idle: the daemon did not connect" >&2; exit 1; }
daemon_pid=$(cat "$node/velmo-desktop-node.pid")

ticks=$(getconf CLK_TCK)
# "<rss kB> <cpu ms> <threads>" of a process now.
sample() {
  local rss threads stat utime stime
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status")
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$1/status")
  stat=$(sed 's/^.*) //' "/proc/$1/stat")
  utime=$(echo "$stat" | awk '{print $12}')
  stime=$(echo "$stat" | awk '{print $13}')
  echo "$rss $(((utime + stime) * 1000 / ticks)) $threads"
}

read -r app_rss0 app_cpu0 app_threads0 < <(sample "$app_pid")
read -r node_rss0 node_cpu0 node_threads0 < <(sample "$daemon_pid")
start=$(date +%s%N)
sleep "$seconds"
read -r app_rss1 app_cpu1 app_threads1 < <(sample "$app_pid")
read -r node_rss1 node_cpu1 node_threads1 < <(sample "$daemon_pid")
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

printf 'app idle: %s s with the daemon connected to a devnet of %s relay node(s)\n' "$seconds" "$nodes"
for who in app node; do
  eval "rss0=\$${who}_rss0 rss1=\$${who}_rss1 cpu0=\$${who}_cpu0 cpu1=\$${who}_cpu1 threads=\$${who}_threads1"
  awk -v who="$who" -v rss0="$rss0" -v rss1="$rss1" -v cpu=$((cpu1 - cpu0)) -v ms="$elapsed_ms" \
    -v threads="$threads" 'BEGIN {
      printf "  %-4s VmRSS %d kB then %d kB, CPU %d ms in %.1f s (%.3f%% of one core), %d threads\n",
        (who == "node" ? "daemon" : who), rss0, rss1, cpu, ms / 1000, 100 * cpu / ms, threads }'
done
printf '  quit on SIGTERM until both are gone: %s ms, the app'"'"'s exit code %s\n' "$quit_ms" "$code"
