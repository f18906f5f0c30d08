#!/usr/bin/env bash
# The daemon's resource use while it follows a network and nothing else happens: starts the
# devnet and the daemon (the app's arguments, as scripts/run uses them, with the probe role
# not joined; standard input stays open as the app keeps it), lets it run, then prints its
# resident memory (VmRSS now, VmHWM the peak), its CPU time (user + system) and threads,
# and how long the stop on SIGTERM took. Beside it runs bench/library_floor, the daemon's
# libraries with one HTTPS request to the devnet under the same trust and nothing else: its
# memory is the floor, and the difference is what the daemon's own code holds. The daemon's
# RssAnon is also sampled every SAMPLE seconds over the run, so growth with uptime shows.
#
#   bench/daemon_idle.sh [--build DIR] [--nodes N] [--no-probe | --join] [--system-ca]
#                        [--cpu LIST] [--fast] [--sample S] [SECONDS]
#
#   --build DIR  the build folder with the two programs (default build-bench, made as a
#                Release build when missing)
#   --nodes N    relay nodes the devnet lists (default 3)
#   --no-probe   the daemon without the probe role (and so without the owner role)
#   --join       join the probe.v1 role first and measure from its first accepted round on
#                (the devnet's rounds last 60 s, 8 assignments each)
#   --system-ca  trust the system's CA bundle and the devnet's CA (one file of both named by
#                SSL_CERT_FILE, as an installed daemon that follows the devnet would have),
#                not the devnet's CA alone: every TLS context then holds the whole bundle
#   --cpu LIST   run the daemon and the floor on these cores (taskset -c LIST), so that runs
#                on a shared machine compare
#   --fast       the daemon's periods shortened (follow and status 1 s, peer checks, owner
#                refresh and discovery 2 s, the probe role's step 1 s) through its test
#                variables: many steps in a short run, to see whether anything grows per step
#   --sample S   seconds between two samples of the RssAnon series (default 10)
#   SECONDS      how long the daemon follows (default 60; the follow period is 30 s, so
#                60 s covers the first step and two more)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
nodes=3
seconds=60
probe=1
join=0
system_ca=0
cpus=""
fast=0
sample=10
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="${2:?--build needs a folder}"; shift ;;
    --nodes) nodes="${2:?--nodes needs a count}"; shift ;;
    --no-probe) probe=0 ;;
    --join) join=1 ;;
    --system-ca) system_ca=1 ;;
    --cpu) cpus="${2:?--cpu needs a core list}"; shift ;;
    --fast) fast=1 ;;
    --sample) sample="${2:?--sample needs seconds}"; shift ;;
    [0-9]*) seconds="$1" ;;
    *) echo "usage: bench/daemon_idle.sh [--build DIR] [--nodes N] [--no-probe | --join] [--system-ca] [--cpu LIST] [--fast] [--sample S] [SECONDS]" >&2; exit 2 ;;
  esac
  shift
done

. bench/idle_common.sh
bench_build "$build" velmo-devnet velmo-desktop-node library_floor
pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")

data=$(mktemp -d "${TMPDIR:-/tmp}/velmo-idle-XXXXXX")
devnet_pid=""
daemon_pid=""
holder_pid=""
floor_pid=""
cleanup() {
  bench_stop "$daemon_pid" "$floor_pid" "$holder_pid" "$devnet_pid"
  rm -rf "$data"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

bench_devnet "$build" "$data" "$nodes"

args=("-wallet=$data/node/wallet" "-network=$data/devnet/network.json"
  "-status-file=$data/node/v2/status.json")
if [ "$probe" -eq 1 ]; then
  args+=("-probe-network=$data/devnet/probe-network.json"
    "-probe-state=$data/node/v2/probe-state.json" "-control=stdin" "-bind-confirm")
fi
# A pipe that nothing writes to: open, as the app holds the daemon's standard input.
mkfifo "$data/stdin"
sleep infinity >"$data/stdin" &
holder_pid=$!
trust="$data/devnet/ca.pem"
system_bundle=/etc/ssl/certs/ca-certificates.crt
if [ "$system_ca" -eq 1 ]; then
  [ -r "$system_bundle" ] || { echo "daemon idle: no $system_bundle" >&2; exit 1; }
  trust="$data/trust.pem"
  cat "$system_bundle" "$data/devnet/ca.pem" >"$trust"
fi
periods=()
if [ "$fast" -eq 1 ]; then
  periods=(VELMO_DESKTOP_NODE_TEST_FOLLOW_EVERY=1s VELMO_DESKTOP_NODE_TEST_STATUS_EVERY=1s
    VELMO_DESKTOP_NODE_TEST_VERIFY_EVERY=2s VELMO_DESKTOP_NODE_TEST_OWNER_EVERY=2s
    VELMO_DESKTOP_NODE_TEST_PROBE_EVERY=1s VELMO_DESKTOP_NODE_TEST_DISCOVER_EVERY=2s)
fi
env "${periods[@]}" SSL_CERT_FILE="$trust" "${pin[@]}" "$build/node/cmd/velmo-desktop-node" \
  "${args[@]}" <"$data/stdin" 2>"$data/node.log" &
daemon_pid=$!

control=$(sed -n 's/^devnet ready control=\([^ ]*\).*/\1/p' "$data/devnet.out")
SSL_CERT_FILE="$trust" "${pin[@]}" "$build/bench/library_floor" "$control/v2/directory" \
  >"$data/floor.out" 2>&1 &
floor_pid=$!

# From the first finished step on: the start itself (key creation, first fetch) is not idle.
for _ in $(seq 1 200); do
  grep -q '"state": "connected"' "$data/node/v2/status.json" 2>/dev/null && break
  kill -0 "$daemon_pid" 2>/dev/null || { cat "$data/node.log" >&2; exit 1; }
  sleep 0.05
done
if [ "$join" -eq 1 ] && [ "$probe" -eq 1 ]; then
  echo '{"id":"join-1","probe":"join","v":"velmo-korvex/desktop-node-command@1"}' >"$data/stdin"
  for _ in $(seq 1 600); do
    grep -q '"kind": "contribution"' "$data/node/v2/status.json" 2>/dev/null &&
      grep -q 'accepted with a signed receipt' "$data/node/v2/status.json" && break
    sleep 0.1
  done
  grep -q 'accepted with a signed receipt' "$data/node/v2/status.json" ||
    { echo "daemon idle: no round was accepted" >&2; exit 1; }
else
  join=0
fi
for _ in $(seq 1 200); do
  grep -q '^library floor ready' "$data/floor.out" 2>/dev/null && break
  kill -0 "$floor_pid" 2>/dev/null || { cat "$data/floor.out" >&2; exit 1; }
  sleep 0.05
done
grep -q '^library floor ready' "$data/floor.out" || { cat "$data/floor.out" >&2; exit 1; }
read -r rss0 hwm0 cpu0 threads0 < <(bench_sample "$daemon_pid")
anon0=$(bench_rss_anon "$daemon_pid")
start=$(date +%s%N)
series="$anon0"
for ((t = sample; t < seconds; t += sample)); do
  sleep "$sample"
  series="$series $(bench_rss_anon "$daemon_pid")"
done
sleep $((seconds - (seconds - 1) / sample * sample))
read -r floor_rss _ _ _ < <(bench_sample "$floor_pid")
floor_anon=$(bench_rss_anon "$floor_pid")
read -r rss1 hwm1 cpu1 threads1 < <(bench_sample "$daemon_pid")
anon1=$(bench_rss_anon "$daemon_pid")
series="$series $anon1"
elapsed_ms=$((($(date +%s%N) - start) / 1000000))

stop_start=$(date +%s%N)
kill -TERM "$daemon_pid"
code=0
wait "$daemon_pid" || code=$?
stop_ms=$((($(date +%s%N) - stop_start) / 1000000))
daemon_pid=""

printf 'daemon idle: %s s following a devnet of %s relay node(s), probe role %s, trusting %s\n' \
  "$seconds" "$nodes" \
  "$([ "$probe" -eq 0 ] && echo off || { [ "$join" -eq 1 ] && echo "on, joined" || echo "on, not joined"; })" \
  "$([ "$system_ca" -eq 1 ] && echo "the system's bundle and the devnet CA" || echo "the devnet CA")"
printf '  after the first step: VmRSS %s kB, RssAnon %s kB, VmHWM %s kB, CPU %s ms, %s threads\n' \
  "$rss0" "$anon0" "$hwm0" "$cpu0" "$threads0"
printf '  after %s s:           VmRSS %s kB, RssAnon %s kB, VmHWM %s kB, CPU %s ms, %s threads\n' \
  "$seconds" "$rss1" "$anon1" "$hwm1" "$cpu1" "$threads1"
printf '  RssAnon every %s s: %s kB\n' "$sample" "$series"
printf '  library floor: VmRSS %s kB, RssAnon %s kB; the daemon above it: VmRSS %+d kB, RssAnon %+d kB\n' \
  "$floor_rss" "$floor_anon" $((rss1 - floor_rss)) $((anon1 - floor_anon))
awk -v cpu=$((cpu1 - cpu0)) -v ms="$elapsed_ms" \
  'BEGIN { printf "  CPU while idle: %d ms in %.1f s (%.3f%% of one core)\n", cpu, ms / 1000, 100 * cpu / ms }'
printf '  stop on SIGTERM: %s ms, exit code %s\n' "$stop_ms" "$code"
