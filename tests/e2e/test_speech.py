"""Speech end to end: the desktop bridge's velto.tts.* answerer in the main
window, the speech commands behind it, and the command lines the shell
runs (a recording fake spd-say is first on the shell's PATH)."""

import json
import os
import time

import harness as H
from bridge_support import Drivers, driven_page

CANCEL = ["-C"]
MISSING_TEXT = "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"
NUL_REASON = "a NUL character is not allowed in this text"

# The frame posts a ping and a speak to its parent and reports whether a
# pong came back to it.
FRAME_JS = r"""
var pongs = 0;
window.addEventListener('message', function (e) {
  if (e.data && e.data.type === 'velto.tts.pong') pongs++;
});
parent.postMessage({type: 'velto.tts.ping'}, '*');
parent.postMessage({type: 'velto.tts.speak', text: 'spoken by ' + location.host}, '*');
setTimeout(function () { __e2eReport('frame', {host: location.host, pongs: pongs}); }, 1000);
"""


def short(value):
    """A subtest label that stays readable for long texts."""
    if isinstance(value, dict):
        return {k: short(v) for k, v in value.items()}
    if isinstance(value, str) and len(value) > 24:
        return f"{value[:12]}...({len(value)} chars)"
    return value


def post(message):
    """Page script: posts `message` to the page's own window."""
    return f"window.postMessage({json.dumps(message)}, '*'); return null;"


def ping(count=1, settle_ms=800):
    """Page script: posts `count` pings at once; answers the pongs seen."""
    return ("__e2eMessages.length = 0;\n"
            f"for (let i = 0; i < {count}; i++) window.postMessage({{type: 'velto.tts.ping'}}, '*');\n"
            f"await __e2eSleep({settle_ms});\n"
            "return __e2eMessages.filter(m => m.data && m.data.type === 'velto.tts.pong');")


class SpeechTestCase(H.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.drivers = Drivers(self.h.service)
        self.h.service.route("/app/", driven_page(), prefix=True)
        self.seen = 0  # spd-say calls already checked

    def start(self, args=()):
        self.shell = self.h.start_shell(list(args))
        return self.drivers.wait_page(lambda p: p.path.startswith("/app/"), shell=self.shell)

    def new_calls(self, count, timeout=10.0, quiet=0.4):
        """The next `count` spd-say calls (waits for them, then makes sure no
        further one follows within `quiet` s)."""
        deadline = time.monotonic() + timeout
        while len(self.h.fake_calls("spd-say")) < self.seen + count and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(quiet)
        calls = self.h.fake_calls("spd-say")[self.seen:]
        self.seen += len(calls)
        return calls

    def assert_pong(self, pongs, origin):
        self.assertEqual([(m["data"], m["origin"], m["fromSelf"]) for m in pongs],
                         [({"type": "velto.tts.pong"}, origin, True)])


class AnswererTest(SpeechTestCase):
    def test_ping_stop_and_speak_through_the_bridge(self):
        page = self.start()
        # A stop before anything has asked the shell does nothing.
        page.run(post({"type": "velto.tts.stop"}))
        # Two pings while the first probe is out: the first one is answered,
        # once (the answerer sees its own pong and leaves it alone).
        self.assert_pong(page.run(ping(2)), H.ORIGIN)
        self.assert_pong(page.run(ping(1)), H.ORIGIN)
        self.assertEqual(self.new_calls(0), [], "neither the stop nor the pings run the client")

        page.run(post({"type": "velto.tts.stop"}))
        self.assertEqual(self.new_calls(1), [CANCEL])

        long_text = "  " + "\U0001F600" * 10 + "b" * 377 + " " + "c" * 100  # 510 UTF-16 units
        cases = [
            # message fields, the speaking command line after "spd-say"
            ({"text": "hello"}, ["-r", "0", "-l", "fa", "--", "hello"]),
            ({"text": "hello", "lang": "en_US", "rate": 1.25}, ["-r", "25", "-l", "en", "--", "hello"]),
            ({"text": "hello", "lang": "", "rate": 2}, ["-r", "100", "-l", "", "--", "hello"]),
            ({"text": "hello", "lang": 5, "rate": "1.5"}, ["-r", "0", "-l", "fa", "--", "hello"]),
            ({"text": "hello", "rate": 2.5}, ["-r", "0", "-l", "fa", "--", "hello"]),
            ({"text": "hello", "rate": 0.5}, ["-r", "-50", "-l", "fa", "--", "hello"]),
            # The first 400 UTF-16 units (an emoji counts two), then trimmed.
            ({"text": long_text}, ["-r", "0", "-l", "fa", "--", "\U0001F600" * 10 + "b" * 377]),
            # A cut through an emoji leaves half of it, which reaches the client
            # as a replacement character rather than losing the whole text.
            ({"text": "a" * 399 + "\U0001F600"}, ["-r", "0", "-l", "fa", "--", "a" * 399 + "\uFFFD"]),
            # A text that looks like options is spoken as a text.
            ({"text": "-r 100 hi"}, ["-r", "0", "-l", "fa", "--", "-r 100 hi"]),
            ({"text": "--help"}, ["-r", "0", "-l", "fa", "--", "--help"]),
        ]
        for fields, argv in cases:
            with self.subTest(fields=short(fields)):
                page.run(post({"type": "velto.tts.speak", **fields}))
                self.assertEqual(self.new_calls(2), [CANCEL, argv])

        dropped = [
            {"type": "velto.tts.speak"},
            {"type": "velto.tts.speak", "text": " " * 400 + "word"},
            {"type": "velto.tts.speak", "text": 42},
            {"type": "velto.tts.speak", "text": "a\u0000b"},
            {"type": "velto.tts.speakx", "text": "hello"},
            "velto.tts.speak",
        ]
        for message in dropped:
            with self.subTest(dropped=short(message)):
                page.run(post(message))
                self.assertEqual(self.new_calls(0), [])

    def test_speech_commands_called_directly(self):
        page = self.start()
        cases = [
            # command, arguments, answer, the client's calls
            ("tts_available", {}, ("ok", True), []),
            ("tts_speak", {"text": "direct"}, ("ok", None), [CANCEL, ["-r", "0", "--", "direct"]]),
            # Leading and trailing blanks are kept; an empty lang is passed empty.
            ("tts_speak", {"text": "  padded  ", "lang": "", "rate": 0.05}, ("ok", None),
             [CANCEL, ["-r", "-90", "-l", "", "--", "  padded  "]]),
            # The shell's own cut counts Unicode scalars.
            ("tts_speak", {"text": "x" * 399 + "\U0001F600y", "rate": 3}, ("ok", None),
             [CANCEL, ["-r", "100", "--", "x" * 399 + "\U0001F600"]]),
            ("tts_speak", {"text": " \t\n"}, ("ok", None), []),
            ("tts_speak", {"lang": "en"}, ("error", MISSING_TEXT), []),
            # A NUL would end the client's argument early: refused, nothing run.
            ("tts_speak", {"text": "a\u0000b"},
             ("error", "invalid args `text` for command `tts_speak`: " + NUL_REASON), []),
            ("tts_speak", {"text": "ab", "lang": "en\u0000US"},
             ("error", "invalid args `lang` for command `tts_speak`: " + NUL_REASON), []),
            ("tts_stop", {}, ("ok", None), [CANCEL]),
            ("tts_available", {}, ("ok", True), []),
        ]
        for cmd, args, answer, calls in cases:
            with self.subTest(cmd=cmd, args=short(args)):
                self.assertEqual(page.invoke(cmd, args), answer)
                self.assertEqual(self.new_calls(len(calls)), calls)

    def test_a_page_of_the_second_host_speaks(self):
        page = self.start()
        url = "https://" + H.SECOND_HOST + "/app/logs?second=1"
        t0 = time.monotonic()
        page.send(f"location.href = {url!r};")
        page = self.drivers.wait_page(lambda p: p.href == url, after=t0, shell=self.shell)
        self.assert_pong(page.run(ping()), "https://" + H.SECOND_HOST)
        page.run(post({"type": "velto.tts.speak", "text": "from the second host"}))
        self.assertEqual(self.new_calls(2), [CANCEL, ["-r", "0", "-l", "fa", "--", "from the second host"]])

    def test_secondary_windows_speak_only_under_a_granted_label(self):
        page = self.start()
        cases = [
            # label asked for (None: the default "velto-game"), speaks
            (None, False),
            ("velto-battle-1", True),
        ]
        for n, (label, speaks) in enumerate(cases):
            with self.subTest(label=label):
                url = H.ORIGIN + f"/app/logs?secondary={n}"
                args = {"url": url} if label is None else {"url": url, "label": label}
                self.assertEqual(page.invoke("velto_open_window", args), ("ok", None))
                other = self.drivers.wait_page(lambda p, url=url: p.href == url, shell=self.shell)
                pongs = other.run(ping())
                if speaks:
                    self.assert_pong(pongs, H.ORIGIN)
                else:
                    self.assertEqual(pongs, [])
                other.run(post({"type": "velto.tts.speak", "text": f"window {n}"}))
                expected = [CANCEL, ["-r", "0", "-l", "fa", "--", f"window {n}"]] if speaks else []
                self.assertEqual(self.new_calls(len(expected)), expected)

    def test_messages_from_frames_are_taken_from_trusted_origins_only(self):
        self.h.service.route("/frame", H.page(FRAME_JS))
        page = self.start()
        self.assert_pong(page.run(ping()), H.ORIGIN)
        domain = H.SERVICE_HOST.split(".", 1)[1]
        cases = [
            # frame origin, trusted
            ("https://evil" + domain, False),
            ("https://" + H.SERVICE_HOST + ".evil.test", False),
            ("https://x." + domain, True),
            ("https://a.b." + domain, True),
        ]
        for origin, trusted in cases:
            with self.subTest(origin=origin):
                t0 = time.monotonic()
                page.run(f"const f = document.createElement('iframe'); f.src = {origin + '/frame'!r};"
                         "document.body.appendChild(f); return null;")
                host = origin.split("//", 1)[1]
                rep = self.h.service.wait_for_report("frame", after=t0, where=lambda r: r.data["host"] == host)
                self.assertEqual(rep.data["pongs"], 1 if trusted else 0)
                expected = [CANCEL, ["-r", "0", "-l", "fa", "--", "spoken by " + host]] if trusted else []
                self.assertEqual(self.new_calls(len(expected)), expected)


class NoSpeechClientTest(SpeechTestCase):
    CALLS = [["tts_available", {}], ["tts_speak", {"text": "hi"}], ["tts_speak", {"text": " "}],
             ["tts_stop", {}], ["tts_available", {}]]
    ANSWERS = [("ok", False), ("error", "no tts backend"), ("error", "no tts backend"),
               ("ok", None), ("ok", False)]

    def check_no_client(self, page):
        self.assertEqual(page.invoke_all(self.CALLS), self.ANSWERS)
        self.assertEqual(page.run(ping(settle_ms=1000)), [], "a ping gets no pong")

    def test_without_spd_say(self):
        self.h.hide_command("spd-say")
        self.check_no_client(self.start())
        self.assertTrue(self.shell.alive(), self.shell.stderr())

    def test_the_presence_test_guards_every_run(self):
        # A `which` that finds nothing, while a recording spd-say can still be
        # run: no command may run it.
        path = os.path.join(self.h.bin_dir, "which")
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexit 1\n")
        os.chmod(path, 0o755)
        page = self.start()
        self.check_no_client(page)
        page.run(post({"type": "velto.tts.speak", "text": "hello"}))
        page.run(post({"type": "velto.tts.stop"}))
        self.assertEqual(self.new_calls(0, quiet=1.0), [])
