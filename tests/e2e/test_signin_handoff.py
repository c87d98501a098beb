"""The start-up hand-off: a shared record in the keyring opens the main
window signed in through a one-time ticket; every failure falls back to
the start address with one log line and leaves the record as it should."""

import json
import os
import time

import harness as H
import signin_support as S

PANEL_TARGET = "/app/logs?standalone=1&sv=1.0.0.3"
ENCODED_NEXT = "%2Fapp%2Flogs%3Fstandalone%3D1%26sv%3D1.0.0.3"
USER_AGENT = "VeltoDesktop-Signin/0.1.0"


class HandoffTestCase(S.SigninTestCase):
    def panel_request(self, shell, target=PANEL_TARGET, timeout=30):
        try:
            return self.h.service.wait_for_request("/app/", timeout=timeout, after=shell.spawn_time)
        except H.HarnessError as e:
            raise AssertionError(f"{e}\nshell stderr:\n{shell.stderr()[-3000:]}") from None

    def assert_sso_request(self, req, body):
        self.assertEqual((req.method, req.scheme, req.host), ("POST", "https", H.SERVICE_HOST))
        self.assertEqual(req.body, body.encode())
        self.assertEqual(req.headers.get("content-type"), "application/json")
        self.assertEqual(req.headers.get("user-agent"), USER_AGENT)


class HandoffSuccessTest(HandoffTestCase):
    def test_stored_record_opens_the_panel_through_a_ticket_and_is_rotated(self):
        old_rt, new_rt = S.token("rt-old-"), S.token("rt-new-")
        access, ticket = S.token("acc-"), S.token("tkt-", 24)
        S.put_record(self.h, "user_7-A", old_rt)
        self.sso.answer("/api/auth/refresh", body={"token": access, "refreshToken": new_rt, "extra": [1]})
        self.sso.answer("/api/sso/ticket", body={"ticket": ticket})
        before = S.now_ms()

        shell = self.h.start_shell()
        session = self.h.service.wait_for_request("/api/sso/session", timeout=30, after=shell.spawn_time)
        self.assertEqual((session.method, session.host), ("GET", H.SERVICE_HOST))
        self.assertEqual(session.query, f"ticket={ticket}&next={ENCODED_NEXT}")
        # The service's redirect lands on the panel, signed in by its cookie.
        panel = self.panel_request(shell)
        self.assertEqual(panel.target, PANEL_TARGET)
        self.assertEqual(S.cookies_of(panel).get(S.SESSION_COOKIE), ticket[:8])
        after = S.now_ms()

        refresh, = self.sso.calls("/api/auth/refresh")
        self.assert_sso_request(refresh, json.dumps({"refreshToken": old_rt}, separators=(",", ":")))
        mint, = self.sso.calls("/api/sso/ticket")
        self.assert_sso_request(mint, '{"panel":"vrel-desktop"}')
        self.assertEqual(mint.headers.get("authorization"), "Bearer " + access)
        self.assertEqual([r.path for r in self.sso.all_calls()], ["/api/auth/refresh", "/api/sso/ticket"])

        S.assert_compact_record(self, S.read_secret(self.h), "user_7-A", new_rt, (before, after))
        self.assertEqual(S.signin_lines(shell.stderr()), [S.HANDOFF_LINE])
        self.assertIsNone(S.read_marker(S.signin_dir(self.h)), "the hand-off raised the signed-out marker")
        self.assertFalse(os.path.exists(os.path.join(S.signin_dir(self.h), "device.lock")), "the lock was kept")
        S.assert_no_secrets(self, [shell], [old_rt, new_rt, access, ticket])

    def test_the_ticket_and_next_of_a_start_address_from_the_command_line(self):
        S.put_record(self.h, "u1", S.token("rt-"))
        ticket = "T.k-_~" + "a+b/c=d" + "x" * 10  # some bytes pass, some are encoded
        self.sso.answer("/api/sso/ticket", body={"ticket": ticket})
        start = H.ORIGIN + "/app/logs/x?q=a%20b&r=~1"
        shell = self.h.start_shell([start])
        session = self.h.service.wait_for_request("/api/sso/session", timeout=30, after=shell.spawn_time)
        self.assertEqual(session.query,
                         "ticket=T.k-_~a%2Bb%2Fc%3Ddxxxxxxxxxx&next=%2Fapp%2Flogs%2Fx%3Fq%3Da%2520b%26r%3D~1")
        panel = self.panel_request(shell)
        self.assertEqual(panel.target, "/app/logs/x?q=a%20b&r=~1")


class HandoffFailureTest(HandoffTestCase):
    def test_every_failure_opens_the_start_address_with_its_log_line(self):
        user = "u-fail"
        old_rt = S.token("rt-old-")
        old_text = json.dumps({"v": 1, "user_id": user, "refresh_token": old_rt, "updated_at": 1700000000000},
                              separators=(",", ":"))
        new_rt = S.token("rt-new-")
        access = S.token("acc-")
        refreshed = {"token": access, "refreshToken": new_rt}
        unchanged = lambda text: self.assertEqual(text, old_text)  # noqa: E731
        deleted = lambda text: self.assertIsNone(text)  # noqa: E731

        def rotated(text):
            S.assert_compact_record(self, text, user, new_rt)

        refresh, ticket = "/api/auth/refresh", "/api/sso/ticket"
        cases = [
            # name, record stored, {path: answer}, lock held, env, log line, calls made, record check
            ("no record", False, {}, False, {}, "start: own sign-in (no-record)", [], deleted),
            ("refresh refused", True, {refresh: dict(status=401)}, False, {},
             "start: own sign-in (refused)", [refresh], deleted),
            ("refresh 500", True, {refresh: dict(status=500)}, False, {},
             "start: own sign-in (offline)", [refresh], unchanged),
            ("refresh garbage", True, {refresh: dict(body="<html>not json")}, False, {},
             "start: own sign-in (offline)", [refresh], unchanged),
            ("refresh gets no answer", True, {refresh: dict(hang=9.0)}, False, {},
             "start: own sign-in (offline)", [refresh], unchanged),
            ("refresh token a number", True, {refresh: dict(body={"token": 12345, "refreshToken": new_rt})},
             False, {}, "start: own sign-in (offline)", [refresh], unchanged),
            ("new refresh token of 15 characters", True,
             {refresh: dict(body={"token": access, "refreshToken": "r" * 15})}, False, {},
             "start: own sign-in (no-vault)", [refresh], unchanged),
            ("ticket refused", True, {refresh: dict(body=refreshed), ticket: dict(status=403)}, False, {},
             "start: own sign-in (refused)", [refresh, ticket], deleted),
            ("ticket 500", True, {refresh: dict(body=refreshed), ticket: dict(status=500)}, False, {},
             "start: own sign-in (offline)", [refresh, ticket], rotated),
            ("ticket of 15 bytes", True, {refresh: dict(body=refreshed), ticket: dict(body={"ticket": "t" * 15})},
             False, {}, "start: own sign-in (offline)", [refresh, ticket], rotated),
            ("lock held elsewhere", True, {}, True, {}, "start: own sign-in (busy)", [], unchanged),
            ("shared sign-in off", True, {}, False, {"VELTO_SHARED_SIGNIN": " 0 "}, "start: off", [], unchanged),
        ]
        for n, (name, stored, answers, locked, env, line, calls, check) in enumerate(cases):
            with self.subTest(name):
                self.sso.reset()
                S.delete_record(self.h)
                if stored:
                    S.put_secret(self.h, old_text)
                for path, answer in answers.items():
                    self.sso.answer(path, **answer)
                signin_dir = os.path.join(self.h.root, f"signin-{n}")
                env = dict(env, VELTO_SIGNIN_DIR=signin_dir)
                holder = S.LockHolder(signin_dir).hold() if locked else None
                shell = None
                monitor = S.SecretServiceMonitor(self.h)
                try:
                    shell = self.h.start_shell(env=env)
                    panel = self.panel_request(shell)
                    store_calls = monitor.stop()
                    # Busy and off never reach the secret store; every other row reads it.
                    self.assertEqual(bool(store_calls), not (locked or env.get("VELTO_SHARED_SIGNIN")), store_calls)
                    spawned = shell.spawn_time
                    self.assertEqual(panel.target, PANEL_TARGET)
                    if locked:
                        # The hand-off waited its 3 s for the lock before giving up.
                        self.assertGreater(panel.time - spawned, 3.0)
                    if answers.get(refresh, {}).get("hang"):
                        # ... and 8 s for a reply that never came.
                        self.assertTrue(8.0 < panel.time - spawned < 12.0, panel.time - spawned)
                    S.wait_for_line(shell, line)
                    time.sleep(0.3)
                    self.assertEqual(S.signin_lines(shell.stderr()), [line])
                    self.assertEqual([r.path for r in self.sso.all_calls(after=spawned)], calls)
                    self.assertEqual(self.h.service.requests("/api/sso/session", after=spawned), [])
                    check(S.read_secret(self.h))
                    if locked:
                        self.assertTrue(os.path.exists(holder.path), "the other shell's lock was removed")
                    elif env.get("VELTO_SHARED_SIGNIN"):
                        self.assertFalse(os.path.exists(signin_dir), "shared sign-in off created the directory")
                        self.assertFalse(os.path.exists(S.signin_dir(self.h, {"VELTO_SIGNIN_DIR": None})))
                    else:
                        self.assertFalse(os.path.exists(os.path.join(signin_dir, "device.lock")))
                    S.assert_no_secrets(self, [shell], [old_rt, new_rt, access])
                finally:
                    monitor.stop()
                    if holder:
                        holder.release()
                    if shell:
                        shell.stop()
