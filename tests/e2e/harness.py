"""The end-to-end fixture: a private desktop (Xvfb, session bus, optional
keyring), a fake Velto web service on loopback, fake speech and opener
commands, and the shell started inside it.

Runs only inside tests/e2e/run-in-netns, which gives each test process its
own network, mounts and /tmp, so every test can own ports 80, 443 and 8443.

    class MyTest(harness.E2ETestCase):          # self.h: a fresh Harness
        def test_x(self):
            self.h.service.route("/app/x", harness.page("__e2eReport('seen', {a: 1});"))
            shell = self.h.start_shell([harness.ORIGIN + "/app/x"], env={"LANG": "fa_IR.UTF-8"})
            rep = self.h.service.wait_for_report("seen", after=shell.spawn_time)
            req = self.h.service.wait_for_request("/app/x")
            wid = shell.wait_for_window()
            self.h.display.window_title(wid); self.h.screenshot("name")
            self.h.start_keyring(); self.h.start_audio()
            self.h.fake_calls("spd-say")               # [[arg, ...], ...]
"""

import html
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import https_service  # noqa: E402
from https_service import Request, Response  # noqa: E402,F401  (what the tests use)

SERVICE_HOST = os.environ.get("VELTO_E2E_SERVICE_HOST", "app.velto.example")
SECOND_HOST = os.environ.get("VELTO_E2E_SECOND_HOST", "play.velto.example")
ORIGIN = "https://" + SERVICE_HOST
PANEL_URL = ORIGIN + "/app/logs?standalone=1&sv=1.0.0.3"
TITLE_ENGLISH = os.environ.get("VELTO_E2E_TITLE_ENGLISH", "Velto Logs App")
TITLE_PERSIAN = os.environ.get("VELTO_E2E_TITLE_PERSIAN", "گزارش‌های ولتو")

SCREEN_SIZE = (1280, 1024)


class HarnessError(AssertionError):
    """A failure of the fixture itself; it fails the test, never skips it."""


def require_netns():
    if os.environ.get("VELTO_E2E_NETNS") != "1":
        raise HarnessError(
            "end-to-end tests must run inside tests/e2e/run-in-netns "
            "(as root: private network, hosts file and test CA)")


# ---------------------------------------------------------------------------
# The fake web service


@dataclass
class Report:
    kind: str
    data: object
    href: str
    request: Request

    @property
    def time(self):
        return self.request.time


REPORT_JS = r"""
window.__e2eReport = function (kind, data) {
  try {
    const body = JSON.stringify({kind: kind, data: data === undefined ? null : data,
                                 href: String(location.href)});
    // keepalive caps a request at 64 KiB; larger reports go without it.
    return fetch('/__report', {method: 'POST', keepalive: body.length < 60000, body: body}).catch(function () {});
  } catch (e) { return Promise.resolve(); }
};
"""

BOOT_REPORT_JS = r"""
__e2eReport('boot', {
  panelUrlType: typeof window.__VX_PANEL_URL,
  panelUrl: window.__VX_PANEL_URL === undefined ? null : window.__VX_PANEL_URL,
  bootLangType: typeof window.__VX_BOOT_LANG,
  bootLang: window.__VX_BOOT_LANG === undefined ? null : window.__VX_BOOT_LANG,
  href: location.href
});
"""


def page(first_script="", body="", title="Velto logs test panel", head=""):
    """A test page whose first inline script defines __e2eReport(kind, data)
    and then runs `first_script`. Its body has a coloured background and
    text, so a screenshot of it is never blank."""
    return (
        "<!doctype html>\n<html><head><meta charset=\"utf-8\">"
        f"<title>{html.escape(title)}</title>\n<script>{REPORT_JS}\n{first_script}</script>{head}"
        "</head>\n<body style=\"background:#2a6f4a;color:#fff;font:32px sans-serif\">"
        f"<h1>{html.escape(title)}</h1>{body}</body></html>\n").encode("utf-8")


PANEL_PAGE = page(BOOT_REPORT_JS)


class FakeService:
    """The shared HTTP(S) service on 127.0.0.1 (https 443 and 8443, http 80)
    for every host name of the hosts file. Routes are matched on the path
    (and, when given, the Host); every request is recorded."""

    def __init__(self, cert_dir, ports=(("https", 443), ("http", 80), ("https", 8443))):
        self._reports = []
        self._service = https_service.HttpsService(
            os.path.join(cert_dir, "server.pem"), os.path.join(cert_dir, "server.key"), ports=ports,
            default_headers={"Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store"},
            protocol="HTTP/1.0")
        self.errors = self._service.errors
        self.route("/app/", PANEL_PAGE, prefix=True)
        self.route("/__report", self._on_report)

    def close(self):
        self._service.close()

    # Routes -----------------------------------------------------------------

    def route(self, path, response=b"", status=200, headers=None,
              content_type="text/html; charset=utf-8", host=None, prefix=False):
        """Serve `response` at `path` (a path prefix when prefix=True), for
        every host or only `host`. `response` is bytes/str, a Response, or a
        callable(Request) returning any of those. Later routes win."""
        if callable(response):
            handler = response
        else:
            if isinstance(response, str):
                response = response.encode("utf-8")
            if isinstance(response, Response):
                fixed = response
            else:
                hdrs = {"Content-Type": content_type}
                hdrs.update(headers or {})
                fixed = Response(status, response, hdrs)
            handler = lambda _req, fixed=fixed: fixed  # noqa: E731
        self._service.route(path, handler, host=host, prefix=prefix)

    def _on_report(self, req):
        if req.method == "OPTIONS":
            return Response(204, b"", {"Access-Control-Allow-Origin": "*",
                                       "Access-Control-Allow-Methods": "POST",
                                       "Access-Control-Allow-Headers": "*"})
        try:
            msg = json.loads(req.body.decode("utf-8"))
            rep = Report(str(msg.get("kind")), msg.get("data"), str(msg.get("href")), req)
        except (ValueError, AttributeError) as e:
            self.errors.append(f"bad report {req.body[:200]!r}: {e}")
            return Response(400, b"bad report")
        with self._service.lock:
            self._reports.append(rep)
            self._service.lock.notify_all()
        return Response(204, b"", {"Access-Control-Allow-Origin": "*"})

    # What was seen ------------------------------------------------------------

    def requests(self, path_prefix="", host=None, after=None):
        """Every request so far whose path starts with `path_prefix` (and
        that arrived after the time.monotonic() value `after`)."""
        return self._service.requests(path_prefix, host, after)

    def wait_for_request(self, path_prefix, timeout=20.0, host=None, count=1, after=None):
        """The `count`-th request whose path starts with `path_prefix`;
        fails the test after `timeout` seconds."""
        return self._wait(lambda: self.requests(path_prefix, host, after), count, timeout,
                          f"request for {path_prefix!r}" + (f" on {host}" if host else ""))

    def reports(self, kind=None, after=None):
        with self._service.lock:
            return [r for r in self._reports
                    if (kind is None or r.kind == kind) and (after is None or r.time > after)]

    def wait_for_report(self, kind=None, timeout=20.0, count=1, where=None, after=None):
        """The `count`-th report of `kind` (that satisfies `where`, a predicate
        on the Report, and came after `after`) that a page posted to /__report."""
        def found():
            return [r for r in self.reports(kind, after) if where is None or where(r)]
        return self._wait(found, count, timeout, f"report {kind!r}")

    def _wait(self, found, count, timeout, what):
        try:
            return self._service.wait(found, count, timeout, what)
        except AssertionError as e:
            raise HarnessError(str(e)) from None


# ---------------------------------------------------------------------------
# Processes


def descendants(pid):
    """`pid` and every process below it, read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(b")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def process_environ(pid):
    """The environment that process `pid` was started with, as a dict of
    texts (bytes that are not UTF-8 come out as escapes)."""
    with open(f"/proc/{pid}/environ", "rb") as f:
        items = f.read().split(b"\0")
    pairs = (i.decode("utf-8", "backslashreplace").partition("=") for i in items if i)
    return {k: v for k, _, v in pairs}


def memory_kib(pids):
    """Sums over `pids` from smaps_rollup, in KiB: "pss" (proportional set
    size) and "uss" (private pages only, which other processes on the
    machine cannot change); a process that has gone counts 0."""
    totals = {"pss": 0, "uss": 0}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    key, _, rest = line.partition(":")
                    if key == "Pss":
                        totals["pss"] += int(rest.split()[0])
                    elif key in ("Private_Clean", "Private_Dirty"):
                        totals["uss"] += int(rest.split()[0])
        except OSError:
            pass
    return totals


def pss_kib(pids):
    """Sum of the proportional set size (KiB) of `pids`."""
    return memory_kib(pids)["pss"]


def _kill_tree(pid, sig):
    for p in reversed(descendants(pid)):
        try:
            os.kill(p, sig)
        except ProcessLookupError:
            pass


def _stop_popen(proc, timeout=5.0, tree=True):
    if proc is None or proc.poll() is not None:
        return
    if tree:
        _kill_tree(proc.pid, signal.SIGTERM)
    else:
        proc.terminate()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        _kill_tree(proc.pid, signal.SIGKILL)
        proc.wait(timeout)


class ShellProcess:
    """A started shell (or bare program): its Popen, output files and the
    desktop it runs on."""

    def __init__(self, proc, stdout_path, stderr_path, display, spawn_time):
        self.proc = proc
        self.pid = proc.pid
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path
        self.display = display
        self.spawn_time = spawn_time  # time.monotonic() just before the spawn

    def alive(self):
        return self.proc.poll() is None

    def wait(self, timeout):
        """The exit status; fails the test when the process is still running
        after `timeout` s (it is killed first)."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise HarnessError(f"process {self.pid} still running after {timeout:g} s")

    def stop(self):
        if self.proc.poll() is None:
            _stop_popen(self.proc)
        # WebKit's helpers live in the same process group.
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def process_tree(self):
        return descendants(self.pid) if self.alive() else []

    def pss_kib(self):
        return pss_kib(self.process_tree())

    def wait_for_window(self, timeout=20.0):
        """The X window id of the process's visible top-level window."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.alive():
                raise HarnessError(f"process ended ({self.proc.returncode}) before its window "
                                   f"appeared; stderr:\n{self.stderr()[-2000:]}")
            wins = self.display.windows_of(self.pid)
            if wins:
                return wins[0]
            time.sleep(0.1)
        raise HarnessError(f"no visible window of process {self.pid} within {timeout:g} s")


class Display:
    """An Xvfb server on a display number that it picks itself."""

    def __init__(self, log_path):
        r, w = os.pipe()
        self._log = open(log_path, "wb")
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{SCREEN_SIZE[0]}x{SCREEN_SIZE[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
            start_new_session=True)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 15
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([r], [], [], left)[0]:
                    raise HarnessError("Xvfb did not start within 15 s")
                chunk = os.read(r, 16)
                if not chunk:
                    raise HarnessError(f"Xvfb ended at start (see {log_path})")
                number += chunk
        finally:
            os.close(r)
        self.name = ":" + number.decode().strip()

    def close(self):
        _stop_popen(self.proc, tree=False)
        self._log.close()

    def _x(self, *argv, check=True):
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": self.name, "LC_ALL": "C.UTF-8"}
        res = subprocess.run(argv, env=env, capture_output=True, timeout=15)
        if check and res.returncode != 0:
            raise HarnessError(f"{argv[0]} failed ({res.returncode}): {res.stderr.decode(errors='replace')}")
        return res

    def windows_of(self, pid):
        """Visible top-level windows whose _NET_WM_PID is `pid`."""
        res = self._x("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False)
        return [int(w) for w in res.stdout.split()]

    def window_props(self, wid):
        """xprop's view of a window: {property name: text after '=' or ':'}."""
        target = ["-root"] if wid == "root" else ["-id", str(wid)]
        out = self._x("xprop", *target).stdout.decode("utf-8", "replace")
        props, current = {}, None
        for line in out.splitlines():
            if line.startswith(("\t", " ")) and current:
                props[current] += "\n" + line.strip()
                continue
            m = re.match(r"^([A-Za-z_0-9]+)(?:\([^)]*\))?\s*(?:=|:)\s?(.*)$", line)
            if m:
                current = m.group(1)
                props[current] = m.group(2)
        return props

    def window_title(self, wid):
        """_NET_WM_NAME as text (xprop quotes it, with C-style escapes)."""
        raw = self.window_props(wid).get("_NET_WM_NAME")
        if raw is None:
            return None
        m = re.match(r'^"(.*)"$', raw, re.S)
        if not m:
            return raw
        return re.sub(r"\\([0-7]{3}|.)",
                      lambda e: chr(int(e.group(1), 8)) if len(e.group(1)) == 3 else e.group(1), m.group(1))

    def window_min_size(self, wid):
        hints = self.window_props(wid).get("WM_NORMAL_HINTS", "")
        m = re.search(r"minimum size: (\d+) by (\d+)", hints)
        return (int(m.group(1)), int(m.group(2))) if m else None

    def window_state(self, wid):
        """The atoms of _NET_WM_STATE the client has set (a set of names)."""
        raw = self.window_props(wid).get("_NET_WM_STATE", "")
        return {a.strip() for a in raw.split(",") if a.strip()}

    def window_geometry(self, wid):
        out = self._x("xwininfo", "-id", str(wid)).stdout.decode()
        get = lambda k: int(re.search(rf"{k}:\s+(-?\d+)", out).group(1))  # noqa: E731
        return {"x": get("Absolute upper-left X"), "y": get("Absolute upper-left Y"),
                "width": get("Width"), "height": get("Height")}

    def click(self, wid, x=50, y=50):
        """A real pointer click (press and release) at x, y inside window
        `wid`: pages see it as a user gesture."""
        self._x("xdotool", "mousemove", "--window", str(wid), str(x), str(y), "click", "1")

    def screenshot(self, path, window="root"):
        self._x("import", "-window", str(window), path)
        return path


def unique_colours(png_path):
    res = subprocess.run(["identify", "-format", "%k", png_path], capture_output=True, timeout=30)
    if res.returncode != 0:
        raise HarnessError(f"identify failed: {res.stderr.decode(errors='replace')}")
    return int(res.stdout.strip())


# ---------------------------------------------------------------------------
# Fake commands on the shell's PATH

FAKE_COMMAND = r"""#!/usr/bin/python3
# Fake %(name)s for the end-to-end tests: records its argv, exits as told.
import json, os, sys, time
d = %(dir)r
with open(os.path.join(d, %(name)r + ".calls"), "a") as f:
    f.write(json.dumps({"argv": sys.argv[1:], "time": time.monotonic()}) + "\n")
try:
    with open(os.path.join(d, %(name)r + ".status")) as f:
        status = int(f.read().strip() or 0)
except OSError:
    status = 0
sys.exit(status)
"""


class Harness:
    """One test's private world. Make one per test (E2ETestCase does) and
    close it at the end."""

    FAKE_COMMANDS = ("spd-say", "xdg-open")

    def __init__(self, name, out_dir=None):
        require_netns()
        self.name = re.sub(r"[^A-Za-z0-9_.-]+", "_", name)
        base = out_dir or os.environ.get("VELTO_E2E_OUT") or os.path.join(tempfile.gettempdir(), "e2e-out")
        self.out_dir = os.path.join(base, self.name)
        shutil.rmtree(self.out_dir, ignore_errors=True)
        os.makedirs(self.out_dir)
        self.root = tempfile.mkdtemp(prefix="velto-e2e-")
        self._cleanups = []
        self._shells = []
        self.home = self._dir("home")
        self.runtime_dir = self._dir("run", 0o700)
        self.tmp_dir = self._dir("tmp")
        self.bin_dir = self._dir("bin")
        self.fake_dir = self._dir("fake-calls")
        self.ca_dir = os.environ.get("VELTO_E2E_CA_DIR") or ""
        if not os.path.exists(os.path.join(self.ca_dir, "server.pem")):
            raise HarnessError(f"no test CA in VELTO_E2E_CA_DIR={self.ca_dir!r}")
        self.env = {
            "PATH": f"{self.bin_dir}:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
            "HOME": self.home,
            "USER": "root",
            "LOGNAME": "root",
            "XDG_CONFIG_HOME": self._dir("home/.config"),
            "XDG_CACHE_HOME": self._dir("home/.cache"),
            "XDG_DATA_HOME": self._dir("home/.local/share"),
            "XDG_STATE_HOME": self._dir("home/.local/state"),
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "TMPDIR": self.tmp_dir,
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
        }
        try:
            self.display = Display(os.path.join(self.out_dir, "xvfb.log"))
            self._cleanups.append(self.display.close)
            self.env["DISPLAY"] = self.display.name
            self._start_bus()
            self.service = FakeService(self.ca_dir)
            self._cleanups.append(self.service.close)
            for name in self.FAKE_COMMANDS:
                self.install_fake(name)
        except BaseException:
            self.close()
            raise

    def _dir(self, rel, mode=0o755):
        p = os.path.join(self.root, rel)
        os.makedirs(p, exist_ok=True)
        os.chmod(p, mode)
        return p

    def _start_bus(self):
        log = open(os.path.join(self.out_dir, "dbus.log"), "wb")
        # Activated services inherit this environment: private HOME and all.
        proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                                start_new_session=True)
        self._cleanups.append(lambda: (_stop_popen(proc), log.close()))
        if not select.select([proc.stdout], [], [], 10)[0]:
            raise HarnessError("dbus-daemon gave no address within 10 s")
        addr = proc.stdout.readline().decode().strip()
        if not addr:
            raise HarnessError("dbus-daemon ended at start")
        self.bus_proc = proc
        self.env["DBUS_SESSION_BUS_ADDRESS"] = addr

    # Keyring ------------------------------------------------------------------

    def start_keyring(self, password="test"):
        """Starts gnome-keyring's secret service on the private bus with an
        unlocked default ("login") collection."""
        log = open(os.path.join(self.out_dir, "keyring.log"), "wb")
        proc = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                env=self.env, stdin=subprocess.PIPE, stdout=log, stderr=log,
                                start_new_session=True)
        self._cleanups.append(lambda: (_stop_popen(proc), log.close()))
        proc.stdin.write(password.encode())
        proc.stdin.close()
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                raise HarnessError("gnome-keyring-daemon ended at start; see keyring.log")
            res = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                            "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias",
                            "string:default"], check=False)
            if res.returncode == 0 and "/org/freedesktop/secrets/collection/" in res.stdout:
                self.keyring_proc = proc
                return proc
            time.sleep(0.1)
        raise HarnessError("the keyring's default collection did not appear within 15 s")

    # Audio --------------------------------------------------------------------

    def start_audio(self):
        """Starts a PulseAudio server with a silent microphone (a null
        source) for the test's user, so that a granted microphone request
        succeeds where a refused one fails."""
        log = open(os.path.join(self.out_dir, "pulseaudio.log"), "wb")
        proc = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
             "--load=module-native-protocol-unix", "--load=module-null-sink", "--load=module-null-source"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        self._cleanups.append(lambda: (_stop_popen(proc), log.close()))
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                raise HarnessError("pulseaudio ended at start; see pulseaudio.log")
            res = self.run(["pactl", "list", "short", "sources"], check=False)
            if res.returncode == 0 and "module-null-source" in res.stdout:
                return proc
            time.sleep(0.1)
        raise HarnessError("pulseaudio's null source did not appear within 15 s")

    # Fake commands ------------------------------------------------------------

    def install_fake(self, name, status=0):
        """Puts a recording fake `name` first on the shell's PATH."""
        path = os.path.join(self.bin_dir, name)
        with open(path, "w") as f:
            f.write(FAKE_COMMAND % {"name": name, "dir": self.fake_dir})
        os.chmod(path, 0o755)
        self.set_fake_status(name, status)

    def set_fake_status(self, name, status):
        with open(os.path.join(self.fake_dir, name + ".status"), "w") as f:
            f.write(str(status))

    def fake_calls(self, name):
        """The argv lists (program name excluded) of every call of fake `name`."""
        return [c["argv"] for c in self.fake_call_records(name)]

    def fake_call_records(self, name):
        try:
            with open(os.path.join(self.fake_dir, name + ".calls")) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def hide_command(self, name):
        """Makes `name` absent from the shell's PATH: removes the fake and
        covers every system copy with a non-executable file (this process's
        mount namespace only; undone at close)."""
        fake = os.path.join(self.bin_dir, name)
        if os.path.exists(fake):
            os.unlink(fake)
        blank = os.path.join(self.root, "blank-" + name)
        open(blank, "w").close()
        os.chmod(blank, 0o644)
        for d in self.env["PATH"].split(":"):
            target = os.path.join(d, name)
            if d != self.bin_dir and os.path.exists(target):
                subprocess.run(["mount", "--bind", blank, target], check=True)
                self._cleanups.append(lambda t=target: subprocess.run(["umount", t], check=False))

    # Running things -------------------------------------------------------------

    def run(self, argv, env=None, check=True, timeout=30, input=None):
        """Runs a helper command (secret-tool, dbus-send...) in the test's
        environment and returns the CompletedProcess with text output."""
        e = dict(self.env)
        e.update(env or {})
        res = subprocess.run(argv, env=e, capture_output=True, timeout=timeout, input=input, text=True)
        if check and res.returncode != 0:
            raise HarnessError(f"{argv} failed ({res.returncode}): {res.stderr}")
        return res

    def shell_env(self, env=None, unset=()):
        e = dict(self.env)
        for k, v in (env or {}).items():
            if v is None:
                e.pop(k, None)
            else:
                e[k] = v
        for k in unset:
            e.pop(k, None)
        return e

    def start_shell(self, args=(), env=None, unset=(), binary=None, tag=None):
        """Starts the shell (VELTO_LOGS_BIN unless `binary` is given) with
        `args` (str or bytes) in the test's environment plus `env` (a value of
        None removes a variable) minus `unset`. Output goes to files in the
        test's output directory. The locale variables are unset unless given."""
        binary = binary or os.environ.get("VELTO_LOGS_BIN")
        if not binary or not os.access(binary, os.X_OK):
            raise HarnessError(f"no shell binary: VELTO_LOGS_BIN={binary!r}")
        binary = os.path.abspath(binary)  # it runs in HOME
        tag = tag or f"shell{len(self._shells) + 1}"
        out = os.path.join(self.out_dir, tag + ".stdout")
        err = os.path.join(self.out_dir, tag + ".stderr")
        with open(out, "wb") as fo, open(err, "wb") as fe:
            spawn = time.monotonic()
            proc = subprocess.Popen([binary, *args], env=self.shell_env(env, unset),
                                    stdin=subprocess.DEVNULL, stdout=fo, stderr=fe,
                                    cwd=self.home, start_new_session=True)
        shell = ShellProcess(proc, out, err, self.display, spawn)
        self._shells.append(shell)
        return shell

    def screenshot(self, name="screen", window="root"):
        """Saves a PNG of the root window (or of X window `window`) in the
        test's output directory and returns its path."""
        return self.display.screenshot(os.path.join(self.out_dir, name + ".png"), window)

    def wait_for_paint(self, wid, name="painted", timeout=15.0):
        """Screenshots window `wid` until it shows more than one colour (a
        page has been painted); returns the PNG's path."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot(name, wid)
            if unique_colours(shot) > 1:
                return shot
            if time.monotonic() > deadline:
                raise HarnessError(f"window {wid} still shows one colour after {timeout:g} s")
            time.sleep(0.2)

    def close(self):
        for shell in self._shells:
            shell.stop()
        while self._cleanups:
            fn = self._cleanups.pop()
            try:
                fn()
            except Exception as e:  # keep cleaning up
                print(f"harness clean-up: {e!r}", file=sys.stderr)
        self._kill_strays()
        shutil.rmtree(self.root, ignore_errors=True)

    def _kill_strays(self):
        # Whatever still runs with this test's HOME (a detached further
        # instance, a daemon that forked away) must not outlive the test.
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                if process_environ(int(entry)).get("HOME") == self.home:
                    os.kill(int(entry), signal.SIGKILL)
            except (OSError, ValueError):
                pass


class E2ETestCase(unittest.TestCase):
    """Gives each test `self.h`, a fresh Harness, closed after the test."""

    def setUp(self):
        self.h = Harness(self.id())
        self.addCleanup(self.h.close)
