"""The dispatcher's argument decoding and its answers, called from the main
window's panel page: missing, null and wrong-kind arguments, raw byte
bodies, payloads that are not objects, and many calls in flight at once."""

import re

import access_support as A
import harness as H

FILENAME = "velto-setup.deb"
BYTES_ARGS = ("new Uint8Array([104, 105])", "new Uint8Array([1, 2, 3]).buffer")


def bad(key, cmd, reason):
    """The exact invalid-argument text."""
    return "invalid args `%s` for command `%s`: %s" % (key, cmd, reason)


def missing(key, cmd):
    return bad(key, cmd, f"command {cmd} missing required key {key}")


def bytes_body(key, cmd):
    return bad(key, cmd, f"command {cmd} expected a value for key {key} but the IPC call used a bytes payload")


def wrong_type(key, cmd, found=".+"):
    """The invalid-type text; the reader's own wording of what it found."""
    return re.compile("^" + re.escape(bad(key, cmd, "invalid type: ")) + found + ", expected .+$")


def wrong_value(key, cmd):
    return re.compile("^" + re.escape(bad(key, cmd, "invalid value: ")) + ".+, expected .+$")


OK_NULL = {"ok": None}
OK_PATH = "a path"  # a text that names the installer file


# (case, command, arguments as a page-script expression, expected answer):
# a text is the exact error, a pattern must match the error, a dict is the whole outcome.
CASES = [
    # A required text.
    ("text missing", "tts_speak", "{}", missing("text", "tts_speak")),
    ("no arguments at all", "tts_speak", "undefined", missing("text", "tts_speak")),
    ("text null", "tts_speak", "{text: null}", wrong_type("text", "tts_speak", "null")),
    ("text a number", "tts_speak", "{text: 5}", wrong_type("text", "tts_speak", ".*5.*")),
    ("text a list", "tts_speak", "{text: ['a']}", wrong_type("text", "tts_speak")),
    ("the first failure is the answer", "tts_speak", "{text: 5, lang: 5, rate: 'x'}", wrong_type("text", "tts_speak")),
    # Payloads that are not objects miss every key.
    ("payload null", "tts_speak", "null", missing("text", "tts_speak")),
    ("payload a text", "tts_speak", "'hello'", missing("text", "tts_speak")),
    ("payload a number", "tts_speak", "42", missing("text", "tts_speak")),
    ("payload a list", "tts_speak", "[{text: 'hello'}]", missing("text", "tts_speak")),
    # Raw byte bodies.
    ("bytes", "tts_speak", BYTES_ARGS[0], bytes_body("text", "tts_speak")),
    ("bytes from an ArrayBuffer", "tts_speak", BYTES_ARGS[1], bytes_body("text", "tts_speak")),
    ("bytes: the first key read", "velto_update_begin", BYTES_ARGS[0], bytes_body("filename", "velto_update_begin")),
    ("bytes: a task command", "velto_window_ctl", BYTES_ARGS[0], bytes_body("op", "velto_window_ctl")),
    ("bytes: a command that reads nothing", "tts_stop", BYTES_ARGS[0], OK_NULL),
    ("unknown keys are ignored", "tts_stop", "{junk: 1}", OK_NULL),
    # Optional text.
    ("lang a number", "tts_speak", "{text: 'dispatch-bad', lang: 5}", wrong_type("lang", "tts_speak")),
    ("lang null is absent", "tts_speak", "{text: 'dispatch-lang-null', lang: null}", OK_NULL),
    # Optional 32-bit float.
    ("rate a text", "tts_speak", "{text: 'dispatch-bad', rate: 'fast'}", wrong_type("rate", "tts_speak")),
    ("rate a boolean", "tts_speak", "{text: 'dispatch-bad', rate: true}", wrong_type("rate", "tts_speak")),
    ("rate the integer 2", "tts_speak", "{text: 'dispatch-rate-2', rate: 2}", OK_NULL),
    # Optional unsigned integer.
    ("total -1", "velto_update_begin", f"{{filename: '{FILENAME}', total: -1}}", wrong_value("total", "velto_update_begin")),
    ("total with a fraction", "velto_update_begin", f"{{filename: '{FILENAME}', total: 5.5}}",
     wrong_type("total", "velto_update_begin")),
    ("total with an exponent", "velto_update_begin", f"{{filename: '{FILENAME}', total: 1e21}}",
     wrong_type("total", "velto_update_begin")),
    ("total a text", "velto_update_begin", f"{{filename: '{FILENAME}', total: '5'}}",
     wrong_type("total", "velto_update_begin")),
    ("total null", "velto_update_begin", f"{{filename: '{FILENAME}', total: null}}", OK_PATH),
    ("total absent", "velto_update_begin", f"{{filename: '{FILENAME}'}}", OK_PATH),
    ("total 5", "velto_update_begin", f"{{filename: '{FILENAME}', total: 5}}", OK_PATH),
    ("filename missing", "velto_update_begin", "{total: 5}", missing("filename", "velto_update_begin")),
    ("data missing", "velto_update_chunk", "{}", missing("data", "velto_update_chunk")),
    ("data null", "velto_update_chunk", "{data: null}", wrong_type("data", "velto_update_chunk", "null")),
    ("url missing", "velto_open_app_window", "{}", missing("url", "velto_open_app_window")),
    ("url null", "velto_open_app_window", "{url: null}", wrong_type("url", "velto_open_app_window", "null")),
    # Task commands decode inside their task and still answer.
    ("op missing", "velto_window_ctl", "{}", missing("op", "velto_window_ctl")),
    ("op a number", "velto_window_ctl", "{op: 5}", wrong_type("op", "velto_window_ctl")),
    ("op unknown", "velto_window_ctl", "{op: 'bogus'}", "velto_window_ctl: unknown op"),
    ("width a text", "velto_window_ctl", "{op: 'front', width: 'x'}", wrong_type("width", "velto_window_ctl")),
    ("height an object", "velto_window_ctl", "{op: 'front', height: {}}", wrong_type("height", "velto_window_ctl")),
    ("width and height null", "velto_window_ctl", "{op: 'front', width: null, height: null}", OK_NULL),
    ("open window: url missing", "velto_open_window", "{}", missing("url", "velto_open_window")),
    ("open window: decoding order", "velto_open_window",
     f"{{url: '{H.ORIGIN}/app/logs', width: 'x', label: 5}}", wrong_type("width", "velto_open_window")),
    ("open window: label a number", "velto_open_window", f"{{url: '{H.ORIGIN}/app/logs', label: 5}}",
     wrong_type("label", "velto_open_window")),
    ("open window: title a boolean", "velto_open_window", f"{{url: '{H.ORIGIN}/app/logs', title: false}}",
     wrong_type("title", "velto_open_window")),
    ("mint: access missing", "velto_signin_mint", "{}", missing("access", "velto_signin_mint")),
    ("share: ticket a number", "velto_signin_share", "{ticket: 7}", wrong_type("ticket", "velto_signin_share")),
]

# Bodies that a page's JSON.stringify never writes, sent as they stand with the real key.
RAW_CASES = [
    ("total written 5.0", "velto_update_begin", '{"filename": "%s", "total": 5.0}' % FILENAME,
     wrong_type("total", "velto_update_begin")),
    ("total the largest u64", "velto_update_begin", '{"filename": "%s", "total": 18446744073709551615}' % FILENAME,
     OK_PATH),
    ("total beyond u64", "velto_update_begin", '{"filename": "%s", "total": 18446744073709551616}' % FILENAME,
     wrong_type("total", "velto_update_begin")),
    ("rate written -0.5e1", "tts_speak", '{"text": "dispatch-raw-rate", "rate": -0.5e1}', OK_NULL),
]

IN_FLIGHT = 20


def in_flight_js():
    """Task and inline calls issued all at once, each with an argument that
    makes its answer its own."""
    return r"""
{name: 'in flight', run: async function () {
  let relayed = 0;
  const count = function () { relayed++; };
  document.addEventListener('__vx_ipc_request', count, true);
  const calls = [];
  for (let i = 1; i <= %d; i++) {
    const w = 'w' + String(i).padStart(2, '0');
    calls.push(__probe.invoke('velto_window_ctl', {op: 'front', width: w}).then(function (r) { return ['task', w, r]; }));
    calls.push(__probe.invoke('tts_speak', {text: 1000 + i}).then(function (r) { return ['inline', String(1000 + i), r]; }));
    calls.push(__probe.invoke('velto_window_ctl', {op: 'front'}).then(function (r) { return ['task null', '', r]; }));
  }
  const answers = await Promise.all(calls);
  document.removeEventListener('__vx_ipc_request', count, true);
  return {ok: {answers: answers, relayed: relayed}};
}}
""" % IN_FLIGHT


class DispatchTest(A.ProbeTestCase):
    def serve(self, req):
        tag = req.query_params().get("tag", [""])[0]
        if tag == "lobby":
            rows = [A.invoke(name, cmd, args) for name, cmd, args, _ in CASES]
            return A.probe_page("[" + ",\n".join(rows + [in_flight_js()]) + "]", tag, pilot=True)
        if tag == "relay only":
            # Without the scheme channel the page API's own relay carries every call.
            page = A.probe_page("[" + in_flight_js() + "]", tag, pilot=True)
            return H.Response(200, page, {"Content-Security-Policy": "connect-src 'self'"})
        rows = [A.raw(name, cmd, key=self.key, body=body) for name, cmd, body, _ in RAW_CASES]
        return A.probe_page("[" + ",\n".join(rows) + "]", tag, pilot=True)

    def assert_answer(self, got, want, case):
        if want is OK_PATH:
            self.assertIsInstance(got.get("ok"), str, f"{case}: {A.describe(got)}")
            self.assertTrue(got["ok"].endswith("/" + FILENAME), got["ok"])
        elif isinstance(want, dict):
            self.assertEqual(got, want, case)
        elif isinstance(want, re.Pattern):
            self.assertIn("err", got, f"{case}: {A.describe(got)}")
            self.assertRegex(got["err"], want, case)
        else:
            self.assertEqual(got.get("err"), want, f"{case}: {A.describe(got)}")

    def assert_in_flight(self, outcome, relayed):
        self.assertIn("ok", outcome, A.describe(outcome))
        answers = outcome["ok"]["answers"]
        self.assertEqual(outcome["ok"]["relayed"], 3 * IN_FLIGHT if relayed else 0, "not the channel meant")
        self.assertEqual(len(answers), 3 * IN_FLIGHT)
        for kind, own, got in answers:
            if kind == "task":
                self.assertRegex(got.get("err", ""), wrong_type("width", "velto_window_ctl", f".*\\b{own}\\b.*"))
            elif kind == "inline":
                self.assertRegex(got.get("err", ""), wrong_type("text", "tts_speak", f".*\\b{own}\\b.*"))
            else:
                self.assertEqual(got, OK_NULL)

    def test_argument_decoding(self):
        self.h.service.route(A.PROBE_PATH, self.serve)
        shell, lobby = self.start_on_lobby()
        results = lobby["results"]
        for case, cmd, _, want in CASES:
            with self.subTest(case, command=cmd):
                self.assert_answer(results[case], want, case)
        with self.subTest("many calls in flight, through the scheme channel"):
            self.assert_in_flight(results["in flight"], relayed=False)
        self.pilot.send(A.probe_url(H.ORIGIN, "raw bodies"))
        raw = self.report(shell, "raw bodies")["results"]
        for case, cmd, _, want in RAW_CASES:
            with self.subTest(case, command=cmd):
                self.assert_answer(raw[case], want, case)
        self.pilot.send(A.probe_url(H.ORIGIN, "relay only"))
        with self.subTest("many calls in flight, through the fallback relay"):
            self.assert_in_flight(self.report(shell, "relay only")["results"]["in flight"], relayed=True)
        with self.subTest("what was spoken"):
            expected = ["dispatch-lang-null", "dispatch-rate-2", "dispatch-raw-rate"]
            A.spoken_after_wait(self.h, ("dispatch-",), expected)
            calls = {argv[-1]: argv for argv in self.h.fake_calls("spd-say") if argv[-1].startswith("dispatch-")}
            self.assertEqual(sorted(calls), expected, "an argument error must run nothing")
            self.assertEqual(calls["dispatch-rate-2"][:2], ["-r", "100"])
            self.assertEqual(calls["dispatch-raw-rate"][:2], ["-r", "-90"])
            self.assertNotIn("-l", calls["dispatch-lang-null"])
        self.assertTrue(shell.alive(), shell.stderr()[-2000:])
