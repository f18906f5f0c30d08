#!/usr/bin/python3
"""The app's window measured from outside, beside app_floor, in one run on the X server of
DISPLAY (bench/app_window.sh gives it a private Xvfb, no window manager, and a session bus).

For the app (its real daemon following a devnet) and app_floor in turn, REPS times:
  - exec -> its window mapped, and the longest _NET_WM_PING stall in the 3 s after that;
  - VmRSS and RssAnon IDLE seconds after the exec;
  - the UI thread's stalls (ping round trips every INTERVAL s) over PING seconds with the
    first tab in front, then over SWITCHES tab switches (Ctrl+Tab, one a GAP s after the
    window answers again);
  - the window closed as a person closes it (the close a window manager asks for): where the
    window went, then CPU time and wake-ups (voluntary context switches of all threads) over
    CPU seconds in that state, and the memory after it;
  - SIGTERM until the program (and the app's daemon) is gone.
Then, for each hostile document, the app once more (the fake daemon, which writes nothing, so
the documents written here stay): memory with a small document, stalls and memory with the
hostile one while every tab comes to the front, and memory once the small one is back.

    app_window.py --app BIN --app-data DIR --fake-app BIN --fake-data DIR --floor BIN
                  --floor-file FILE [options]

Prints a summary (minimum and median over the repetitions) on standard output and the runs as
they end on standard error; --json FILE keeps every figure. Debian's python3 and python3-xlib.
"""

import argparse
import json
import math
import os
import signal
import statistics
import subprocess
import sys
import time

import app_documents
from app_x11 import Pinger, Screen, now

CLK_TCK = os.sysconf("SC_CLK_TCK")
TABS = 7
STARTUP_WATCH = 3.0  # seconds after the map in which the start-up's stalls are taken
RESPONSIVE = 0.1  # a window answers again once no ping older than this is unanswered
LAUNCH_LIMIT = 60.0


def log(text):
    print(text, file=sys.stderr, flush=True)


# --- /proc ----------------------------------------------------------------------------------

def memory(pid):
    """VmRSS, RssAnon and VmHWM in kB."""
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "RssAnon", "VmHWM"):
                fields[key] = int(value.split()[0])
    return fields


def cpu_ticks(pid):
    """utime + stime of every thread, in clock ticks (1/CLK_TCK s)."""
    with open("/proc/%d/stat" % pid) as f:
        # The command name may hold blanks and brackets: count from the last ")".
        rest = f.read().rsplit(")", 1)[1].split()
    return int(rest[11]) + int(rest[12])


def wakeups(pid):
    """Voluntary context switches of every thread so far, by thread name and id: each is one
    time the thread went to sleep, so their sum counts its wake-ups (a thread put off the core
    by another's work, as on a loaded machine, is not counted)."""
    counts = {}
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return counts
    for tid in tasks:
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                fields = dict(l.split(":", 1) for l in f.read().splitlines() if ":" in l)
        except OSError:
            continue
        counts["%s/%s" % (fields["Name"].strip(), tid)] = int(fields["voluntary_ctxt_switches"])
    return counts


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# --- figures --------------------------------------------------------------------------------

def p99(values):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[max(0, math.ceil(0.99 * len(ordered)) - 1)]


def ms(seconds):
    """A duration as a person reads it: milliseconds, or seconds from 10 s on."""
    return "%.0f ms" % (1000 * seconds) if seconds < 10 else "%.1f s" % seconds


# --- one program ----------------------------------------------------------------------------

class Program:
    """One of the measured programs: how it is started, and where its status file is."""

    def __init__(self, name, title, argv, env, status_file=None, pid_file=None):
        self.name = name
        self.title = title
        self.argv = argv
        self.env = env
        self.status_file = status_file
        self.pid_file = pid_file


class Run:
    """One started copy of a program and its window on the screen."""

    def __init__(self, screen, program, options, output):
        self.screen = screen
        self.program = program
        self.options = options
        self.figures = {"program": program.name}
        since = len(screen.maps)
        self.started = now()
        self.proc = subprocess.Popen(program.argv, env=program.env, stdout=output,
                                     stderr=subprocess.STDOUT)
        found = screen.wait_for_top_level(self.proc.pid, program.title, since, LAUNCH_LIMIT)
        if found is None:
            self.stop()
            raise RuntimeError("%s mapped no window in %.0f s" % (program.name, LAUNCH_LIMIT))
        mapped, self.wid, others = found
        self.figures["mapped_s"] = mapped - self.started
        # Windows it mapped before its own (a widget shown before it has a parent flashes so).
        self.figures["other_windows_before_s"] = [t - self.started for t in others]
        # Keyboard focus, as a window manager gives a new window: the tab switches are keys.
        screen.focus(self.wid)
        pinger = self.pinger()
        while now() < mapped + STARTUP_WATCH:
            pinger.tick()
        self.settle(pinger, LAUNCH_LIMIT)
        self.figures["startup_stall_s"] = max(pinger.latencies(mapped, mapped + STARTUP_WATCH))

    def pinger(self):
        return Pinger(self.screen, self.wid, self.options.interval)

    def settle(self, pinger, limit):
        """Pings until the window answers again; False after `limit` s."""
        deadline = now() + limit
        while pinger.outstanding_since(now() - RESPONSIVE) is not None:
            if now() >= deadline:
                return False
            pinger.tick()
        return True

    def memory(self, key):
        self.figures[key] = memory(self.proc.pid)

    def wait_until(self, moment):
        while now() < moment:
            self.screen.pump(moment - now())

    def stalls(self, key, seconds, switches, budget=None):
        """Ping round trips over `seconds`, or over `switches` tab switches (Ctrl+Tab, each
        one GAP s after the one before and once the window answers again), whichever lasts
        longer; no switch is begun after `budget` s."""
        opts = self.options
        pinger = self.pinger()
        start = now()
        presses = []
        unanswered = 0
        next_press = start + opts.gap
        while True:
            t = now()
            if budget is not None and t >= start + budget:
                switches = len(presses)
            if len(presses) < switches and t >= next_press:
                if not self.settle(pinger, opts.stall_limit):
                    unanswered += 1
                self.screen.key("Control_L", "Tab")
                presses.append(now())
                next_press = now() + opts.gap
            elif len(presses) >= switches and t >= max(start + seconds, next_press):
                break
            pinger.tick()
        if not self.settle(pinger, opts.stall_limit):
            unanswered += 1
        end = now()
        latencies = pinger.latencies(start, end)
        switch_stalls = []
        for i, pressed in enumerate(presses):
            own = pinger.latencies(pressed, presses[i + 1] if i + 1 < len(presses) else end)
            switch_stalls.append(max(own) if own else float("nan"))
        self.figures[key] = {
            "seconds": end - start,
            "pings": len(latencies),
            "max_s": max(latencies) if latencies else float("nan"),
            "p99_s": p99(latencies),
            "switch_stalls_s": switch_stalls,
            "unanswered_switches": unanswered,
        }

    def close_window(self):
        """The close a person makes; what became of the window (hidden, or still shown)."""
        since_unmaps = len(self.screen.unmaps)
        since_iconify = len(self.screen.iconify_requests)
        self.screen.ask_close(self.wid)
        self.wait_until(now() + 1.0)
        hidden = any(w == self.wid for _, w in self.screen.unmaps[since_unmaps:])
        iconify = any(w == self.wid for _, w in self.screen.iconify_requests[since_iconify:])
        viewable = self.screen.is_viewable(self.wid)
        if hidden and not viewable:
            state = "hidden (tray only)"
        elif iconify:
            state = "minimise asked of a window manager; none here, so still shown"
        else:
            state = "still shown" if viewable else "gone"
        self.figures["closed_state"] = state
        self.figures["tray_icon_docked"] = bool(self.screen.docked)

    def idle_cpu(self, seconds):
        ticks0 = cpu_ticks(self.proc.pid)
        wakes0 = wakeups(self.proc.pid)
        t0 = now()
        self.wait_until(t0 + seconds)
        ticks1 = cpu_ticks(self.proc.pid)
        wakes1 = wakeups(self.proc.pid)
        elapsed = now() - t0
        by_thread = {t: n - wakes0.get(t, 0) for t, n in wakes1.items()}
        self.figures["idle_cpu"] = {"seconds": elapsed, "ticks": ticks1 - ticks0,
                                    "ms": 1000.0 * (ticks1 - ticks0) / CLK_TCK,
                                    "percent": 100.0 * (ticks1 - ticks0) / CLK_TCK / elapsed,
                                    "wakeups_per_s": sum(by_thread.values()) / elapsed,
                                    "wakeups_by_thread": by_thread}

    def stop(self):
        """SIGTERM until the program and the daemon it ran are gone."""
        daemon = None
        if self.program.pid_file:
            try:
                with open(self.program.pid_file) as f:
                    daemon = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                daemon = None
        t0 = now()
        self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
        while daemon is not None and alive(daemon) and now() < t0 + 30:
            time.sleep(0.005)
        self.figures["quit_s"] = now() - t0
        self.figures["exit_code"] = code


# --- the runs -------------------------------------------------------------------------------

def measure_idle(screen, program, opts, output):
    """One repetition of a program: start-up, idle memory, stalls, the close, idle CPU. Its
    figures, and the app's status document when its daemon was connected then."""
    run = Run(screen, program, opts, output)
    document = None
    try:
        run.wait_until(run.started + opts.idle)
        run.memory("idle_memory")
        if program.status_file:
            document = connected_document(program.status_file)
            run.figures["connected"] = document is not None
        run.stalls("stalls_idle", opts.ping, 0)
        run.stalls("stalls_switching", 0, opts.switches)
        run.close_window()
        run.wait_until(now() + 2.0)
        run.idle_cpu(opts.cpu)
        run.memory("closed_memory")
    finally:
        run.stop()
    return run.figures, document


def daemon_pid(program, limit):
    """The pid the app recorded for the daemon it started, once it has; None after `limit`."""
    deadline = now() + limit
    while now() < deadline:
        try:
            with open(program.pid_file) as f:
                return int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            time.sleep(0.05)
    return None


def with_pid(document, pid):
    """The document as the daemon `pid` writes it: the app holds its cards back until a
    document of the daemon it started comes."""
    tree = json.loads(document)
    tree["pid"] = pid
    return json.dumps(tree, separators=(",", ":")).encode()


def measure_hostile(screen, program, kind, small, opts, output):
    """The app with a small document, then the hostile one, then the small one again."""
    app_documents.write(program.status_file, small)
    run = Run(screen, program, opts, output)
    try:
        pid = daemon_pid(program, opts.idle)
        if pid is not None:
            small = with_pid(small, pid)
            app_documents.write(program.status_file, small)
        run.wait_until(run.started + opts.idle)
        run.memory("small_memory")
        document = app_documents.hostile(kind, json.loads(small))
        run.figures["document_bytes"] = len(document)
        app_documents.write(program.status_file, document)
        # Every tab once in front, each for at least one 2-second read.
        run.stalls("stalls_hostile", opts.ping, TABS, opts.hostile_limit)
        run.memory("hostile_memory")
        app_documents.write(program.status_file, small)
        run.stalls("stalls_after", 0, TABS, opts.hostile_limit)
        run.wait_until(now() + opts.idle)
        run.memory("after_memory")
    finally:
        run.stop()
    run.figures["document"] = kind
    return run.figures


def connected_document(path):
    """The daemon's document as bytes when it says running and connected, else None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
        doc = json.loads(data)
        if doc.get("state") == "running" and doc["network"]["state"] == "connected":
            return data
    except (OSError, ValueError, KeyError, TypeError):
        pass
    return None


# --- the summary ----------------------------------------------------------------------------

def line(label, values, unit=""):
    values = [v for v in values if v is not None and not (isinstance(v, float) and math.isnan(v))]
    if not values:
        return "  %-44s -" % label
    return "  %-44s min %s  median %s%s" % (label, fmt(min(values)), fmt(statistics.median(values)),
                                           unit)


def fmt(v):
    """Small fractions (a share of a core) keep three decimals; the rest one."""
    if not isinstance(v, float):
        return str(v)
    return ("%.3f" % v) if abs(v) < 1 else ("%.1f" % v)


def summary(idle_runs, hostile_runs, opts):
    out = []
    by = {}
    for r in idle_runs:
        by.setdefault(r["program"], []).append(r)
    medians = {}
    for name in ("app", "app_floor"):
        runs = by.get(name, [])
        if not runs:
            continue
        out.append("%s (%d runs)" % (name, len(runs)))
        idle = opts.idle
        rows = [
            ("exec -> window mapped (ms)", lambda r: 1000 * r["mapped_s"]),
            ("its other top-levels mapped before it", lambda r: len(r["other_windows_before_s"])),
            ("longest stall in the 3 s after the map (ms)", lambda r: 1000 * r["startup_stall_s"]),
            ("VmRSS %d s after the exec (kB)" % idle, lambda r: r["idle_memory"]["VmRSS"]),
            ("RssAnon %d s after the exec (kB)" % idle, lambda r: r["idle_memory"]["RssAnon"]),
            ("stalls, first tab in front: max (ms)", lambda r: 1000 * r["stalls_idle"]["max_s"]),
            ("stalls, first tab in front: p99 (ms)", lambda r: 1000 * r["stalls_idle"]["p99_s"]),
            ("stalls, %d tab switches: max (ms)" % opts.switches,
             lambda r: 1000 * r["stalls_switching"]["max_s"]),
            ("stalls, %d tab switches: p99 (ms)" % opts.switches,
             lambda r: 1000 * r["stalls_switching"]["p99_s"]),
            ("CPU closed, %d s (ms, in 10 ms ticks)" % opts.cpu, lambda r: r["idle_cpu"]["ms"]),
            ("CPU closed (% of a core)", lambda r: r["idle_cpu"]["percent"]),
            ("wake-ups closed, all threads (/s)", lambda r: r["idle_cpu"]["wakeups_per_s"]),
            ("RssAnon after the closed time (kB)", lambda r: r["closed_memory"]["RssAnon"]),
            ("SIGTERM until gone (ms)", lambda r: 1000 * r["quit_s"]),
        ]
        rows = [(label, [f(r) for r in runs]) for label, f in rows]
        for label, values in rows:
            out.append(line(label, values))
            medians.setdefault(label, {})[name] = statistics.median(values) if values else None
        states = sorted({r["closed_state"] for r in runs})
        docked = sorted({str(r["tray_icon_docked"]) for r in runs})
        out.append("  closed: %s; tray icon docked: %s" % ("; ".join(states), ", ".join(docked)))
        if name == "app":
            out.append("  daemon connected at the idle sample: %d of %d runs" %
                       (sum(1 for r in runs if r.get("connected")), len(runs)))
    if "app" in by and "app_floor" in by:
        out.append("app / app_floor (medians)")
        for label in ("exec -> window mapped (ms)", "RssAnon %d s after the exec (kB)" % opts.idle,
                      "VmRSS %d s after the exec (kB)" % opts.idle):
            a, f = medians[label]["app"], medians[label]["app_floor"]
            if a is not None and f:
                out.append("  %-44s %.2f x" % (label, a / f))
    for r in hostile_runs:
        s, h, a = r["small_memory"], r["hostile_memory"], r["after_memory"]
        st, af = r["stalls_hostile"], r["stalls_after"]
        out.append("app with %s (%d bytes)" % (app_documents.HOSTILE[r["document"]][1],
                                               r["document_bytes"]))
        out.append("  stalls over %.0f s, %d tab switches: max %s, p99 %s%s" %
                   (st["seconds"], len(st["switch_stalls_s"]), ms(st["max_s"]), ms(st["p99_s"]),
                    ", the window did not answer within %.0f s %d times" % (
                        opts.stall_limit, st["unanswered_switches"])
                    if st["unanswered_switches"] else ""))
        out.append("  each switch's longest stall: %s" %
                   ", ".join(ms(v) for v in st["switch_stalls_s"]))
        out.append("  VmRSS kB: small %d, hostile %d (peak %d), small again %d" %
                   (s["VmRSS"], h["VmRSS"], h["VmHWM"], a["VmRSS"]))
        out.append("  RssAnon kB: small %d, hostile %d, small again %d" %
                   (s["RssAnon"], h["RssAnon"], a["RssAnon"]))
        out.append("  back to the small document, %d switches: max %s, p99 %s" %
                   (len(af["switch_stalls_s"]), ms(af["max_s"]), ms(af["p99_s"])))
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--app", required=True, help="the app of the install tree with the real daemon")
    ap.add_argument("--app-data", required=True, help="its XDG folders' parent")
    ap.add_argument("--fake-app", help="the app of the install tree with the fake daemon")
    ap.add_argument("--fake-data", help="its XDG folders' parent")
    ap.add_argument("--floor", required=True, help="app_floor")
    ap.add_argument("--floor-file", required=True, help="the small file app_floor reads")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--idle", type=float, default=10.0)
    ap.add_argument("--ping", type=float, default=20.0)
    ap.add_argument("--switches", type=int, default=14)
    ap.add_argument("--gap", type=float, default=1.0)
    ap.add_argument("--cpu", type=float, default=60.0)
    ap.add_argument("--interval", type=float, default=0.01)
    ap.add_argument("--stall-limit", type=float, default=60.0,
                    help="seconds a switch waits for the window to answer again")
    ap.add_argument("--hostile-limit", type=float, default=240.0,
                    help="seconds after which a hostile document's run begins no switch")
    ap.add_argument("--hostile", default="peers,events,reason,name",
                    help="the hostile documents, or 'none'")
    ap.add_argument("--no-tray-host", action="store_true")
    ap.add_argument("--taskset", help="run the programs on these cores (taskset -c)")
    ap.add_argument("--app-env", action="append", default=[], metavar="NAME=VALUE",
                    help="set in the app's environment alone (a preloaded lag of the file "
                         "system: tests/slow_reads); may be given again")
    ap.add_argument("--json", help="write every figure to this file")
    ap.add_argument("--log", default=os.devnull, help="the programs' output")
    opts = ap.parse_args()
    hostile = [] if opts.hostile == "none" else opts.hostile.split(",")
    for kind in hostile:
        if kind not in app_documents.HOSTILE:
            ap.error("unknown document %r" % kind)
    if hostile and not (opts.fake_app and opts.fake_data):
        ap.error("the hostile documents need --fake-app and --fake-data")
    if hostile and opts.reps < 1:
        ap.error("the hostile documents are made from the daemon's document of a repetition")

    pin = ["taskset", "-c", opts.taskset] if opts.taskset else []
    base = {k: v for k, v in os.environ.items()}
    base["QT_QPA_PLATFORM"] = "xcb"

    def folders(data):
        env = dict(base, XDG_DATA_HOME=data + "/xdg-data", XDG_CONFIG_HOME=data + "/xdg-config",
                   XDG_RUNTIME_DIR=data + "/runtime")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        return env

    app_env = {}
    for setting in opts.app_env:
        name, equals, value = setting.partition("=")
        if not name or not equals:
            ap.error("--app-env needs NAME=VALUE, not %r" % setting)
        app_env[name] = value

    def app_program(binary, data):
        v2 = data + "/xdg-data/Velmo Korvex/node/v2"
        return Program("app", "Velmo Korvex", pin + [binary], dict(folders(data), **app_env),
                       v2 + "/status.json", v2 + "/velmo-desktop-node.pid")

    app = app_program(opts.app, opts.app_data)
    # The same folders as the app's, so both find the same environment.
    floor = Program("app_floor", "app_floor", pin + [opts.floor, opts.floor_file],
                    folders(opts.app_data))
    screen = Screen(tray_host=not opts.no_tray_host)
    output = open(opts.log, "ab")

    # A first start of each, not counted: the app makes its identity and data folders, and
    # both bring the libraries and fonts into the page cache, as a person's earlier use has.
    for program in (app, floor):
        log("warm-up: %s" % program.name)
        measure_idle(screen, program, argparse.Namespace(**dict(
            vars(opts), ping=0.0, switches=0, cpu=0.0, idle=2.0)), output)

    idle_runs = []
    small = None
    for rep in range(opts.reps):
        order = (app, floor) if rep % 2 == 0 else (floor, app)
        for program in order:
            figures, document = measure_idle(screen, program, opts, output)
            small = document or small
            figures["rep"] = rep
            idle_runs.append(figures)
            log("%s #%d: mapped %s, RssAnon %d kB, stalls max %s, switching max %s, "
                "closed %s, CPU %.0f ms" %
                (program.name, rep + 1, ms(figures["mapped_s"]),
                 figures["idle_memory"]["RssAnon"], ms(figures["stalls_idle"]["max_s"]),
                 ms(figures["stalls_switching"]["max_s"]), figures["closed_state"],
                 figures["idle_cpu"]["ms"]))
            idle = figures["idle_cpu"]
            if idle["seconds"] > 0:
                log("  wake-ups closed: %.2f/s (%s)" % (idle["wakeups_per_s"], ", ".join(
                    "%s %.2f" % (t, n / idle["seconds"])
                    for t, n in sorted(idle["wakeups_by_thread"].items(), key=lambda i: -i[1]))))

    hostile_runs = []
    if hostile:
        if small is None:
            raise RuntimeError("the daemon was never connected at an idle sample")
        fake = app_program(opts.fake_app, opts.fake_data)
        log("hostile documents from a small document of %d bytes" % len(small))
        for kind in hostile:
            figures = measure_hostile(screen, fake, kind, small, opts, output)
            hostile_runs.append(figures)
            log("app with %s: stalls max %s, VmRSS %d kB then %d kB" %
                (kind, ms(figures["stalls_hostile"]["max_s"]),
                 figures["hostile_memory"]["VmRSS"], figures["after_memory"]["VmRSS"]))

    if opts.json:
        with open(opts.json, "w") as f:
            json.dump({"idle": idle_runs, "hostile": hostile_runs,
                       "options": vars(opts)}, f, indent=1)
    print(summary(idle_runs, hostile_runs, opts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
