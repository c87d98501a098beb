"""The signed-out-elsewhere watchers: a sign-out anywhere in the family (the
--velto-signout switch, or velto_signin_forget from a page) makes every
running shell clear its browsing data and reload its start address; on
focus the check runs at once; closing the window ends the shell."""

import subprocess
import threading
import time

import harness as H
import signin_support as S

PANEL_COOKIE = "panel"
TICK = 1.5


def start_address(n):
    return H.ORIGIN + f"/app/logs?w={n}"


class WatchersTestCase(S.SigninTestCase):
    def setUp(self):
        super().setUp()
        self.queues = {}
        self.h.service.route("/app/logs", self._panel)

    def _panel(self, req):
        queue = "w" + req.query_params().get("w", ["0"])[0]
        return H.Response(200, S.step_page(queue), {"Set-Cookie": f"{PANEL_COOKIE}=1; Path=/; Secure",
                                                    "Content-Type": "text/html; charset=utf-8"})

    def steps(self, n, steps=()):
        self.queues[n] = S.Steps(self.h.service, f"w{n}", steps)
        return self.queues[n]

    def loads(self, n, after=None):
        """The requests of shell n's start address (each a load of its page)."""
        return [r for r in self.h.service.requests("/app/logs", after=after) if r.query == f"w={n}"]

    def wait_for_load(self, n, after, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            got = self.loads(n, after)
            if got:
                return got[0]
            time.sleep(0.02)
        raise AssertionError(f"shell {n} did not load its start address within {timeout} s")

    def start(self, n):
        if n not in self.queues:
            self.steps(n)
        shell = self.h.start_shell([start_address(n)])
        self.wait_for_load(n, shell.spawn_time)
        return shell

    def focus(self, wid):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(wid)], check=True, timeout=10,
                       env={"PATH": "/usr/bin:/bin", "DISPLAY": self.h.display.name})


class SignOutElsewhereTest(WatchersTestCase):
    def test_the_signout_switch_clears_and_reloads_both_shells(self):
        S.put_record(self.h, "u-watch", S.token("rt-watch-"))
        # A sign-out from before these shells started is never acted on.
        S.write_marker(self.dir, S.now_ms() - 60_000)
        shells = [self.start(1), self.start(2)]
        time.sleep(2 * TICK + 0.5)
        for n, shell in enumerate(shells, 1):
            first, = self.loads(n)
            # Both opened through the hand-off, so their first loads carried the session cookie.
            self.assertIn(S.SESSION_COOKIE, S.cookies_of(first))
            self.assertNotIn(S.ELSEWHERE_LINE, S.signin_lines(shell.stderr()))

        signout = self.h.start_shell(["--velto-signout"], unset=["DISPLAY"], tag="signout")
        self.assertEqual((signout.wait(20), signout.stdout()), (0, "shared sign-in: signed out (record removed)\n"))
        done = time.monotonic()
        for n, shell in enumerate(shells, 1):
            with self.subTest(shell=n):
                reload = self.wait_for_load(n, after=signout.spawn_time, timeout=5)
                self.assertLess(reload.time - done, 3.0)
                self.assertEqual(S.cookies_of(reload), {}, "browsing data was not cleared")
                self.assertEqual(reload.target, f"/app/logs?w={n}")
        time.sleep(TICK + 0.5)
        for n, shell in enumerate(shells, 1):
            with self.subTest("acted on once", shell=n):
                self.assertEqual(len(self.loads(n, after=signout.spawn_time)), 1)
                self.assertEqual(S.signin_lines(shell.stderr()).count(S.ELSEWHERE_LINE), 1)
                self.assertTrue(shell.alive())


class FocusAndCloseTest(WatchersTestCase):
    def test_forget_from_a_page_focus_check_and_close(self):
        # Shell 1's pages: forget; wait for the watcher's reload; wait for the
        # focus reload; then close the window.
        both_up = threading.Event()
        self.steps(1, [("py", lambda: both_up.wait(30)), ("cmd", "velto_signin_forget", {}), ("reload",),
                       ("reload",), ("cmd", "velto_window_ctl", {"op": "close"})])
        shells = [self.start(1), self.start(2)]
        both_up.set()
        wids = [s.wait_for_window() for s in shells]

        first_loads = [self.loads(n)[0] for n in (1, 2)]
        reloads = [self.wait_for_load(n, after=first_loads[n - 1].time, timeout=20) for n in (1, 2)]
        for n, shell in enumerate(shells, 1):
            with self.subTest("forget from a page", shell=n):
                self.assertEqual(S.cookies_of(reloads[n - 1]), {})
                S.wait_for_line(shell, S.ELSEWHERE_LINE)
        self.assertIn("forget: no record", S.signin_lines(shells[0].stderr()))

        # Shell 1's tick fell just before its reload; raise the marker just
        # after a later tick and focus the window: the reload must come long
        # before the next tick could bring it.
        self.focus(wids[1])
        tick = reloads[0].time
        while tick < time.monotonic() + 0.3:
            tick += TICK
        time.sleep(tick + 0.1 - time.monotonic())
        raised = time.monotonic()
        S.write_marker(self.dir, max(S.now_ms(), (S.read_marker(self.dir) or 0) + 1))
        self.focus(wids[0])
        focus_reload = self.wait_for_load(1, after=raised, timeout=5)
        self.assertLess(focus_reload.time - raised, 0.6, "the focus did not check the marker at once")
        self.assertEqual(S.cookies_of(focus_reload), {})
        S.wait_for_line(shells[0], S.ELSEWHERE_LINE, count=2)

        # The focus reload's page closes the window; the shell ends with it.
        self.assertEqual(shells[0].wait(15), 0)
        self.assertTrue(shells[1].alive())
        S.wait_for_line(shells[1], S.ELSEWHERE_LINE, count=2)
        self.assertEqual(S.signin_lines(shells[1].stderr()).count(S.ELSEWHERE_LINE), 2)
