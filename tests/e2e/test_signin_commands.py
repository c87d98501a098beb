"""The sign-in page commands from real pages: state, mint, share, forget and
forget-here, their answers, the requests they make, the record and marker
they leave and their log lines; untrusted callers and shared sign-in off."""

import json
import time

import harness as H
import signin_support as S

PANEL_TARGET = "/app/logs?standalone=1&sv=1.0.0.3"
START = H.ORIGIN + "/app/logs?cmds=1"
PANEL_COOKIE = "panel"


def compact(obj):
    return json.dumps(obj, separators=(",", ":"))


class CommandsTestCase(S.SigninTestCase):
    def setUp(self):
        super().setUp()
        # Each load of the panel gets a cookie, so a clearing shows in the next request.
        self.h.service.route("/app/logs", S.step_page("main"), headers={"Set-Cookie": f"{PANEL_COOKIE}=1; Path=/; Secure"})

    def snapshot(self):
        return {"secret": S.read_secret(self.h), "marker": S.read_marker(self.dir), "ms": S.now_ms()}

    def assert_answers(self, steps, results, expected):
        """`expected`: {step index: ("ok", value) or ("error", text)}."""
        for i, want in expected.items():
            step, got = steps[i], results[i]
            with self.subTest(step=i, call=step[1], args=step[2] if len(step) > 2 else None):
                if want[0] == "ok":
                    self.assertEqual((got.get("ok"), got.get("value")), (True, want[1]), got)
                else:
                    self.assertEqual((got.get("ok"), got.get("type"), got.get("error")), (False, "string", want[1]),
                                     got)


class MainWindowCommandsTest(CommandsTestCase):
    def test_commands_from_the_main_panel(self):
        sso = self.sso
        acc_ok, acc_nl, acc_busy = S.token("acc-ok-"), S.token("acc-nl-"), S.token("acc-busy-")
        acc_401, acc_500, acc_bad = S.token("acc-401-"), S.token("acc-500-"), S.token("acc-bad-")
        tkt_minted, tkt_share, tkt_share2 = S.token("tkt-m-", 32), S.token("tkt-s-", 32), S.token("tkt-t-", 32)
        tkt_401, tkt_nort, tkt_500, tkt_long = (S.token(p, 32) for p in ("tkt-401-", "tkt-nort-", "tkt-500-", "tkt-l-"))
        tkt_blanks = "  " + S.token("tkt-b-", 32) + " "
        rt_mint, rt_share, rt_blank, rt_share2 = (S.token(p) for p in ("rt-m-", "rt-s-", "rt-b-", "rt-t-"))

        tickets = {acc_ok: (200, {"ticket": tkt_minted}), acc_401: (401, {}), acc_500: (500, {}),
                   acc_bad: (200, "{\"ticket\": ")}
        sessions = {
            tkt_minted: (200, {"user": {"id": "u-mint"}, "token": "", "refreshToken": rt_mint}),
            tkt_share: (200, {"user": {"id": "u-share"}, "token": S.token("acc-"), "refreshToken": rt_share}),
            tkt_401: (401, {}),
            tkt_nort: (200, {"user": {"id": "u-x"}, "token": S.token("acc-")}),
            tkt_500: (500, {}),
            tkt_long: (200, {"user": {"id": "u" * 65}, "token": "a", "refreshToken": S.token("rt-")}),
            tkt_blanks: (200, {"user": {"id": "u-blank"}, "token": "a", "refreshToken": rt_blank}),
            tkt_share2: (200, {"user": {"id": "u-share2"}, "token": "a", "refreshToken": rt_share2}),
        }
        sso.answer("/api/sso/ticket",
                   fn=lambda req, body: tickets.get(req.headers.get("authorization", "")[7:], (418, {})))
        sso.answer("/api/sso/client-session", fn=lambda req, body: sessions.get((body or {}).get("ticket"), (418, {})))
        holder = S.LockHolder(self.dir)

        steps = [
            ("cmd", "velto_signin_state", {}),                                    # 0
            ("cmd", "velto_signin_share", {"ticket": ""}),                        # 1
            ("cmd", "velto_signin_share", {"ticket": " \t\n "}),                  # 2
            ("cmd", "velto_signin_mint", {"access": "   "}),                      # 3
            ("cmd", "velto_signin_mint", {"access": acc_nl + "\n"}),              # 4
            ("cmd", "velto_signin_mint", {"access": acc_ok}),                     # 5
            ("py", self.snapshot),                                                # 6
            ("cmd", "velto_signin_state", {}),                                    # 7
            ("cmd", "velto_signin_share", {"ticket": tkt_share}),                 # 8
            ("py", self.snapshot),                                                # 9
            ("cmd", "velto_signin_mint", {"access": acc_401}),                    # 10
            ("cmd", "velto_signin_mint", {"access": acc_500}),                    # 11
            ("cmd", "velto_signin_mint", {"access": acc_bad}),                    # 12
            ("cmd", "velto_signin_share", {"ticket": tkt_401}),                   # 13
            ("cmd", "velto_signin_share", {"ticket": tkt_nort}),                  # 14
            ("cmd", "velto_signin_share", {"ticket": tkt_500}),                   # 15
            ("cmd", "velto_signin_share", {"ticket": tkt_long}),                  # 16
            ("py", self.snapshot),                                                # 17
            ("py", holder.hold),                                                  # 18
            ("cmd", "velto_signin_mint", {"access": acc_busy}),                   # 19
            ("cmd", "velto_signin_forget_here", {}),                              # 20
            ("py", holder.release),                                               # 21
            ("cmd", "velto_signin_share", {"ticket": tkt_blanks}),                # 22
            ("py", self.snapshot),                                                # 23
            ("cmd", "velto_signin_forget", {}),                                   # 24
            ("py", self.snapshot),                                                # 25
            ("reload",),                                                          # 26: this shell's watcher
            ("cmd", "velto_signin_forget", {}),                                   # 27
            ("py", self.snapshot),                                                # 28
            ("reload",),                                                          # 29
            ("cmd", "velto_signin_share", {"ticket": tkt_share2}),                # 30
            ("cmd", "velto_signin_forget_here", {}),                              # 31
            ("reload",),                                                          # 32: forget-here's own load
            ("py", self.snapshot),                                                # 33
        ]
        runner = S.Steps(self.h.service, "main", steps)
        t0 = S.now_ms()
        shell = self.h.start_shell([START])
        results = runner.wait(90, shell)
        time.sleep(2.0)  # a watcher tick after forget-here would reload the page by now
        self.assert_answers(steps, results, {
            0: ("ok", {"signed_in": False}),
            1: ("error", "bad-ticket"), 2: ("error", "bad-ticket"), 3: ("error", "bad-token"),
            4: ("error", "unavailable"), 5: ("ok", True), 7: ("ok", {"signed_in": True}), 8: ("ok", True),
            10: ("error", "refused"), 11: ("error", "unavailable"), 12: ("error", "bad-reply"),
            13: ("error", "refused"), 14: ("error", "bad-reply"), 15: ("error", "unavailable"),
            16: ("error", "no-vault"), 19: ("error", "busy"), 20: ("error", "busy"), 22: ("ok", True),
            24: ("ok", True), 27: ("ok", False), 30: ("ok", True), 31: ("ok", True),
        })

        with self.subTest("records"):
            S.assert_compact_record(self, results[6]["value"]["secret"], "u-mint", rt_mint,
                                    (t0, results[6]["value"]["ms"]))
            S.assert_compact_record(self, results[9]["value"]["secret"], "u-share", rt_share)
            # Refusals and failures leave the record stored earlier in place.
            self.assertEqual(results[17]["value"]["secret"], results[9]["value"]["secret"])
            S.assert_compact_record(self, results[23]["value"]["secret"], "u-blank", rt_blank)
            self.assertIsNone(results[25]["value"]["secret"])
            self.assertIsNone(results[33]["value"]["secret"])

        with self.subTest("markers"):
            marks = [results[i]["value"]["marker"] for i in (23, 25, 28, 33)]
            self.assertIsNone(marks[0], "a marker before the first sign-out")
            self.assertTrue(marks[1] < marks[2] < marks[3], marks)

        with self.subTest("requests"):
            auths = [r.headers.get("authorization") for r in sso.calls("/api/sso/ticket")]
            self.assertEqual(auths, ["Bearer " + a for a in (acc_ok, acc_401, acc_500, acc_bad)])
            bodies = [r.body for r in sso.calls("/api/sso/client-session")]
            self.assertEqual(bodies, [compact({"ticket": t}).encode() for t in
                                      (tkt_minted, tkt_share, tkt_401, tkt_nort, tkt_500, tkt_long, tkt_blanks,
                                       tkt_share2)])
            logouts = [r.body for r in sso.calls("/api/auth/logout")]
            self.assertEqual(logouts, [compact({"everywhere": True, "refreshToken": rt}).encode()
                                       for rt in (rt_blank, rt_share2)])
            self.assertEqual(sso.calls("/api/auth/refresh"), [])

        with self.subTest("windows"):
            pages = [(r.target, PANEL_COOKIE in S.cookies_of(r)) for r in self.h.service.requests("/app/")]
            # Start; the watcher's reload after each forget (cleared); forget-here's panel address (cleared).
            self.assertEqual(pages, [("/app/logs?cmds=1", False), ("/app/logs?cmds=1", False),
                                     ("/app/logs?cmds=1", False), (PANEL_TARGET, False)])
            # The page's own calls carried the cookie until a clearing.
            first = results[24]["time"]
            self.assertTrue(any(PANEL_COOKIE in S.cookies_of(r) for r in self.h.service.requests("/__steps/")
                                if r.time < first))
            self.assertEqual(results[20]["page"], results[19]["page"], "a busy forget-here touched the window")
            self.assertEqual(runner.pages[-1][1], H.PANEL_URL)

        expected_lines = [
            "start: own sign-in (no-record)",
            "adopt: bad-ticket", "adopt: bad-ticket", "mint: bad-token", "mint: unavailable",
            "mint: shared record written", "adopt: shared record written",
            "mint: refused", "mint: unavailable", "mint: bad-reply",
            "adopt: refused", "adopt: bad-reply", "adopt: unavailable", "adopt: no-vault",
            "mint: busy", "forget: busy", "adopt: shared record written",
            "forget: record removed", S.ELSEWHERE_LINE, "forget: no record", S.ELSEWHERE_LINE,
            "adopt: shared record written", "forget: record removed", "forget: this app clears its cookies now",
        ]
        self.assertEqual(S.signin_lines(shell.stderr()), expected_lines)
        S.assert_no_secrets(self, [shell], [acc_ok, acc_nl, acc_busy, acc_401, acc_500, acc_bad, tkt_minted,
                                            tkt_share, tkt_share2, tkt_401, tkt_nort, tkt_500, tkt_long,
                                            tkt_blanks.strip(), rt_mint, rt_share, rt_blank, rt_share2]
                               + sso.issued)


class UntrustedCallerTest(CommandsTestCase):
    def test_windows_that_fail_the_caller_check_get_no(self):
        stored = {}
        calls = [
            ("cmd", "velto_signin_state", {}),
            ("cmd", "velto_signin_mint", {"access": S.token("acc-")}),
            ("cmd", "velto_signin_share", {"ticket": S.token("tkt-", 32)}),
            ("cmd", "velto_signin_forget_here", {}),
            ("cmd", "velto_signin_mint", {}),
            ("cmd", "velto_signin_share", {"ticket": 5}),
        ]
        expected = {0: ("error", "no"), 1: ("error", "no"), 2: ("error", "no"), 3: ("error", "no")}
        battle = S.Steps(self.h.service, "battle", calls)
        play = S.Steps(self.h.service, "play", calls)
        self.h.service.route("/app/logs/battle", S.step_page("battle"))
        self.h.service.route("/app/logs/play", S.step_page("play"), host=H.SECOND_HOST)
        main = S.Steps(self.h.service, "main", [
            # Stored after the hand-off, which would have rotated it.
            ("py", lambda: stored.setdefault("text", S.put_record(self.h, "u-kept", S.token("rt-kept-")))),
            ("cmd", "velto_open_window", {"url": H.ORIGIN + "/app/logs/battle", "label": "velto-battle-x"}),
            ("go", "https://" + H.SECOND_HOST + "/app/logs/play"),
        ])
        shell = self.h.start_shell([START])
        main_results = main.wait(30, shell)
        self.assertEqual((main_results[1].get("ok"), main_results[1].get("value")), (True, None), main_results[1])
        for name, runner in (("velto-battle-x window", battle), ("main window on the second host", play)):
            with self.subTest(name):
                results = runner.wait(30, shell)
                self.assert_answers(calls, results, expected)
                # The argument is decoded before the caller check.
                self.assertEqual(results[4]["ok"], False)
                self.assertTrue(results[4]["error"].startswith(
                    "invalid args `access` for command `velto_signin_mint`"), results[4])
                self.assertTrue(results[5]["error"].startswith(
                    "invalid args `ticket` for command `velto_signin_share`"), results[5])
        self.assertEqual(self.sso.all_calls(), [])
        self.assertEqual(S.read_secret(self.h), stored["text"])
        self.assertIsNone(S.read_marker(self.dir))
        self.assertEqual(S.signin_lines(shell.stderr()), ["start: own sign-in (no-record)"])


class SharedSigninOffTest(CommandsTestCase):
    def test_commands_with_shared_signin_off(self):
        text = S.put_record(self.h, "u-off", S.token("rt-off-"))
        steps = [
            ("cmd", "velto_signin_state", {}),
            ("cmd", "velto_signin_mint", {"access": S.token("acc-")}),
            ("cmd", "velto_signin_share", {"ticket": S.token("tkt-", 32)}),
            ("cmd", "velto_signin_forget", {}),
            ("cmd", "velto_signin_forget_here", {}),
            ("reload",),
            ("py", self.snapshot),
        ]
        runner = S.Steps(self.h.service, "main", steps)
        shell = self.h.start_shell([START], env={"VELTO_SHARED_SIGNIN": "0"})
        results = runner.wait(30, shell)
        self.assert_answers(steps, results, {0: ("ok", {"signed_in": False}), 1: ("ok", False), 2: ("ok", False),
                                             3: ("ok", False), 4: ("ok", False)})
        self.assertEqual(results[6]["value"]["secret"], text)
        self.assertIsNone(results[6]["value"]["marker"])
        self.assertEqual(self.sso.all_calls(), [])
        pages = [(r.target, PANEL_COOKIE in S.cookies_of(r)) for r in self.h.service.requests("/app/")]
        self.assertEqual(pages, [("/app/logs?cmds=1", False), (PANEL_TARGET, False)])
        self.assertEqual(S.signin_lines(shell.stderr()), ["start: off", "forget: this app clears its cookies now"])
