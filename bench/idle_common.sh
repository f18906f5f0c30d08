# Shared by bench/daemon_idle.sh, bench/app_idle.sh and bench/app_window.sh (sourced, not
# run): the Release build, the devnet, an X server, stopping what a run started, and a
# process's memory and CPU time from /proc.

# bench_build DIR TARGET...: DIR made as a Release build when missing, then the targets built.
bench_build() {
  local dir="$1"
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$dir" --target "$@" >/dev/null
}

# bench_devnet BUILD DATA NODES: the devnet of NODES relay nodes in DATA/devnet, in the
# background until it says it is ready; its pid in devnet_pid.
bench_devnet() {
  "$1/devnet/velmo-devnet" --dir "$2/devnet" --nodes "$3" >"$2/devnet.out" 2>&1 &
  devnet_pid=$!
  for _ in $(seq 1 200); do
    grep -q '^devnet ready ' "$2/devnet.out" 2>/dev/null && break
    sleep 0.05
  done
  grep -q '^devnet ready ' "$2/devnet.out" || { cat "$2/devnet.out" >&2; exit 1; }
}

# bench_xvfb DATA: an X server of its own in the background (Xvfb, no window manager, no
# TCP), once it is ready; its pid in xvfb_pid and its display exported as DISPLAY.
bench_xvfb() {
  Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$1/display" >"$1/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 200); do
    [ -s "$1/display" ] && break
    sleep 0.05
  done
  [ -s "$1/display" ] || { cat "$1/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -n 1 "$1/display")"
}

# bench_stop PID...: SIGTERM to each one given (blanks skipped) and its end awaited.
bench_stop() {
  local pid
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# bench_rss_anon PID: the process's anonymous resident memory (RssAnon, kB): its heap and
# stacks, without the mapped program and libraries.
bench_rss_anon() {
  awk '/^RssAnon:/ {print $2}' "/proc/$1/status"
}

# bench_sample PID: "<VmRSS kB> <VmHWM kB> <CPU ms> <threads>" of the process now.
bench_sample() {
  local rss hwm threads stat utime stime
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status")
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$1/status")
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$1/status")
  # The command name in field 2 may hold blanks; count the fields after its ")".
  stat=$(sed 's/^.*) //' "/proc/$1/stat")
  utime=$(echo "$stat" | awk '{print $12}')
  stime=$(echo "$stat" | awk '{print $13}')
  echo "$rss $hwm $(((utime + stime) * 1000 / $(getconf CLK_TCK))) $threads"
}
