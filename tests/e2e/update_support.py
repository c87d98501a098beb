"""Helpers for the window and self-update tests: a page that runs batches of
page-API calls handed to it by the test, and a passive listener for the
requests that a client sends to the (absent) window manager."""

import json
import os
import queue
import subprocess
import sys
import threading
import time

import harness as H

DRIVER_PATH = "/__e2e/next"

# The page polls DRIVER_PATH?who=WHO for its next batch: a list of
# [command, args] pairs, run in order, each answer kept as {ok, value} or
# {ok: false, error}. Pseudo-commands that run in the page itself:
#   ["__eval", {js}]      the value of an expression (awaited when a promise)
#   ["__events", {}]      the events received so far (and forgets them)
#   ["__listen", {event}] starts keeping the events of that name
#   ["__sleep", {ms}]
DRIVER_JS = r"""
(function () {
  const who = new URLSearchParams(location.search).get('who') || 'main';
  const kept = [];
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  async function one(cmd, args) {
    if (cmd === '__eval') return await (0, eval)(args.js);
    if (cmd === '__events') return kept.splice(0, kept.length);
    if (cmd === '__sleep') { await sleep(args.ms); return null; }
    if (cmd === '__listen') {
      await window.__VX_SHELL__.event.listen(args.event, function (e) {
        kept.push({event: e.event, keys: Object.keys(e.payload || {}), payload: e.payload});
      });
      return null;
    }
    return await window.__VX_SHELL__.core.invoke(cmd, args);
  }
  async function loop() {
    for (;;) {
      let batch;
      try {
        const r = await fetch('__PATH__?who=' + encodeURIComponent(who), {cache: 'no-store'});
        batch = await r.json();
      } catch (e) { await sleep(200); continue; }
      if (!batch.calls) continue;
      const answers = [];
      for (const c of batch.calls) {
        const t0 = performance.now();
        try { answers.push({ok: true, value: await one(c[0], c[1] || {})}); }
        catch (e) { answers.push({ok: false, error: typeof e === 'string' ? e : String(e && e.message || e)}); }
        answers[answers.length - 1].ms = performance.now() - t0;
      }
      await __e2eReport('batch', {who: who, id: batch.id, answers: answers});
    }
  }
  loop();
})();
""".replace("__PATH__", DRIVER_PATH)


def driver_page(title="Velto logs test panel"):
    return H.page(DRIVER_JS, title=title)


class PageDriver:
    """Hands batches of calls to the driver pages (by their `who`) and
    returns their answers."""

    def __init__(self, service, poll_seconds=5.0):
        self._service = service
        self._poll = poll_seconds
        self._queues = {}
        self._lock = threading.Lock()
        self._next_id = 1
        service.route(DRIVER_PATH, self._serve)

    def _queue(self, who):
        with self._lock:
            return self._queues.setdefault(who, queue.Queue())

    def _serve(self, req):
        who = req.query_params().get("who", ["main"])[0]
        try:
            batch = self._queue(who).get(timeout=self._poll)
        except queue.Empty:
            batch = {"calls": None}
        return H.Response(200, json.dumps(batch).encode(), {"Content-Type": "application/json"})

    def send(self, calls, who="main"):
        """Queues a batch; returns its id for wait()."""
        with self._lock:
            bid = self._next_id
            self._next_id += 1
        self._queue(who).put({"id": bid, "calls": [list(c) for c in calls]})
        return bid

    def wait(self, bid, timeout=30.0):
        rep = self._service.wait_for_report("batch", timeout=timeout, where=lambda r: r.data.get("id") == bid)
        return rep.data["answers"], rep

    def run(self, calls, who="main", timeout=30.0):
        """The answers of `calls` run in the page `who`."""
        return self.wait(self.send(calls, who), timeout)[0]


def outcome(answer):
    """An answer as ("ok", value) or ("error", text), for comparing tables."""
    return ("ok", answer["value"]) if answer["ok"] else ("error", answer["error"])


def invalid_args(key, command):
    """The prefix of the framework's invalid-argument text; the reason after
    it is the JSON reader's own wording."""
    return f"invalid args `{key}` for command `{command}`: "


# ---------------------------------------------------------------------------
# Requests to the window manager

_WM_LISTENER = r"""
import ctypes, ctypes.util, json, select, sys
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XConnectionNumber.argtypes = [ctypes.c_void_p]
x.XGetAtomName.restype = ctypes.c_void_p
x.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XFree.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("pad", ctypes.c_long * 24)]

d = x.XOpenDisplay(None)
if not d:
    sys.exit("cannot open the display")
def name(atom):
    if atom <= 0:
        return None
    p = x.XGetAtomName(d, atom)
    if not p:
        return None
    s = ctypes.string_at(p).decode()
    x.XFree(p)
    return s
SUBSTRUCTURE_NOTIFY = 1 << 19
x.XSelectInput(d, x.XDefaultRootWindow(d), SUBSTRUCTURE_NOTIFY)
x.XSync(d, 0)
print("ready", flush=True)
fd = x.XConnectionNumber(d)
ev = Event()
while True:
    if not x.XPending(d):
        select.select([fd], [], [], 1.0)
        continue
    x.XNextEvent(d, ctypes.byref(ev))
    if ev.type != 33:  # ClientMessage
        continue
    c = ev.client
    kind = name(c.message_type)
    data = list(c.l)
    if kind == "_NET_WM_STATE":
        data = [data[0], name(data[1]), name(data[2])]
    print(json.dumps({"window": c.window, "type": kind, "data": data}), flush=True)
"""


class WmRequests:
    """Every client message sent to the root window (what a window manager
    would act on: _NET_WM_STATE changes, _NET_ACTIVE_WINDOW...). Under Xvfb
    nothing acts on them, so they are how a test sees what the shell asked.
    Close it before the harness."""

    def __init__(self, h):
        self._path = os.path.join(h.out_dir, "wm-requests.jsonl")
        self._file = open(self._path, "w")
        self._proc = subprocess.Popen([sys.executable, "-c", _WM_LISTENER], env=h.env, stdout=subprocess.PIPE,
                                      stderr=self._file, text=True, start_new_session=True)
        self._lines = []
        self._cond = threading.Condition()
        first = self._proc.stdout.readline().strip()
        if first != "ready":
            raise H.HarnessError(f"the X listener did not start: {first!r}")
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self._proc.stdout:
            msg = json.loads(line)
            self._file.write(line)
            self._file.flush()
            with self._cond:
                self._lines.append(msg)
                self._cond.notify_all()

    def close(self):
        if self._proc.poll() is None:
            self._proc.kill()
            self._proc.wait(5)
        self._reader.join(5)
        self._proc.stdout.close()
        self._file.close()

    def mark(self):
        """A position to look for requests after."""
        with self._cond:
            return len(self._lines)

    def state_changes(self, wid, since=0, timeout=5.0, expect=1):
        """The _NET_WM_STATE requests for window `wid` after `since`, as
        (action, atom1, atom2) with action "remove", "add" or "toggle"; waits
        until at least `expect` have come (or `timeout` s have passed)."""
        actions = {0: "remove", 1: "add", 2: "toggle"}
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                found = [(actions.get(m["data"][0], m["data"][0]), m["data"][1], m["data"][2])
                         for m in self._lines[since:] if m["type"] == "_NET_WM_STATE" and m["window"] == wid]
                left = deadline - time.monotonic()
                if len(found) >= expect or left <= 0:
                    return found
                self._cond.wait(left)


def wait_until(fn, timeout=5.0, step=0.05):
    """Polls `fn` until it answers something true; returns its last answer."""
    deadline = time.monotonic() + timeout
    while True:
        value = fn()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)

