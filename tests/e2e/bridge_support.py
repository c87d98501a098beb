"""Driven pages for the bridge tests: a page that runs, one at a time, the
scripts the test sends it and hands back each result, so that a test can
take the shell through a sequence of steps and check what each one did.

    drivers = Drivers(self.h.service)
    self.h.service.route("/app/logs", driven_page())
    shell = self.h.start_shell()
    page = drivers.wait_page(lambda p: p.path == "/app/logs")
    page.run("return location.href")             # the script's value
    page.invoke("tts_available")                 # ("ok", true) or ("error", text)

Each document polls POST /__drive on its own origin with an id of its own,
so a command is only ever taken by the document it was meant for, even
while an earlier document's poll is still pending.
"""

import json
import os
import queue
import signal
import threading
import time
import urllib.parse

import harness as H

DRIVER_JS = r"""
(function () {
  var id = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  window.__e2eMessages = [];
  window.addEventListener('message', function (e) {
    var d = e.data;
    window.__e2eMessages.push({data: d, origin: e.origin, fromSelf: e.source === window});
  });
  window.__e2eSleep = function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); };
  window.__e2eInvoke = function (cmd, args) {
    return window.__VX_SHELL__.core.invoke(cmd, args).then(
      function (v) { return ['ok', v === undefined ? null : v]; },
      function (e) { return ['error', typeof e === 'string' ? e : 'not a text: ' + String(e)]; });
  };
  (async function loop() {
    var pending = null;
    for (;;) {
      var answer;
      try {
        var body = {id: id, href: String(location.href)};
        if (pending) body.result = pending;
        answer = await fetch('/__drive', {method: 'POST', body: JSON.stringify(body)});
        pending = null;
      } catch (e) {
        await window.__e2eSleep(200);
        continue;
      }
      if (answer.status !== 200) continue;
      var code = await answer.text();
      try {
        var value = await new AsyncFunction(code)();
        pending = {ok: true, value: value === undefined ? null : value};
      } catch (e) {
        pending = {ok: false, error: String(e && e.stack || e)};
      }
    }
  })();
})();
"""


def driven_page(extra_js="", body="", title="Velto bridge test page"):
    """A test page (with __e2eReport) that the test can drive."""
    return H.page(DRIVER_JS + "\n" + extra_js, body=body, title=title)


class PageScriptError(AssertionError):
    pass


class DrivenPage:
    def __init__(self, drivers, doc_id, href, first_seen):
        self._drivers = drivers
        self.id = doc_id
        self.href = href
        self.first_seen = first_seen  # time.monotonic() of its first poll
        self.commands = queue.Queue()
        self.results = queue.Queue()

    @property
    def url(self):
        return urllib.parse.urlsplit(self.href)

    @property
    def path(self):
        return self.url.path

    @property
    def origin(self):
        u = self.url
        return f"{u.scheme}://{u.netloc}"

    def run(self, js, timeout=20.0):
        """Runs `js` as the body of an async function in the page; returns
        its value (JSON). A script that throws fails the test."""
        self.commands.put(js)
        try:
            result = self.results.get(timeout=timeout)
        except queue.Empty:
            raise H.HarnessError(f"page {self.href} gave no result within {timeout:g} s for: {js[:200]}")
        if not result.get("ok"):
            raise PageScriptError(f"script failed in {self.href}: {result.get('error')}")
        return result.get("value")

    def send(self, js):
        """Runs `js` in the page without waiting for it (for a script that
        leaves the page, which then never answers)."""
        self.commands.put(js)

    def invoke(self, cmd, args=None, timeout=20.0):
        """core.invoke in the page: ("ok", value) or ("error", text)."""
        return tuple(self.run(f"return await __e2eInvoke({json.dumps(cmd)}, {json.dumps(args)});",
                              timeout=timeout))

    def invoke_all(self, calls, timeout=30.0):
        """Several invokes one after another in the page, in one round trip:
        a list of ("ok", value) / ("error", text)."""
        js = ("const calls = " + json.dumps(calls) + ";\nconst out = [];\n"
              "for (const [cmd, args] of calls) out.push(await __e2eInvoke(cmd, args));\nreturn out;")
        return [tuple(r) for r in self.run(js, timeout=timeout)]


class Drivers:
    """The /__drive route of a FakeService and the documents that poll it."""

    POLL_WAIT = 1.0  # how long one poll waits for a command

    def __init__(self, service):
        self._lock = threading.Condition()
        self._pages = []
        self._by_id = {}
        service.route("/__drive", self._on_poll)

    def _on_poll(self, req):
        try:
            msg = req.json()
            doc_id = str(msg["id"])
        except (ValueError, KeyError, TypeError):
            return H.Response(400, b"bad poll")
        with self._lock:
            page = self._by_id.get(doc_id)
            if page is None:
                page = DrivenPage(self, doc_id, str(msg.get("href")), req.time)
                self._by_id[doc_id] = page
                self._pages.append(page)
            self._lock.notify_all()
        if "result" in msg:
            page.results.put(msg["result"])
        try:
            js = page.commands.get(timeout=self.POLL_WAIT)
        except queue.Empty:
            return H.Response(204, b"", {"Access-Control-Allow-Origin": "*"})
        return H.Response(200, js.encode("utf-8"), {"Content-Type": "text/plain; charset=utf-8"})

    def pages(self, where=None, after=None):
        with self._lock:
            return [p for p in self._pages
                    if (where is None or where(p)) and (after is None or p.first_seen > after)]

    def wait_page(self, where=None, after=None, timeout=30.0, shell=None):
        """The first driven document (that satisfies `where` and first polled
        after `after`); fails the test after `timeout` s."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                found = self.pages(where, after)
                if found:
                    return found[0]
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = [p.href for p in self._pages]
                    tail = f"\nshell stderr:\n{shell.stderr()[-3000:]}" if shell else ""
                    raise H.HarnessError(f"no driven page within {timeout:g} s; pages seen: {seen}{tail}")
                self._lock.wait(min(left, 0.2))


def wait_for_exact_request(service, path, host=None, after=None, timeout=20.0):
    """The first request for exactly `path` (FakeService matches prefixes,
    and every path begins with "/")."""
    deadline = time.monotonic() + timeout
    while True:
        found = [r for r in service.requests(path, host, after) if r.path == path]
        if found:
            return found[0]
        if time.monotonic() > deadline:
            seen = [r.target for r in service.requests(after=after)]
            raise H.HarnessError(f"no request for {path!r} within {timeout:g} s; requests seen: {seen}")
        time.sleep(0.05)


# ---------------------------------------------------------------------------
# Processes that the shell started and the harness does not know


def cmdline(pid):
    """The argv of process `pid` (a list of str), or None when it has gone."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            raw = f.read()
    except OSError:
        return None
    if not raw:
        return None
    return [a.decode("utf-8", "surrogateescape") for a in raw.rstrip(b"\0").split(b"\0")]


def processes_running(program):
    """{pid: argv} of every process whose argv[0] is `program`."""
    out = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            argv = cmdline(int(entry))
            if argv and argv[0] == program:
                out[int(entry)] = argv
    return out


def kill_processes(pids):
    """Ends the given processes (each with every process below it)."""
    for pid in pids:
        H._kill_tree(pid, signal.SIGTERM)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and any(cmdline(p) is not None for p in pids):
        time.sleep(0.1)
    for pid in pids:
        if cmdline(pid) is not None:
            H._kill_tree(pid, signal.SIGKILL)
