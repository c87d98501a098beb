"""Helpers for the tests of the page-call gate: a probe script that runs a
table of calls from a page (through the page API, the fallback relay, or a
hand-made request on the IPC scheme) and reports every answer at once, a pilot
that steers the main window from the test, and a reader of the shell's invoke
key from its memory, so that hand-made calls can carry the real key."""

import json
import re
import threading
import time
import urllib.parse

import harness as H

IPC_SCHEME_URL = "vxipc://localhost/"

# The page side. Every call settles to one of:
#   {ok: value} | {err: text, errType} | {timeout: true} | {fetchError: text} | {noApi: true}
PROBE_JS = r"""
window.__probe = (function () {
  // Generous: a loaded machine must not turn a late answer into "no answer".
  const CALL_MS = 10000;
  const FETCH_MS = 8000;
  function settle(promise, ms) {
    return new Promise(function (resolve) {
      const timer = setTimeout(function () { resolve({timeout: true}); }, ms);
      Promise.resolve(promise).then(function (v) {
        clearTimeout(timer); resolve({ok: v === undefined ? null : v});
      }, function (e) {
        clearTimeout(timer);
        resolve({err: typeof e === 'string' ? e : String(e && e.message || e), errType: typeof e});
      });
    });
  }
  function invoke(cmd, args) {
    const api = window.__VX_SHELL__;
    if (!api) return Promise.resolve({noApi: true});
    return settle(api.core.invoke(cmd, args), CALL_MS);
  }
  // The fallback relay, asked directly by the page with a DOM event.
  let relayId = 0;
  function relay(cmd, body, ms) {
    const id = 'probe-' + (++relayId);
    return new Promise(function (resolve) {
      const timer = setTimeout(function () { done({timeout: true}); }, ms || CALL_MS);
      function done(v) {
        clearTimeout(timer);
        document.removeEventListener('__vx_ipc_response', onAnswer, true);
        resolve(v);
      }
      function onAnswer(ev) {
        let m;
        try { m = JSON.parse(ev.detail); } catch (e) { return; }
        if (m.id !== id) return;
        done(m.ok ? {ok: m.value} : {err: m.error, errType: typeof m.error});
      }
      document.addEventListener('__vx_ipc_response', onAnswer, true);
      document.dispatchEvent(new CustomEvent('__vx_ipc_request', {detail: JSON.stringify(
        {id: id, cmd: cmd, kind: 'json', body: body === undefined ? '{}' : body})}));
    });
  }
  // A hand-made request on the IPC scheme: o.key (undefined: no key header),
  // o.body (text), o.type (Content-Type), o.origin (a forged Origin header),
  // o.method (default POST; a GET has no body).
  function raw(cmd, o) {
    o = o || {};
    const headers = {'Content-Type': o.type || 'application/json'};
    if (o.key !== undefined) headers['Vx-Invoke-Key'] = o.key;
    if (o.origin !== undefined) headers['Origin'] = o.origin;
    const init = {method: o.method || 'POST', headers: headers};
    if (init.method !== 'GET') init.body = o.body === undefined ? '{}' : o.body;
    let call;
    try {
      call = fetch('vxipc://localhost/' + encodeURIComponent(cmd), init)
        .then(function (r) {
          return r.text().then(function (t) {
            let v;
            try { v = t.length ? JSON.parse(t) : null; } catch (e) { v = {unreadable: t}; }
            return r.ok ? {ok: v} : {err: v, errType: typeof v, status: r.status};
          });
        }, function (e) { return {fetchError: String(e)}; });
    } catch (e) {
      call = Promise.resolve({fetchError: 'threw ' + String(e)});
    }
    // settle() wraps what the fetch settled to; unwrap it.
    return settle(call, FETCH_MS).then(function (v) { return 'ok' in v ? v.ok : v; });
  }
  // cases: [{name, run: () => Promise}]; runs them one after another.
  async function table(cases) {
    const out = {};
    for (const c of cases) {
      try { out[c.name] = await c.run(); } catch (e) { out[c.name] = {threw: String(e)}; }
    }
    return out;
  }
  // Waits for the test to name the next address (see Pilot) and goes there.
  function fly() {
    fetch('/__pilot', {cache: 'no-store'}).then(function (r) { return r.text(); }).then(function (u) {
      if (u) location.href = u; else setTimeout(fly, 100);
    }, function () { setTimeout(fly, 500); });
  }
  return {invoke: invoke, relay: relay, raw: raw, table: table, fly: fly};
})();
"""


def js(value):
    """A Python value as a page-script literal."""
    return json.dumps(value)


def probe_page(cases_js, tag, pilot=False, body=""):
    """A page that runs `cases_js` (a JS array expression of {name, run}) and
    reports {tag, origin, href, results} as kind "probe"; with `pilot` it then
    waits for the test to send it on."""
    script = PROBE_JS + r"""
(async function () {
  const results = await __probe.table(%s);
  await __e2eReport('probe', {tag: %s, origin: location.origin, href: location.href, results: results});
  if (%s) __probe.fly();
})();
""" % (cases_js, js(tag), "true" if pilot else "false")
    return H.page(script, body=body)


PROBE_PATH = "/app/logs/probe"


def invoke(name, cmd, args_js="{}"):
    """A probe case that calls `cmd` through the page API; `args_js` is a
    page-script expression."""
    return f"{{name: {js(name)}, run: () => __probe.invoke({js(cmd)}, {args_js})}}"


def relay(name, cmd, body="{}", wait_ms=None):
    """A probe case that asks the fallback relay directly (`body`: JSON text),
    waiting `wait_ms` for the answer (default: the probe's call timeout)."""
    ms = "" if wait_ms is None else f", {int(wait_ms)}"
    return f"{{name: {js(name)}, run: () => __probe.relay({js(cmd)}, {js(body)}{ms})}}"


def raw(name, cmd, **opts):
    """A probe case that sends a hand-made request (see __probe.raw)."""
    return f"{{name: {js(name)}, run: () => __probe.raw({js(cmd)}, {js(opts)})}}"


def probe_url(origin, tag, path=PROBE_PATH):
    return origin + path + "?tag=" + urllib.parse.quote(tag, safe="")


class Pilot:
    """Steers the one page that calls __probe.fly(): `send(url)` makes its
    pending /__pilot poll answer `url`."""

    def __init__(self, service):
        self._lock = threading.Lock()
        self._queue = []
        service.route("/__pilot", self._answer, content_type="text/plain")

    def _answer(self, req):
        with self._lock:
            url = self._queue.pop(0) if self._queue else ""
        return H.Response(200, url.encode(), {"Content-Type": "text/plain", "Cache-Control": "no-store"})

    def send(self, url):
        with self._lock:
            self._queue.append(url)


# Z85, the invoke key's alphabet: neither '"' nor '\' occur in it.
_KEY_IN_SCRIPT = re.compile(rb'const KEY = "([0-9A-Za-z.\-:+=^!/*?&<>()\[\]{}@%$#]{20})";')


def read_invoke_key(shell):
    """The invoke key, read from the page-API script that the shell holds in
    memory (root reads /proc/PID/mem). Fails unless exactly one key is found."""
    found = set()
    for pid in shell.process_tree():
        found |= _keys_in_process(pid)
    if len(found) != 1:
        raise H.HarnessError(f"expected one invoke key in the shell's memory, found {len(found)}")
    return found.pop()


def _keys_in_process(pid):
    keys = set()
    try:
        with open(f"/proc/{pid}/maps") as f:
            maps = f.read().splitlines()
        mem = open(f"/proc/{pid}/mem", "rb", buffering=0)
    except OSError:
        return keys
    with mem:
        for line in maps:
            parts = line.split()
            if len(parts) < 2 or not parts[1].startswith("r"):
                continue
            # Heap and anonymous mappings only: the script is built at run time.
            if len(parts) >= 6 and parts[5] not in ("[heap]",):
                continue
            start, end = (int(x, 16) for x in parts[0].split("-"))
            if end - start > (1 << 30):
                continue
            try:
                mem.seek(start)
                chunk = mem.read(end - start)
            except (OSError, OverflowError, ValueError):
                continue
            keys.update(m.group(1).decode() for m in _KEY_IN_SCRIPT.finditer(chunk))
    return keys


def spoken_texts(h):
    """The last argument of every speaking call of the fake spd-say (its
    cancel calls, "-C", left out)."""
    return [argv[-1] for argv in h.fake_calls("spd-say") if argv and argv != ["-C"]]


def spoken_after_wait(h, prefixes, expected, timeout=10.0):
    """The spoken texts that start with one of `prefixes`, once every text of
    `expected` is among them or `timeout` has passed. Speech is started and
    not waited for, so its record can come a little after the answer."""
    deadline = time.monotonic() + timeout
    while True:
        texts = [t for t in spoken_texts(h) if t.startswith(tuple(prefixes))]
        if set(expected) <= set(texts) or time.monotonic() > deadline:
            return texts
        time.sleep(0.1)


def describe(outcome):
    return json.dumps(outcome, ensure_ascii=False)


class ProbeTestCase(H.E2ETestCase):
    """A test whose shell starts on a probe page of the panel host; gives
    `self.pilot` and, after start_on_lobby, `self.key`."""

    def setUp(self):
        super().setUp()
        self.addCleanup(lambda: self.h.screenshot("screen"))
        self.pilot = Pilot(self.h.service)
        self.key = None  # the shell's invoke key, once read

    def report(self, shell, tag, timeout=40):
        try:
            rep = self.h.service.wait_for_report("probe", timeout=timeout, after=shell.spawn_time,
                                                 where=lambda r: r.data.get("tag") == tag)
        except H.HarnessError as e:
            raise AssertionError(f"{e}\nshell stderr:\n{shell.stderr()[-3000:]}") from None
        return rep.data

    def start_on_lobby(self):
        """Starts the shell on the probe page tagged "lobby" of the panel host
        (the test's route serves it), waits for its report and reads the
        invoke key. Returns the shell and the lobby's report."""
        shell = self.h.start_shell([probe_url(H.ORIGIN, "lobby")])
        lobby = self.report(shell, "lobby")
        self.key = read_invoke_key(shell)
        return shell, lobby

    def assert_no_answer(self, outcome, what):
        """A call that must end without a command's answer: the request fails,
        or nothing comes back in time."""
        self.assertTrue("fetchError" in outcome or "timeout" in outcome,
                        f"{what} got a command answer: {describe(outcome)}")
