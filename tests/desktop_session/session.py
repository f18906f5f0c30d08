"""The world around one run of the app in a desktop session: an X server of its own, a private
session bus (which starts the accessibility bus on demand), the devnet, an install tree
assembled around the built app with the devnet's presets, and the app itself with a home,
data, settings and runtime folder in a temporary folder.

Everything started here is stopped by close(), newest first, whatever happened before; the
session is a context manager so that a failed check still ends every process. Only the
processes this module started are signalled, each by its own pid or process group.
"""

import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

# What a start or an answer may take on a loaded two-core machine with sanitizer builds.
PATIENCE = 60.0


class SessionError(Exception):
    """Something the session needs did not come up; the message says what and why."""


def wait_for(probe, timeout, interval=0.05):
    """Calls probe until it returns something true or the time is up; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def process_alive(pid):
    """Whether the process exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def argv_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [part.decode(errors="replace") for part in f.read().split(b"\0") if part]
    except OSError:
        return []


def read_text(path, limit=None):
    try:
        with open(path, errors="replace") as f:
            text = f.read()
    except OSError as e:
        return f"({e.strerror})"
    return text if limit is None or len(text) <= limit else "…" + text[-limit:]


def _read_line(fd, timeout):
    """The first line written to a pipe, or None when nothing came in time."""
    data = b""
    deadline = time.monotonic() + timeout
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        chunk = os.read(fd, 4096)
        if not chunk:
            break
        data += chunk
    line = data.split(b"\n", 1)[0].decode(errors="replace").strip()
    return line or None


def _terminate(popen, grace):
    """SIGTERM to a started process that still runs, SIGKILL when it has not ended in grace
    seconds."""
    if popen.poll() is None:
        popen.send_signal(signal.SIGTERM)
        try:
            popen.wait(grace)
        except subprocess.TimeoutExpired:
            popen.kill()
            popen.wait(10)


class _Child:
    """One started process: stopped with SIGTERM, then SIGKILL when it does not end."""

    def __init__(self, name, popen, own_group=False, log=None):
        self.name = name
        self.popen = popen
        self.own_group = own_group
        self.log = log

    def stop(self, grace=20.0):
        _terminate(self.popen, grace)
        if self.own_group:
            # What the process started in its group (the bus's activated services) goes too.
            try:
                os.killpg(self.popen.pid, signal.SIGTERM)
            except (ProcessLookupError, PermissionError):
                pass


class App:
    """The app started from the assembled install tree, and the files its daemon keeps."""

    def __init__(self, popen, data_dir, daemon_program, log):
        self.popen = popen
        self.pid = popen.pid
        self.data_dir = data_dir
        self.node_v2 = os.path.join(data_dir, "node", "v2")
        self.status_file = os.path.join(self.node_v2, "status.json")
        self.pid_file = os.path.join(self.node_v2, "velmo-desktop-node.pid")
        self.node_log = os.path.join(self.node_v2, "node.log")
        self.log = log
        self._daemon_program = daemon_program
        self._seen_daemon = None

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        """The exit status, or None while the app still runs after `timeout` seconds."""
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def status(self):
        """The status document as the daemon last wrote it, or None."""
        try:
            with open(self.status_file) as f:
                doc = json.load(f)
        except (OSError, ValueError):
            return None
        return doc if isinstance(doc, dict) else None

    def recorded_pid(self):
        try:
            with open(self.pid_file) as f:
                text = f.read()
        except OSError:
            return None
        return int(text) if text.endswith("\n") and text.strip().isdigit() else None

    def daemon_pid(self):
        """The daemon's pid once its pid file names a live process running the real daemon
        (the install tree's wrapper execs it under the same pid)."""
        pid = self.recorded_pid()
        if pid is None or pid <= 1 or not process_alive(pid):
            return None
        argv = argv_of(pid)
        if not argv or argv[0] != self._daemon_program:
            return None
        self._seen_daemon = pid
        return pid

    def stop(self, grace=20.0):
        """Ends the app if it still runs, then a daemon it left behind (never another
        process: the pid must still run the daemon's program)."""
        daemon = self.daemon_pid() or self._seen_daemon
        _terminate(self.popen, grace)
        if (daemon is not None and process_alive(daemon)
                and argv_of(daemon)[:1] == [self._daemon_program]):
            try:
                os.kill(daemon, signal.SIGTERM)
                if not wait_for(lambda: not process_alive(daemon), 10):
                    os.kill(daemon, signal.SIGKILL)
            except ProcessLookupError:
                pass


class Session:
    def __init__(self, stage, devnet_program, keep=False):
        self.stage = os.path.abspath(stage)
        self.devnet_program = os.path.abspath(devnet_program)
        self.daemon_program = os.path.join(self.stage, "libexec", "velmo-korvex",
                                           "velmo-desktop-node")
        self.keep = keep
        self.root = tempfile.mkdtemp(prefix="velmo-session-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        for folder in (self.home, self.runtime):
            os.makedirs(folder, mode=0o700)
        self.display = None
        self.bus_address = None
        self.devnet_dir = os.path.join(self.root, "devnet")
        self.bundle = os.path.join(self.root, "bundle")
        self.app = None
        self._children = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def log_path(self, name):
        return os.path.join(self.root, name + ".log")

    def env(self):
        """What every program of the session sees: the session's display and bus, and none of
        the machine's own desktop."""
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.home,
            "TMPDIR": self.root,
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
        }
        if self.display:
            env["DISPLAY"] = self.display
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def _start(self, name, argv, own_group=False, pass_fds=(), env=None, stdout=None):
        log = open(self.log_path(name), "wb")
        try:
            popen = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                     stdout=stdout if stdout is not None else log, stderr=log,
                                     env=env if env is not None else self.env(),
                                     cwd=self.root, pass_fds=pass_fds, start_new_session=True)
        except OSError as e:
            raise SessionError(f"cannot start {name} ({argv[0]}): {e.strerror}") from e
        finally:
            log.close()
        child = _Child(name, popen, own_group, self.log_path(name))
        self._children.append(child)
        return child

    def start_display(self, screen="1440x900x24"):
        """Xvfb on the first free display; it tells the display's number through a pipe."""
        xvfb = shutil.which("Xvfb", path="/usr/bin:/bin")
        if not xvfb:
            raise SessionError("Xvfb is missing (Debian package xvfb)")
        read_end, write_end = os.pipe()
        try:
            child = self._start("xvfb", [xvfb, "-displayfd", str(write_end), "-screen", "0", screen,
                                         "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            number = _read_line(read_end, PATIENCE)
        finally:
            if write_end is not None:
                os.close(write_end)
            os.close(read_end)
        if number is None or not number.isdigit():
            raise SessionError(f"Xvfb told no display; its log:\n{read_text(child.log)}")
        self.display = ":" + number

    def start_bus(self):
        """A private session bus, in a process group of its own so that the accessibility bus
        and registry it activates end with it; the display is put into its activation
        environment, which the accessibility bus needs."""
        read_end, write_end = os.pipe()
        try:
            child = self._start("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                         f"--address=unix:tmpdir={self.root}",
                                         f"--print-address={write_end}"],
                                own_group=True, pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            address = _read_line(read_end, PATIENCE)
        finally:
            if write_end is not None:
                os.close(write_end)
            os.close(read_end)
        if not address:
            raise SessionError(f"the session bus told no address; its log:\n{read_text(child.log)}")
        self.bus_address = address
        update = subprocess.run(
            ["dbus-update-activation-environment", "DISPLAY", "XDG_RUNTIME_DIR"],
            env=self.env(), capture_output=True, text=True, timeout=PATIENCE)
        if update.returncode != 0:
            raise SessionError("dbus-update-activation-environment failed: " + update.stderr)

    def start_devnet(self, nodes=3):
        child = self._start("devnet", [self.devnet_program, "--dir", self.devnet_dir,
                                       "--nodes", str(nodes)])
        def ready():
            if child.popen.poll() is not None:
                return "ended"
            return "ready" if "devnet ready " in read_text(child.log) else None
        state = wait_for(ready, PATIENCE)
        if state != "ready":
            raise SessionError(f"the devnet is not ready ({state or 'no ready line'}); "
                               "its output:\n" + read_text(child.log, 4000))

    def assemble_bundle(self):
        """The install tree with the devnet's presets. The app finds its tree from its own
        executable, so it is copied, not linked; the daemon is a wrapper that adds the devnet's
        test CA (the app gives its daemon only HOME, PATH and TMPDIR) and execs the real one."""
        share = os.path.join(self.bundle, "share", "velmo-korvex")
        libexec = os.path.join(self.bundle, "libexec", "velmo-korvex")
        for folder in (os.path.join(self.bundle, "bin"), libexec, share):
            os.makedirs(folder)
        for name in ("bin/velmo-korvex", "share/velmo-korvex/info.json"):
            source = os.path.join(self.stage, name)
            if not os.path.isfile(source):
                raise SessionError(f"the install tree has no {name}: {source}")
            shutil.copy2(source, os.path.join(self.bundle, name))
        for name in ("network.json", "probe-network.json"):
            shutil.copy2(os.path.join(self.devnet_dir, name), os.path.join(share, name))
        if not os.access(self.daemon_program, os.X_OK):
            raise SessionError(f"the install tree has no daemon: {self.daemon_program}")
        wrapper = os.path.join(libexec, "velmo-desktop-node")
        ca = os.path.join(self.devnet_dir, "ca.pem")
        with open(wrapper, "w") as f:
            f.write(f"#!/bin/sh\nSSL_CERT_FILE='{ca}' exec '{self.daemon_program}' \"$@\"\n")
        os.chmod(wrapper, 0o755)

    def info(self):
        with open(os.path.join(self.bundle, "share", "velmo-korvex", "info.json")) as f:
            return json.load(f)

    def network_preset(self):
        with open(os.path.join(self.bundle, "share", "velmo-korvex", "network.json")) as f:
            return json.load(f)

    def start_app(self, path_first=None):
        """The app on the session's display, with accessibility on, its data under the session's
        home as a user's would be (so paths show as "~/…"), and the sanitizers' settings of
        the test run; `path_first`, a folder searched before the system's programs."""
        env = self.env()
        if path_first:
            env["PATH"] = path_first + ":" + env["PATH"]
        env.update({
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        child = self._start("app", [os.path.join(self.bundle, "bin", "velmo-korvex")], env=env)
        # The app is stopped apart from the other children: its daemon comes after it.
        self._children.remove(child)
        self.app = App(child.popen, os.path.join(env["XDG_DATA_HOME"], "Velmo Korvex"),
                       self.daemon_program, child.log)
        return self.app

    def report(self):
        """What the programs wrote, for a failure's message."""
        parts = []
        if self.app:
            parts.append(("the app's output", read_text(self.app.log, 6000)))
            parts.append(("node.log", read_text(self.app.node_log, 6000)))
            parts.append(("status.json", read_text(self.app.status_file, 4000)))
        for name in ("devnet", "dbus", "xvfb"):
            path = self.log_path(name)
            if os.path.exists(path):
                parts.append((f"{name} output", read_text(path, 2000)))
        return "\n".join(f"----- {title} -----\n{text.rstrip()}" for title, text in parts)

    def close(self):
        errors = []
        if self.app:
            try:
                self.app.stop()
            except Exception as e:  # keep stopping the rest
                errors.append(f"app: {e}")
        for child in reversed(self._children):
            try:
                child.stop()
            except Exception as e:
                errors.append(f"{child.name}: {e}")
        self._children.clear()
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)
        if errors:
            raise SessionError("stopping the session: " + "; ".join(errors))
