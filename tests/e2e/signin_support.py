"""Helpers for the shared sign-in's end-to-end tests: a scriptable fake
single-sign-on API on the FakeService, the shared record in the test's
keyring, the sign-in directory's lock and marker, and pages that run a
list of page calls handed out one at a time by the test.

    sso = SsoApi(self.h.service)                    # default: every call succeeds
    sso.answer("/api/auth/refresh", status=401)    # or body=..., hang=seconds
    put_record(self.h, "u1", "rt-...")             # the shared record in the keyring
    read_record(self.h)                            # the stored JSON (dict) or None
    with LockHolder(signin_dir(self.h)): ...       # another shell holds device.lock
"""

import json
import os
import re
import secrets
import subprocess
import threading
import time

import harness as H

SERVICE_ID = os.environ.get("VELTO_E2E_SIGNIN_SERVICE", "example.velto.desktop.signin")
SECRET_ATTRS = ["service", SERVICE_ID, "username", "shared", "target", "default"]
LOG_PREFIX = "[velto-signin] "
HANDOFF_LINE = "start: shared session → ticket hand-off"
ELSEWHERE_LINE = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall"
SESSION_COOKIE = "velto_sso"

SSO_PATHS = ("/api/auth/refresh", "/api/sso/ticket", "/api/sso/client-session", "/api/auth/logout")


def token(prefix, length=40):
    """A distinctive token68 text of `length` characters (searched for in logs)."""
    body = secrets.token_hex(length)
    return (prefix + body)[:length]


def now_ms():
    return int(time.time() * 1000)


# ---------------------------------------------------------------------------
# The fake single-sign-on API


class SsoApi:
    """Answers the four single-sign-on calls and the session hand-off page.
    Each call's answer is scriptable: a status with a JSON (or raw) body, a
    delay before the answer, or a callable(Request, body) returning
    (status, body). Every request stays recorded on the FakeService."""

    def __init__(self, service):
        self.service = service
        self.user_id = "user-" + secrets.token_hex(4)
        self.issued = []  # every token and ticket this fake handed out
        self._answers = {}
        self._lock = threading.Lock()
        for path in SSO_PATHS:
            service.route(path, lambda req, p=path: self._answer_call(p, req))
        service.route("/api/sso/session", self._session)

    # Default answers: every call succeeds with fresh tokens.

    def _default(self, path, req, body):
        if path == "/api/auth/refresh":
            return 200, {"token": self.issue("acc-"), "refreshToken": self.issue("rt-")}
        if path == "/api/sso/ticket":
            return 200, {"ticket": self.issue("tkt-", 32)}
        if path == "/api/sso/client-session":
            return 200, {"user": {"id": self.user_id}, "token": self.issue("acc-"),
                         "refreshToken": self.issue("rt-")}
        return 200, {}

    def issue(self, prefix, length=40):
        t = token(prefix, length)
        with self._lock:
            self.issued.append(t)
        return t

    def answer(self, path, status=200, body=None, hang=0.0, fn=None):
        """Sets the answer of one call: `fn(req, body_json)` -> (status, body),
        or a fixed status and body (a dict/list is sent as JSON, str/bytes
        as they stand, None keeps the default body). `hang` seconds pass
        before the answer is sent."""
        with self._lock:
            self._answers[path] = (status, body, hang, fn)

    def reset(self, path=None):
        with self._lock:
            if path is None:
                self._answers.clear()
            else:
                self._answers.pop(path, None)

    def _answer_call(self, path, req):
        try:
            sent = req.json()
        except ValueError:
            sent = None
        with self._lock:
            status, body, hang, fn = self._answers.get(path, (200, None, 0.0, None))
        if hang:
            time.sleep(hang)
        if fn is not None:
            status, body = fn(req, sent)
        elif body is None:
            if status == 200:
                status, body = self._default(path, req, sent)
            else:
                body = {"error": status}
        if isinstance(body, (dict, list)):
            data = json.dumps(body).encode()
        elif isinstance(body, str):
            data = body.encode()
        else:
            data = body
        return H.Response(status, data, {"Content-Type": "application/json"})

    def _session(self, req):
        """The service's session hand-off: sets the session cookie and
        redirects to `next` (a path on this origin)."""
        q = req.query_params()
        nxt = q.get("next", ["/"])[0]
        if not nxt.startswith("/") or nxt.startswith("//"):
            return H.Response(400, b"bad next", {"Content-Type": "text/plain"})
        ticket = q.get("ticket", [""])[0]
        return H.Response(302, b"", {"Location": nxt,
                                     "Set-Cookie": f"{SESSION_COOKIE}={ticket[:8]}; Path=/; Secure; HttpOnly"})

    # What was asked ------------------------------------------------------------

    def calls(self, path, after=None):
        return self.service.requests(path, after=after)

    def all_calls(self, after=None):
        """The requests of the four single-sign-on calls, in order."""
        return [r for r in self.service.requests("/api/", after=after) if r.path in SSO_PATHS]


def cookies_of(req):
    """The request's cookies as a dict."""
    out = {}
    for part in req.headers.get("cookie", "").split(";"):
        name, sep, value = part.strip().partition("=")
        if sep:
            out[name] = value
    return out


# ---------------------------------------------------------------------------
# The shared record in the keyring


def put_secret(h, text):
    """Stores `text` as the shared record's secret (as another shell would)."""
    h.run(["secret-tool", "store", "--label=velto shared sign-in", *SECRET_ATTRS], input=text)


def put_record(h, user_id, refresh_token, updated_at=1700000000000):
    record = {"v": 1, "user_id": user_id, "refresh_token": refresh_token, "updated_at": updated_at}
    text = json.dumps(record, separators=(",", ":"))
    put_secret(h, text)
    return text


def read_secret(h):
    """The stored secret as text, or None when there is no entry."""
    res = h.run(["secret-tool", "lookup", *SECRET_ATTRS], check=False)
    if res.returncode != 0 or res.stdout == "":
        return None
    return res.stdout


def read_record(h):
    text = read_secret(h)
    return None if text is None else json.loads(text)


def delete_record(h):
    h.run(["secret-tool", "clear", *SECRET_ATTRS], check=False)


def assert_compact_record(test, text, user_id, refresh_token, updated_between=None):
    """`text` is the record's compact stored form with these values."""
    m = re.fullmatch(r'\{"v":1,"user_id":"([^"]*)","refresh_token":"([^"]*)","updated_at":(-?\d+)\}', text or "")
    test.assertIsNotNone(m, f"not a compact record: {text!r}")
    test.assertEqual((m.group(1), m.group(2)), (user_id, refresh_token))
    if updated_between:
        lo, hi = updated_between
        test.assertTrue(lo <= int(m.group(3)) <= hi, f"updated_at {m.group(3)} not in [{lo}, {hi}]")


class SecretServiceMonitor:
    """Records the calls made to the Secret Service on the test's session
    bus (dbus-monitor) while it runs: `calls()` gives the member names."""

    def __init__(self, h):
        self._h = h
        self._path = os.path.join(h.out_dir, f"secret-monitor-{time.monotonic_ns()}.log")
        self._out = open(self._path, "wb")
        self._proc = subprocess.Popen(
            ["dbus-monitor", "--session", "type='method_call',interface='org.freedesktop.Secret.Service'"],
            env=h.env, stdin=subprocess.DEVNULL, stdout=self._out, stderr=subprocess.STDOUT,
            start_new_session=True)
        # dbus-monitor prints its own NameAcquired signal once it is listening.
        deadline = time.monotonic() + 10
        while b"NameAcquired" not in self._read() and b"NameLost" not in self._read():
            if time.monotonic() > deadline or self._proc.poll() is not None:
                raise H.HarnessError(f"dbus-monitor did not start: {self._read()[-500:]!r}")
            time.sleep(0.05)

    def _read(self):
        with open(self._path, "rb") as f:
            return f.read()

    def stop(self):
        if self._proc.poll() is None:
            time.sleep(0.1)
            self._proc.terminate()
            self._proc.wait(5)
            self._out.close()
        return self.calls()

    def calls(self):
        text = self._read().decode("utf-8", "replace")
        return re.findall(r"method call .*?interface=org\.freedesktop\.Secret\.Service; member=(\w+)", text)


# ---------------------------------------------------------------------------
# The sign-in directory


def fnv1a32(data):
    h = 0x84222325
    for b in data:
        h = ((h ^ b) * 0x1b3) & 0xFFFFFFFF
    return h


def signin_dir(h, env=None):
    """The sign-in directory of shells started with the test's environment."""
    e = h.shell_env(env)
    if e.get("VELTO_SIGNIN_DIR"):
        return e["VELTO_SIGNIN_DIR"]
    base = e.get("XDG_RUNTIME_DIR") or e.get("TMPDIR", "/tmp")
    return os.path.join(base, "velto-signin-%08x" % fnv1a32(e.get("HOME", "").encode()))


def read_marker(d):
    try:
        with open(os.path.join(d, "signed-out-at")) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def write_marker(d, value):
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "signed-out-at"), "w") as f:
        f.write(f"{value}\n")


class LockHolder:
    """Another shell's device.lock, its mtime kept fresh while held."""

    def __init__(self, d):
        self.path = os.path.join(d, "device.lock")
        self._stop = threading.Event()
        self._thread = None

    def hold(self):
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        with open(self.path, "x") as f:
            f.write("1\n")
        self._stop.clear()
        self._thread = threading.Thread(target=self._touch, daemon=True)
        self._thread.start()
        return self

    def _touch(self):
        while not self._stop.wait(0.5):
            try:
                os.utime(self.path)
            except OSError:
                pass

    def release(self):
        self._stop.set()
        if self._thread:
            self._thread.join()
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass

    def __enter__(self):
        return self.hold()

    def __exit__(self, *exc):
        self.release()


# ---------------------------------------------------------------------------
# Log lines and secrets


def signin_lines(text):
    return [line[len(LOG_PREFIX):] for line in text.splitlines() if line.startswith(LOG_PREFIX)]


def assert_no_secrets(test, shells, secrets_):
    for shell in shells:
        out = shell.stdout() + shell.stderr()
        for s in secrets_:
            if s:
                test.assertNotIn(s, out, "a secret reached the shell's output")


def wait_for_line(shell, line, timeout=10.0, count=1):
    deadline = time.monotonic() + timeout
    while True:
        if signin_lines(shell.stderr()).count(line) >= count:
            return
        if time.monotonic() > deadline:
            raise H.HarnessError(f"no log line {line!r} within {timeout:g} s; stderr:\n{shell.stderr()[-3000:]}")
        time.sleep(0.05)


# ---------------------------------------------------------------------------
# Pages that run page calls handed out by the test


STEP_PAGE_JS = r"""
(function () {
  const queue = %(queue)s;
  const page = Math.random().toString(36).slice(2);
  function text(e) { return typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e); }
  async function next(result) {
    // keepalive: the answer to a call that navigates this page still arrives.
    const r = await fetch('/__steps/' + queue, {method: 'POST', keepalive: true,
      body: JSON.stringify({page: page, href: String(location.href), result: result})});
    return r.json();
  }
  async function run() {
    let result = null;
    for (;;) {
      const step = await next(result);
      if (step.stop) return;
      if (step.retry) { result = null; await new Promise(function (ok) { setTimeout(ok, 100); }); continue; }
      if (step.go) { location.href = step.go; return; }
      try {
        const api = window.__VX_SHELL__.core;
        result = {ok: true, value: await api.invoke(step.cmd, step.args)};
      } catch (e) {
        result = {ok: false, error: text(e), type: typeof e};
      }
      if (result.ok && result.value === undefined) result.value = null;
    }
  }
  run().catch(function (e) { __e2eReport('step-page-error', text(e)); });
})();
"""


def step_page(queue, title="Velto sign-in test panel"):
    return H.page(STEP_PAGE_JS % {"queue": json.dumps(queue)}, title=title)


class Steps:
    """A list of steps that pages fetch one by one from /__steps/QUEUE.

    A step is ("cmd", name, args) for a page call, ("py", fn) for a Python
    callable run by the test between two page calls (fn() -> value kept as
    the step's result), ("reload",) to stop the current page and give the
    next step to the next page that asks (a page that a watcher or a
    command reloaded), or ("go", url) to send the page elsewhere."""

    def __init__(self, service, queue, steps):
        self.queue = queue
        self.steps = list(steps)
        self.results = [None] * len(self.steps)
        self.pages = []  # (page id, href) in the order they asked first
        self._index = 0
        self._cond = threading.Condition()
        self._reload_from = None  # the page that must not get the next step
        self.errors = []
        service.route("/__steps/" + queue, self._on_next)

    def _on_next(self, req):
        msg = req.json()
        page, href, result = msg.get("page"), msg.get("href"), msg.get("result")
        with self._cond:
            if not any(p == page for p, _ in self.pages):
                self.pages.append((page, href))
            if result is not None and self._index > 0 and self.results[self._index - 1] is None:
                self.results[self._index - 1] = dict(result, href=href, page=page, time=req.time)
            if self._index > 0 and self.results[self._index - 1] is None:
                # Another page asks before the answer of the last call came in
                # (that call navigated its page): it waits for that answer.
                return self._json({"retry": True})
            if self._reload_from is not None:
                if page == self._reload_from:
                    return self._json({"stop": True})
                self._reload_from = None
            while self._index < len(self.steps):
                step = self.steps[self._index]
                self._index += 1
                kind = step[0]
                if kind == "py":
                    try:
                        self.results[self._index - 1] = {"ok": True, "value": step[1](), "time": time.monotonic()}
                    except Exception as e:  # noqa: BLE001 - kept for the test to report
                        self.errors.append(f"step {self._index - 1}: {e!r}")
                        self.results[self._index - 1] = {"ok": False, "error": repr(e)}
                    continue
                if kind == "reload":
                    self._reload_from = page
                    self.results[self._index - 1] = {"ok": True, "value": None, "time": req.time}
                    self._cond.notify_all()
                    return self._json({"stop": True})
                if kind == "go":
                    self.results[self._index - 1] = {"ok": True, "value": None, "time": req.time}
                    self._cond.notify_all()
                    return self._json({"go": step[1]})
                self._cond.notify_all()
                return self._json({"cmd": step[1], "args": step[2] if len(step) > 2 else {}})
            self._cond.notify_all()
            return self._json({"stop": True})

    @staticmethod
    def _json(obj):
        return H.Response(200, json.dumps(obj).encode(), {"Content-Type": "application/json"})

    def wait(self, timeout, shell=None):
        deadline = time.monotonic() + timeout
        with self._cond:
            while not (self._index >= len(self.steps) and all(r is not None for r in self.results)):
                left = deadline - time.monotonic()
                if left <= 0:
                    got = [(s[:2], r) for s, r in zip(self.steps, self.results)]
                    err = f"\nshell stderr:\n{shell.stderr()[-4000:]}" if shell else ""
                    raise H.HarnessError(f"steps of {self.queue!r} not done within {timeout:g} s: {got}{err}")
                self._cond.wait(min(left, 0.2))
        if self.errors:
            raise H.HarnessError(f"step callables failed: {self.errors}")
        return self.results


class SigninTestCase(H.E2ETestCase):
    """A test's own keyring, fake single-sign-on API and sign-in directory,
    and a screenshot of the last state on screen."""

    def setUp(self):
        super().setUp()
        self.addCleanup(lambda: self.h.screenshot("screen"))
        self.h.start_keyring()
        self.sso = SsoApi(self.h.service)
        self.dir = signin_dir(self.h)
