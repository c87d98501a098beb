"""The gate every page call passes, seen from real pages in the real shell:
the access table by origin and window label, refusals, the invoke key, the
origin the check sees, and what cross-origin iframes can reach."""

import json

import access_support as A
import harness as H

DOMAIN = H.SERVICE_HOST.split(".", 1)[1]
FRAME_PATH = "/app/logs/frame"
NOT_MAIN_PAGE = "ready: not the application's own page"
MADE_UP_KEY = "0123456789abcdefghij"


def acl(key):
    return f"Command {key} not allowed by ACL"


# The key table: (case, command, how it is sent). From every window and
# origin that the table admits each row gets the same answer, but the caller
# check, which also wants the main window on the panel host.
KEY_TABLE = [
    ("granted app command", "tts_stop", "invoke"),
    ("granted event command", "plugin:event|listen", "invoke"),
    ("granted group query", "plugin:window|title", "invoke"),
    ("group command outside the default set", "plugin:window|set_title", "invoke"),
    ("undeclared name", "velto_reboot", "invoke"),
    ("declared without handler", "vrel_devtools", "invoke"),
    ("unregistered group", "plugin:tray|new", "invoke"),
    ("upper case", "TTS_STOP", "invoke"),
    ("caller check", "velto_app_ready", "invoke"),
    ("relay: granted app command", "tts_stop", "relay"),
    ("relay: declared without handler", "vrel_devtools", "relay"),
]


def key_rows():
    args = {"plugin:event|listen": A.js({"event": "velto://probe", "handler": 1})}
    return [A.invoke(n, c, args.get(c, "{}")) if how == "invoke" else A.relay(n, c) for n, c, how in KEY_TABLE]


def cases_js(rows):
    return "[" + ",\n".join(rows) + "]"


def expected_when_admitted(cmd, main_panel):
    """The answer of `cmd` from a window and origin that the table admits,
    or None for "any answer but a refusal"."""
    return {
        "tts_stop": {"ok": None},
        "plugin:window|title": None,
        "plugin:event|listen": None,
        "plugin:window|set_title": {"err": acl("plugin:window|set_title")},
        "velto_reboot": {"err": acl("velto_reboot")},
        "vrel_devtools": {"err": "Command vrel_devtools not found"},
        "plugin:tray|new": {"err": "plugin tray not found"},
        "TTS_STOP": {"err": acl("TTS_STOP")},
        "velto_app_ready": {"ok": None} if main_panel else {"err": NOT_MAIN_PAGE},
    }[cmd]


class GateTestCase(A.ProbeTestCase):
    def assert_key_row(self, results, cmd, case, admitted, main_panel):
        got = results[case]
        if not admitted:
            self.assertEqual(got, {"err": acl(cmd), "errType": "string"}, case)
            return
        want = expected_when_admitted(cmd, main_panel)
        if want is None:
            self.assertTrue("ok" in got or "err" in got, f"{case}: {A.describe(got)}")
            self.assertNotEqual(got.get("err"), acl(cmd), case)
            return
        if "err" in want:
            want = dict(want, errType="string")
        self.assertEqual(got, want, case)


class OriginTest(GateTestCase):
    # The application's own local page has no script of its own, so the local
    # rule cannot be exercised from a page here.
    STEPS = [
        # (case, origin, admitted, the main window's own panel page)
        ("the service's origin", H.ORIGIN, True, True),
        ("port 443 spelled out", H.ORIGIN + ":443", True, True),
        ("port 8443", H.ORIGIN + ":8443", False, False),
        ("http", "http://" + H.SERVICE_HOST, False, False),
        ("the second host", "https://" + H.SECOND_HOST, True, False),
        ("a subdomain two levels deep", "https://a.b." + DOMAIN, True, False),
        ("the bare domain", "https://" + DOMAIN, False, False),
        ("a host that ends with the domain's name", "https://evil" + DOMAIN, False, False),
        ("the service's host as a prefix", "https://" + H.SERVICE_HOST + ".evil.test", False, False),
        # Only the application's own scheme makes a page on localhost local.
        ("http on localhost", "http://localhost", False, False),
        ("https on localhost", "https://localhost", False, False),
        ("localhost on another port", "https://localhost:8443", False, False),
    ]

    def serve(self, req):
        tag = req.query_params().get("tag", [""])[0]
        if tag == "lobby":
            return A.probe_page("[]", tag, pilot=True)
        admitted = next(s[2] for s in self.STEPS if s[0] == tag)
        forged = "https://evil" + DOMAIN if admitted else H.ORIGIN
        return A.probe_page(cases_js(key_rows() + [
            A.raw("real key", "tts_stop", key=self.key),
            # Origin is a forbidden header: the engine's own value must reach the gate.
            A.raw("forged Origin", "tts_stop", key=self.key, origin=forged),
            A.raw("made-up key", "tts_stop", key=MADE_UP_KEY),
        ]), tag, pilot=True)

    def test_the_access_table_by_origin(self):
        self.h.service.route(A.PROBE_PATH, self.serve)
        shell, _ = self.start_on_lobby()
        for case, origin, admitted, main_panel in self.STEPS:
            with self.subTest(case, origin=origin):
                self.pilot.send(A.probe_url(origin, case))
                data = self.report(shell, case)
                self.assertEqual(data["origin"], origin.removesuffix(":443"))
                res = data["results"]
                for name, cmd, _ in KEY_TABLE:
                    self.assert_key_row(res, cmd, name, admitted, main_panel)
                want = {"ok": None} if admitted else {"err": acl("tts_stop"), "errType": "string", "status": 400}
                self.assertEqual(res["real key"], want, "real key")
                self.assertEqual(res["forged Origin"], want, "the forged Origin changed the judgement")
                self.assert_no_answer(res["made-up key"], "a made-up key")
        self.assertTrue(shell.alive(), shell.stderr()[-2000:])


class LabelTest(GateTestCase):
    LABELS = [
        # (label asked for, None: none given; admitted)
        ("main2", False),
        ("Main", False),
        ("velto-battle-", True),
        ("velto-battle-x", True),
        ("velto-battle", False),
        ("Velto-battle-x", False),
        ("private-", True),
        ("private-room", True),
        (None, False),  # the default label, "velto-game"
    ]

    @staticmethod
    def tag(label):
        return "window " + ("(no label)" if label is None else label)

    def serve(self, req):
        tag = req.query_params().get("tag", [""])[0]
        if tag != "lobby":
            return A.probe_page(cases_js(key_rows()), tag)
        # The main window runs the table, then opens one window per label.
        opens = []
        for label, _ in self.LABELS:
            args = {"url": A.probe_url(H.ORIGIN, self.tag(label))}
            if label is not None:
                args["label"] = label
            opens.append(A.invoke("open " + self.tag(label), "velto_open_window", A.js(args)))
        return A.probe_page(cases_js(key_rows() + opens), tag)

    def test_the_access_table_by_window_label(self):
        self.h.service.route(A.PROBE_PATH, self.serve)
        shell = self.h.start_shell([A.probe_url(H.ORIGIN, "lobby")])
        main = self.report(shell, "lobby")
        with self.subTest("main"):
            for name, cmd, _ in KEY_TABLE:
                self.assert_key_row(main["results"], cmd, name, True, True)
        for label, admitted in self.LABELS:
            tag = self.tag(label)
            with self.subTest(tag):
                self.assertEqual(main["results"]["open " + tag], {"ok": None})
                data = self.report(shell, tag)
                for name, cmd, _ in KEY_TABLE:
                    # No secondary window is the main window's own page.
                    self.assert_key_row(data["results"], cmd, name, admitted, False)


class FrameTest(GateTestCase):
    FRAMES = [
        # (tag, frame origin, sandboxed, the frame's origin is admitted)
        ("foreign", "https://evil" + DOMAIN, False, False),
        ("subdomain", "https://x." + DOMAIN, False, True),
        ("opaque", H.ORIGIN, True, False),
    ]

    def frame_cases(self, tag):
        def probe_of(expr):
            return f"() => Promise.resolve({{ok: {expr}}})"
        cases = [
            f"{{name: 'page API', run: {probe_of('typeof window.__VX_SHELL__')}}}",
            f"{{name: 'message handler', run: {probe_of('typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vxipc)')}}}",
            A.raw("no key", "tts_speak", body=json.dumps({"text": f"frame-{tag}-nokey"})),
            A.raw("made-up key", "tts_speak", key=MADE_UP_KEY, body=json.dumps({"text": f"frame-{tag}-madeup"})),
            A.raw("real key", "tts_speak", key=self.key, body=json.dumps({"text": f"frame-{tag}-realkey"})),
            # A frame has no relay at all; waiting a little shows that nothing answers.
            A.relay("own relay", "tts_speak", json.dumps({"text": f"frame-{tag}-relay"}), wait_ms=3000),
            # The top document's relay listens on the top document only.
            f"""{{name: 'parent relay', run: () => new Promise(function (resolve) {{
              try {{
                parent.document.dispatchEvent(new CustomEvent('__vx_ipc_request', {{detail: JSON.stringify(
                  {{id: 1, cmd: 'tts_speak', kind: 'json', body: {A.js(json.dumps({'text': f'frame-{tag}-parent'}))}}})}}));
                setTimeout(function () {{ resolve({{ok: 'dispatched'}}); }}, 1500);
              }} catch (e) {{ resolve({{threw: e.name}}); }}
            }})}}""",
        ]
        return cases_js(cases)

    def serve_frame(self, req):
        tag = req.query_params().get("tag", [""])[0]
        return A.probe_page(self.frame_cases(tag), tag)

    def serve_probe(self, req):
        tag = req.query_params().get("tag", [""])[0]
        if tag == "lobby":
            return A.probe_page("[]", tag, pilot=True)
        frames = "".join(
            f'<iframe src="{A.probe_url(origin, t, FRAME_PATH)}"{" sandbox=allow-scripts" if sandboxed else ""}'
            ' width="300" height="200"></iframe>' for t, origin, sandboxed, _ in self.FRAMES)
        top = [A.raw("top real key", "tts_speak", key=self.key, body=json.dumps({"text": "top-realkey"}))]
        return A.probe_page(cases_js(top), tag, body=frames)

    def test_a_cross_origin_iframe_can_call_nothing(self):
        self.h.service.route(A.PROBE_PATH, self.serve_probe)
        self.h.service.route(FRAME_PATH, self.serve_frame)
        shell, _ = self.start_on_lobby()
        self.pilot.send(A.probe_url(H.ORIGIN, "frames"))
        top = self.report(shell, "frames")
        self.assertEqual(top["results"]["top real key"], {"ok": None})
        for tag, origin, sandboxed, admitted in self.FRAMES:
            with self.subTest(tag, origin=origin, sandboxed=sandboxed):
                res = self.report(shell, tag)["results"]
                self.assertEqual(res["page API"], {"ok": "undefined"})
                self.assertEqual(res["message handler"], {"ok": "undefined"})
                self.assert_no_answer(res["no key"], "no key")
                self.assert_no_answer(res["made-up key"], "a made-up key")
                self.assertEqual(res["own relay"], {"timeout": True})
                self.assertEqual(res["parent relay"], {"threw": "SecurityError"})
                # With the key (which a frame never gets), the frame's own origin is judged.
                if sandboxed:
                    self.assert_no_answer(res["real key"], "an opaque origin")
                elif admitted:
                    self.assertEqual(res["real key"], {"ok": None})
                else:
                    self.assertEqual(res["real key"], {"err": acl("tts_speak"), "errType": "string", "status": 400})
        expected = ["frame-subdomain-realkey", "top-realkey"]
        self.assertEqual(sorted(A.spoken_after_wait(self.h, ("frame-", "top-"), expected)), expected)


# Collects every text that page code can reach around the page API, with the
# functions a page could hook replaced while calls go through both channels.
EXPOSURE_JS = r"""
{name: 'exposure', run: async function () {
  const stringify = JSON.stringify, fnText = Function.prototype.toString;
  const seen = [];
  function note(where, v) {
    let t;
    try { t = typeof v === 'string' ? v : stringify(v); } catch (e) { t = String(v); }
    seen.push(where + ': ' + t);
  }
  const api = window.__VX_SHELL__;
  if (!api) return {noApi: true};
  note('JSON.stringify', stringify(api));
  (function walk(o, path, depth) {
    if (depth > 4 || o === null || (typeof o !== 'object' && typeof o !== 'function')) return;
    for (const k of Reflect.ownKeys(o)) {
      const d = Object.getOwnPropertyDescriptor(o, k);
      const p = path + '.' + String(k);
      if (d.get) note(p + ' getter', fnText.call(d.get));
      if (!('value' in d)) continue;
      if (typeof d.value === 'function') { note(p, fnText.call(d.value)); walk(d.value, p, depth + 1); }
      else if (typeof d.value === 'object') walk(d.value, p, depth + 1);
      else note(p, String(d.value));
    }
  })(api, '__VX_SHELL__', 0);
  note('invoke.toString', api.core.invoke.toString());
  for (const k of Object.getOwnPropertyNames(window)) {
    try { if (typeof window[k] === 'string') note('window.' + k, window[k]); } catch (e) {}
  }
  note('html', document.documentElement.outerHTML);
  const saved = {fetch: window.fetch, append: Headers.prototype.append, set: Headers.prototype.set,
                 stringify: JSON.stringify, dispatch: EventTarget.prototype.dispatchEvent,
                 btoa: window.btoa, encode: window.encodeURIComponent};
  let fetchCalls = 0;
  window.fetch = function () { fetchCalls++; note('fetch', Array.from(arguments)); return saved.fetch.apply(this, arguments); };
  Headers.prototype.append = function () { note('Headers.append', Array.from(arguments)); return saved.append.apply(this, arguments); };
  Headers.prototype.set = function () { note('Headers.set', Array.from(arguments)); return saved.set.apply(this, arguments); };
  JSON.stringify = function () { const r = saved.stringify.apply(this, arguments); seen.push('stringify: ' + r); return r; };
  EventTarget.prototype.dispatchEvent = function (e) { note('dispatchEvent', e.type + ' ' + e.detail); return saved.dispatch.call(this, e); };
  window.btoa = function (s) { note('btoa', s); return saved.btoa(s); };
  window.encodeURIComponent = function (s) { note('encodeURIComponent', s); return saved.encode(s); };
  // Members the engine reads from a fetch's init and headers when they are not
  // given: a getter on Object.prototype sees the object they are read from.
  const protoKeys = ['cache', 'signal', 'mode', 'credentials', 'redirect', 'referrer', 'referrerPolicy',
                     'integrity', 'keepalive', 'window', 'duplex', 'priority', Symbol.iterator];
  for (const k of protoKeys) {
    Object.defineProperty(Object.prototype, k, {configurable: true,
      get: function () { note('Object.prototype.' + String(k), this); return undefined; }});
  }
  let requests = 0;
  const onRequest = function (e) { requests++; note('request event', e.detail); };
  const onResponse = function (e) { note('response event', e.detail); };
  document.addEventListener('__vx_ipc_request', onRequest, true);
  document.addEventListener('__vx_ipc_response', onResponse, true);
  let json, bytes;
  try {
    json = await __probe.invoke('tts_stop', {});
    bytes = await __probe.invoke('tts_speak', new Uint8Array([104, 105]));
  } finally {
    window.fetch = saved.fetch; Headers.prototype.append = saved.append; Headers.prototype.set = saved.set;
    JSON.stringify = saved.stringify; EventTarget.prototype.dispatchEvent = saved.dispatch;
    window.btoa = saved.btoa; window.encodeURIComponent = saved.encode;
    for (const k of protoKeys) delete Object.prototype[k];
    document.removeEventListener('__vx_ipc_request', onRequest, true);
    document.removeEventListener('__vx_ipc_response', onResponse, true);
  }
  for (const e of performance.getEntries()) note('performance', e.name);
  return {ok: {seen: seen, json: json, bytes: bytes, fetchCalls: fetchCalls, requests: requests}};
}}
"""

BYTES_TEXT = ("invalid args `text` for command `tts_speak`: command tts_speak expected a value for key text "
              "but the IPC call used a bytes payload")


class KeyTest(GateTestCase):
    def serve(self, req):
        tag = req.query_params().get("tag", [""])[0]
        if tag in ("lobby", "relay only"):
            # These pages never hold the key: what they collect comes from the shell's scripts alone.
            csp = {"Content-Security-Policy": "connect-src 'self'"} if tag == "relay only" else {}
            return H.Response(200, A.probe_page(cases_js([EXPOSURE_JS]), tag, pilot=True), csp)
        altered = self.key[:-1] + ("0" if self.key[-1] != "0" else "1")
        cases = [
            A.raw("no key", "tts_speak", body=json.dumps({"text": "wrong-none"})),
            A.raw("empty key", "tts_speak", key="", body=json.dumps({"text": "wrong-empty"})),
            A.raw("made-up key", "tts_speak", key=MADE_UP_KEY, body=json.dumps({"text": "wrong-madeup"})),
            A.raw("last character changed", "tts_speak", key=altered, body=json.dumps({"text": "wrong-altered"})),
            A.raw("key with a suffix", "tts_speak", key=self.key + "x", body=json.dumps({"text": "wrong-suffix"})),
            A.raw("key cut short", "tts_speak", key=self.key[:-1], body=json.dumps({"text": "wrong-short"})),
            A.raw("real key", "tts_speak", key=self.key, body=json.dumps({"text": "right-key"})),
        ]
        return A.probe_page(cases_js(cases), tag, pilot=True)

    def assert_not_exposed(self, data):
        out = data["results"]["exposure"]
        self.assertIn("ok", out, A.describe(out))
        found = out["ok"]
        self.assertEqual(found["json"], {"ok": None})
        self.assertEqual(found["bytes"], {"err": BYTES_TEXT, "errType": "string"})
        self.assertTrue(any(s.startswith("invoke.toString: ") for s in found["seen"]))
        leaks = [s[:120] for s in found["seen"] if self.key in s]
        self.assertEqual(leaks, [], "the invoke key is readable by page code")
        # The page API sends with the fetch it captured, never the page's.
        self.assertEqual(found["fetchCalls"], 0)
        return found

    def test_the_key_is_hidden_and_required(self):
        self.h.service.route(A.PROBE_PATH, self.serve)
        shell, lobby = self.start_on_lobby()
        with self.subTest("the key is not readable by page code"):
            found = self.assert_not_exposed(lobby)
            self.assertEqual(found["requests"], 0, "the scheme channel was used")
        with self.subTest("a wrong key gets no answer"):
            self.pilot.send(A.probe_url(H.ORIGIN, "keys"))
            res = self.report(shell, "keys")["results"]
            for case in ("no key", "empty key", "made-up key", "last character changed", "key with a suffix",
                         "key cut short"):
                self.assert_no_answer(res[case], case)
            self.assertEqual(res["real key"], {"ok": None})
            self.assertEqual(A.spoken_after_wait(self.h, ("wrong-", "right-"), ["right-key"]), ["right-key"])
        with self.subTest("through the fallback relay"):
            self.pilot.send(A.probe_url(H.ORIGIN, "relay only"))
            found = self.assert_not_exposed(self.report(shell, "relay only"))
            self.assertEqual(found["requests"], 2, "the fallback relay was not used")


BIG_MIB = 64
BIG_POSTS = 8


def status_kib(pid, field):
    """A size line (in KiB) of /proc/PID/status."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise H.HarnessError(f"no {field} for process {pid}")


# Large JSON bodies posted one after another without the key, each awaited.
KEYLESS_BIG_JS = r"""
{name: 'keyless big', run: async function () {
  const body = '{"text":"' + 'x'.repeat(%d * 1048576) + '"}';
  const out = [];
  for (let i = 0; i < %d; i++) {
    out.push(await fetch('vxipc://localhost/tts_speak', {method: 'POST', body: body,
      headers: {'Content-Type': 'application/json'}}).then(function () { return 'answered'; },
                                                          function () { return 'failed'; }));
  }
  return {ok: out};
}}
""" % (BIG_MIB, BIG_POSTS)


class DroppedCallTest(GateTestCase):
    def serve(self, req):
        tag = req.query_params().get("tag", [""])[0]
        return A.probe_page("[]" if tag == "lobby" else cases_js([KEYLESS_BIG_JS]), tag, pilot=True)

    def test_a_call_without_the_key_costs_nothing_of_its_body(self):
        self.h.service.route(A.PROBE_PATH, self.serve)
        shell, _ = self.start_on_lobby()
        with open(f"/proc/{shell.pid}/clear_refs", "w") as f:
            f.write("5")  # the peak starts again from here
        before = status_kib(shell.pid, "VmRSS")
        self.pilot.send(A.probe_url(H.ORIGIN, "keyless"))
        res = self.report(shell, "keyless", timeout=180)["results"]["keyless big"]
        growth_mib = (status_kib(shell.pid, "VmHWM") - before) / 1024
        self.assertEqual(res, {"ok": ["failed"] * BIG_POSTS})
        # The engine itself holds about three copies of a body while it hands
        # it over; one more read of it by the shell goes past three and a half.
        self.assertLess(growth_mib, 3.5 * BIG_MIB)
        self.assertTrue(shell.alive())


NO_COMMAND = "the call has no command"


class WhatIsWrongTest(GateTestCase):
    """Calls with the right key that cannot run are told what is wrong with
    them, not that their key or their name is refused."""

    def serve(self, req):
        tag = req.query_params().get("tag", [""])[0]
        if tag == "lobby":
            return A.probe_page("[]", tag, pilot=True)
        return A.probe_page(cases_js([
            A.raw("GET without a command", "", key=self.key, method="GET"),
            A.raw("POST without a command", "", key=self.key),
            A.raw("GET of a command", "tts_stop", key=self.key, method="GET"),
            A.relay("relay without a command", "", "{}"),
            # The relay's own JSON.stringify writes these halves as escapes.
            A.relay("relay: a lone high half", "tts_speak", '{"text": "relay-lone-\ud83d"}'),
            A.relay("relay: a lone low half", "velto_update_begin", '{"filename": "x.deb", "total": "a\udc00"}'),
            A.raw("no key, no command", "", method="GET"),
        ]), tag, pilot=True)

    def test_a_call_that_cannot_run_is_told_why(self):
        self.h.service.route(A.PROBE_PATH, self.serve)
        shell, _ = self.start_on_lobby()
        self.pilot.send(A.probe_url(H.ORIGIN, "wrong"))
        res = self.report(shell, "wrong")["results"]
        refused = {"errType": "string", "status": 400}
        cases = [
            ("GET without a command", dict(refused, err=NO_COMMAND)),
            ("POST without a command", dict(refused, err=NO_COMMAND)),
            ("GET of a command", dict(refused, err="IPC calls must use POST")),
            ("relay without a command", {"err": NO_COMMAND, "errType": "string"}),
            ("relay: a lone high half", {"ok": None}),
            ("relay: a lone low half", {"err": "invalid args `total` for command `velto_update_begin`: "
                                               "invalid type: string \"a\ufffd\", expected u64", "errType": "string"}),
        ]
        for case, want in cases:
            with self.subTest(case):
                self.assertEqual(res[case], want)
        self.assert_no_answer(res["no key, no command"], "a call without the key")
        self.assertEqual(A.spoken_after_wait(self.h, ("relay-lone-",), ["relay-lone-\ufffd"]), ["relay-lone-\ufffd"])
