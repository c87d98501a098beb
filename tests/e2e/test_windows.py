"""The window commands: changing the calling window (size, frame, states,
front, close) and opening secondary panel windows."""

import os
import time

import harness as H
import update_support as S
from harness import PANEL_URL
from update_support import invalid_args, outcome

BRAND_PERSIAN = os.environ.get("VELTO_E2E_BRAND_PERSIAN", "ولتو")
MAIN_MIN_SIZE = (480, 360)
MAXIMIZED = ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")
FULLSCREEN = ("_NET_WM_STATE_FULLSCREEN", None)


def panel(who):
    return H.ORIGIN + "/app/logs?who=" + who


def acl_refusal(command):
    return f"Command {command} not allowed by ACL"


class WindowTestCase(H.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.driver = S.PageDriver(self.h.service)
        self.h.service.route("/app/logs", S.driver_page())
        self.d = self.h.display
        self.addCleanup(lambda: self.h.screenshot("screen"))

    def start(self, wm=False):
        self.wm = S.WmRequests(self.h) if wm else None
        if wm:
            self.addCleanup(self.wm.close)
        self.shell = self.h.start_shell()
        self.main = self.shell.wait_for_window(30)
        # The first batch also waits for the page's driver to be running.
        self.assertEqual(self.call("velto_app_ready"), ("ok", None), self.shell.stderr()[-2000:])
        return self.main

    def call(self, cmd, args=None, who="main"):
        return outcome(self.driver.run([[cmd, args or {}]], who)[0])

    def calls(self, calls, who="main"):
        return [outcome(a) for a in self.driver.run(calls, who)]

    def windows(self):
        return set(self.d.windows_of(self.shell.pid))

    def open_window(self, args, who=None, expect_new=True):
        """Opens a window with `args` and answers (answer, new X windows)."""
        before = self.windows()
        answer = self.call("velto_open_window", args)
        if answer[0] != "ok":
            new = set()
        elif expect_new:
            new = S.wait_until(lambda: self.windows() - before, timeout=15)
        else:
            time.sleep(1.0)  # a window built for the call would be mapped by now
            new = self.windows() - before
        if who is not None and new:
            # Its page's driver is running once it answers a batch.
            self.assertEqual(self.call("__eval", {"js": "1"}, who), ("ok", 1))
        return answer, new

    def size_of(self, wid, expected, timeout=5.0):
        """The window's size once it is `expected` (or after `timeout` s)."""
        def now():
            g = self.d.window_geometry(wid)
            return (g["width"], g["height"])
        S.wait_until(lambda: now() == expected, timeout)
        return now()

    def focused(self):
        return int(self.h.run(["xdotool", "getwindowfocus"]).stdout.split()[0])


class WindowCtlTest(WindowTestCase):
    def test_size_is_brought_into_bounds(self):
        self.start(wm=True)
        _, new = self.open_window({"url": panel("battle"), "label": "velto-battle-1"}, who="battle")
        battle = new.pop()
        cases = [
            # who, its X window, width, height, size X reports
            ("battle", battle, 100, 100, (320, 240)),
            ("battle", battle, 1000.5, 700.75, (1000, 700)),
            # GTK sets the size asked for even beyond the 1280x1024 screen.
            ("battle", battle, 10000, 10000, (7680, 4320)),
            ("battle", battle, None, None, (1280, 800)),
            ("battle", battle, None, 300, (1280, 300)),
            # The main window's minimum size wins over the lower bound.
            ("main", self.main, 100, 100, MAIN_MIN_SIZE),
            ("main", self.main, 640, None, (640, 800)),
        ]
        for who, wid, width, height, size in cases:
            with self.subTest(who=who, width=width, height=height):
                args = {"op": "size"}
                if width is not None:
                    args["width"] = width
                if height is not None:
                    args["height"] = height
                mark = self.wm.mark()
                self.assertEqual(self.call("velto_window_ctl", args, who), ("ok", None))
                self.assertEqual(self.size_of(wid, size), size)
                # It leaves full screen, then the maximized state, before resizing.
                self.assertEqual(self.wm.state_changes(wid, mark, expect=2),
                                 [("remove", *FULLSCREEN), ("remove", *MAXIMIZED)])

    def test_size_centers_the_window_for_its_new_size(self):
        self.start()
        _, new = self.open_window({"url": panel("battle"), "label": "velto-battle-1"}, who="battle")
        battle = new.pop()
        screen_w, screen_h = H.SCREEN_SIZE
        for width, height in [(320, 240), (1000, 700)]:
            with self.subTest(width=width, height=height):
                self.assertEqual(self.call("velto_window_ctl", {"op": "size", "width": width, "height": height},
                                           "battle"), ("ok", None))
                self.assertEqual(self.size_of(battle, (width, height)), (width, height))
                where = ((screen_w - width) // 2, (screen_h - height) // 2)
                S.wait_until(lambda: self._origin(battle) == where)
                self.assertEqual(self._origin(battle), where)

    def _origin(self, wid):
        g = self.d.window_geometry(wid)
        return (g["x"], g["y"])

    def test_frame_states_front_and_bad_ops(self):
        main = self.start(wm=True)
        with self.subTest("frameless and framed"):
            # _MOTIF_WM_HINTS: flags 0x2 (decorations given), then the decorations.
            for op, decorations in [("frameless", "0x0"), ("framed", "0x1"), ("frameless", "0x0")]:
                self.assertEqual(self.call("velto_window_ctl", {"op": op}), ("ok", None))
                want = f"0x2, 0x0, {decorations}, 0x0, 0x0"
                S.wait_until(lambda: self.d.window_props(main).get("_MOTIF_WM_HINTS") == want)
                self.assertEqual(self.d.window_props(main).get("_MOTIF_WM_HINTS"), want, op)
        # No window manager acts on these; what GTK asks for is the request it sends.
        for op, request in [("maximize", ("add", *MAXIMIZED)), ("fullscreen", ("add", *FULLSCREEN))]:
            with self.subTest(op):
                mark = self.wm.mark()
                self.assertEqual(self.call("velto_window_ctl", {"op": op}), ("ok", None))
                self.assertEqual(self.wm.state_changes(main, mark), [request])
        with self.subTest("front"):
            _, new = self.open_window({"url": panel("battle"), "label": "velto-battle-1"})
            other = new.pop()
            S.wait_until(lambda: self.focused() == other)
            self.assertEqual(self.focused(), other, "a new window takes the focus")
            self.assertEqual(self.call("velto_window_ctl", {"op": "front"}), ("ok", None))
            S.wait_until(lambda: self.focused() == main)
            self.assertEqual(self.focused(), main)
        with self.subTest("bad ops and arguments"):
            cmd = "velto_window_ctl"
            unknown = ("error", "velto_window_ctl: unknown op")
            cases = [
                ({"op": "Size"}, unknown),
                ({"op": "size "}, unknown),
                ({"op": ""}, unknown),
                ({"op": "maximise"}, unknown),
                ({"op": "size\u0000"}, unknown),
            ]
            answers = self.calls([[cmd, args] for args, _ in cases])
            self.assertEqual(answers, [want for _, want in cases])
            prefixed = [
                ({}, "op", "missing required key op"),
                ({"op": None}, "op", "invalid type"),
                ({"op": 1}, "op", "invalid type"),
                ({"op": "size", "width": "x"}, "width", "invalid type"),
                ({"op": "size", "width": 300, "height": True}, "height", "invalid type"),
                # `width` is read before the op is looked at.
                ({"op": "nope", "width": "x"}, "width", "invalid type"),
            ]
            for (args, key, reason), (kind, text) in zip(prefixed, self.calls([[cmd, a] for a, _, _ in prefixed])):
                self.assertEqual(kind, "error", args)
                self.assertTrue(text.startswith(invalid_args(key, cmd)), (args, text))
                self.assertIn(reason, text, args)

    def test_close_closes_the_calling_window(self):
        main = self.start()
        _, new = self.open_window({"url": panel("battle"), "label": "velto-battle-1"}, who="battle")
        battle = new.pop()
        self.driver.send([["velto_window_ctl", {"op": "close"}]], "battle")
        self.assertEqual(S.wait_until(lambda: self.windows() == {main}, timeout=10), True,
                         "only the calling window closes")
        self.assertTrue(self.shell.alive())
        self.assertNotIn(battle, self.windows())
        # With the last window gone the shell ends, and with code 0.
        self.driver.send([["velto_window_ctl", {"op": "close"}]])
        self.assertEqual(self.shell.wait(15), 0, self.shell.stderr()[-2000:])


class OpenWindowTest(WindowTestCase):
    def test_opens_a_panel_window_with_the_bridge(self):
        main = self.start()
        answer, new = self.open_window({"url": panel("battle"), "label": "velto-battle-1"}, who="battle")
        self.assertEqual(answer, ("ok", None))
        self.assertEqual(len(new), 1, "one new window")
        battle = new.pop()
        self.assertEqual(self.d.window_title(battle), BRAND_PERSIAN)
        self.assertEqual(self.size_of(battle, (1280, 800)), (1280, 800))
        # No minimum size of its own: "size" can make it as small as 320 x 240.
        low = self.d.window_min_size(battle) or (0, 0)
        self.assertTrue(low[0] <= 320 and low[1] <= 240, low)
        self.assertFalse(set(MAXIMIZED) & self.d.window_state(battle))
        state = self.call("__eval", {"js": "({panel: window.__VX_PANEL_URL, bridge: "
                                           "window.__VELTO_DESKTOP_BRIDGE_INSTALLED__, href: location.href, "
                                           "bootLang: typeof window.__VX_BOOT_LANG})"}, "battle")
        self.assertEqual(state, ("ok", {"panel": PANEL_URL, "bridge": True, "href": panel("battle"),
                                        "bootLang": "undefined"}))
        # Its label matches a window pattern of the access table: its pages
        # get through to the command itself.
        self.assertEqual(self.call("velto_window_ctl", {"op": "?"}, "battle"),
                         ("error", "velto_window_ctl: unknown op"))

        with self.subTest("the same label again only brings it forward"):
            self.assertEqual(self.call("velto_window_ctl", {"op": "front"}), ("ok", None))
            S.wait_until(lambda: self.focused() == main)
            asked = len(self.h.service.requests("/app/logs"))
            answer, new = self.open_window({"url": panel("elsewhere"), "label": "velto-battle-1",
                                            "title": "T", "width": 500}, expect_new=False)
            self.assertEqual((answer, new), (("ok", None), set()))
            S.wait_until(lambda: self.focused() == battle)
            self.assertEqual(self.focused(), battle)
            self.assertEqual(len(self.h.service.requests("/app/logs")), asked, "no page was asked for")
            self.assertEqual(self.d.window_title(battle), BRAND_PERSIAN)
            self.assertEqual(self.call("__eval", {"js": "location.href"}, "battle"), ("ok", panel("battle")))

        with self.subTest("the label main brings the main window forward"):
            answer, new = self.open_window({"url": panel("x"), "label": "main"}, expect_new=False)
            self.assertEqual((answer, new), (("ok", None), set()))
            S.wait_until(lambda: self.focused() == main)
            self.assertEqual(self.focused(), main)

    def test_labels_titles_and_sizes(self):
        self.start()
        cases = [
            # name, arguments beyond url, the label it gets, title, size
            ("punctuation dropped", {"label": "My Window!"}, "MyWindow", BRAND_PERSIAN, (1280, 800)),
            ("no label", {}, "velto-game", BRAND_PERSIAN, (1280, 800)),
            ("only punctuation", {"label": "!!! ..", "title": ""}, "velto-game", None, None),
            ("empty title, small size", {"label": "private-1", "title": "", "width": 100, "height": 100},
             "private-1", "", (480, 360)),
            ("non-ASCII dropped, large size", {"label": "velto-battle-ب2", "title": "Battle ۲",
                                               "width": 9000.5, "height": 5000},
             "velto-battle-2", "Battle ۲", (7680, 4320)),
        ]
        for i, (name, extra, label, title, size) in enumerate(cases):
            with self.subTest(name):
                who = f"w{i}"
                answer, new = self.open_window({"url": panel(who), **extra}, who=who, expect_new=size is not None)
                self.assertEqual(answer, ("ok", None))
                if size is None:
                    # That label is open already: brought forward, nothing new.
                    self.assertEqual(new, set())
                    continue
                self.assertEqual(len(new), 1)
                wid = new.pop()
                self.assertEqual(self.d.window_title(wid), title)
                self.assertEqual(self.size_of(wid, size), size)
                # Opening the label it got again opens nothing: that is its label.
                again, more = self.open_window({"url": panel(who + "-again"), "label": label}, expect_new=False)
                self.assertEqual((again, more), (("ok", None), set()))
                # Only windows whose label matches a pattern may call commands.
                allowed = label.startswith(("velto-battle-", "private-"))
                answer = self.call("velto_window_ctl", {"op": "?"}, who)
                self.assertEqual(answer, ("error", "velto_window_ctl: unknown op") if allowed
                                 else ("error", acl_refusal("velto_window_ctl")))
                if not allowed:
                    self.assertEqual(self.call("tts_available", {}, who), ("error", acl_refusal("tts_available")))

    def test_refused_addresses_and_arguments(self):
        self.start()
        cmd = "velto_open_window"
        foreign = ("error", "velto_open_window: foreign host refused")
        bad = ("error", "velto_open_window: bad address")
        cases = [
            ("https://" + H.SECOND_HOST + "/app/logs", foreign),
            ("http://" + H.SERVICE_HOST + "/app/logs", foreign),
            ("https://x." + H.SERVICE_HOST.split(".", 1)[1] + "/app/logs", foreign),
            ("https://evilvelto.example/app/logs", foreign),
            ("https://" + H.SERVICE_HOST + ".evil.test/app/logs", foreign),
            ("file:///etc/passwd", foreign),
            ("/app/logs?who=relative", bad),
            ("app/logs", bad),
            ("", bad),
            ("https://", bad),
        ]
        before = self.windows()
        answers = self.calls([[cmd, {"url": url, "label": "velto-battle-r"}] for url, _ in cases])
        for (url, want), got in zip(cases, answers):
            with self.subTest(url=url):
                self.assertEqual(got, want)
        prefixed = [
            ({}, "url", "missing required key url"),
            ({"url": None}, "url", "invalid type"),
            ({"url": panel("t"), "width": "x"}, "width", "invalid type"),
            ({"url": panel("t"), "height": [1]}, "height", "invalid type"),
            ({"url": panel("t"), "label": 5}, "label", "invalid type"),
            ({"url": panel("t"), "title": False}, "title", "invalid type"),
            # GTK would cut the title at the NUL.
            ({"url": panel("t"), "title": "a\u0000b"}, "title", "a NUL character is not allowed in this text"),
            # Arguments are decoded before the address is judged.
            ({"url": "/relative", "width": "x"}, "width", "invalid type"),
        ]
        for (args, key, reason), (kind, text) in zip(prefixed, self.calls([[cmd, a] for a, _, _ in prefixed])):
            with self.subTest(args=args):
                self.assertEqual(kind, "error")
                self.assertTrue(text.startswith(invalid_args(key, cmd)), text)
                self.assertIn(reason, text)
        self.assertEqual(self.windows(), before, "no window was opened")
        self.assertEqual(self.h.service.requests("/app/logs", host=H.SECOND_HOST), [])

        with self.subTest("upper-case scheme and host, another port"):
            url = "HTTPS://" + H.SERVICE_HOST.upper() + ":8443/app/logs?who=caps"
            answer, new = self.open_window({"url": url, "label": "velto-battle-caps"}, who="caps")
            self.assertEqual((answer, len(new)), (("ok", None), 1))
            page = self.h.service.requests("/app/logs", host=H.SERVICE_HOST)[-1]
            self.assertEqual((page.port, page.target), (8443, "/app/logs?who=caps"))
