"""The maintenance switches --velto-signin-state and --velto-signout: one
line, an exit code, and the shared record and marker they leave; no
display needed, and look-alike arguments start the shell as usual."""

import json
import os

import signin_support as S

STATE, SIGNOUT = "--velto-signin-state", "--velto-signout"
SIGNED_IN = "shared sign-in: signed in\n"
SIGNED_OUT = "shared sign-in: signed out\n"
REMOVED = "shared sign-in: signed out (record removed)\n"
NO_RECORD = "shared sign-in: signed out (no record)\n"
BUSY = "shared sign-in: sign-out failed (busy)\n"


class SwitchesTest(S.SigninTestCase):
    def test_switches_without_a_display(self):
        rt = S.token("rt-switch-")
        cases = [
            # name, argv, record stored, lock held, env, exit code, stdout, stderr,
            # record kept, marker raised, logout requests
            ("state, no record", [STATE], False, False, {}, 0, SIGNED_OUT, "", False, False, 0),
            ("state, a record", [STATE], True, False, {}, 0, SIGNED_IN, "", True, False, 0),
            ("sign-out, a record", [SIGNOUT], True, False, {}, 0, REMOVED, "", False, True, 1),
            ("sign-out, no record", [SIGNOUT], False, False, {}, 0, NO_RECORD, "", False, True, 0),
            ("sign-out twice in one call", [SIGNOUT, "x", SIGNOUT], True, False, {}, 0, REMOVED, "", False, True, 1),
            ("state then sign-out", [STATE, SIGNOUT], True, False, {}, 0, SIGNED_IN, "", True, False, 0),
            ("sign-out then state", [SIGNOUT, STATE], True, False, {}, 0, SIGNED_IN, "", True, False, 0),
            ("state while the lock is held", [STATE], True, True, {}, 0, SIGNED_IN, "", True, False, 0),
            ("sign-out while the lock is held", [SIGNOUT], True, True, {}, 2, "", BUSY, True, False, 0),
            ("state with shared sign-in off", [STATE], True, False, {"VELTO_SHARED_SIGNIN": "0"}, 0, SIGNED_IN, "",
             True, False, 0),
            ("sign-out with shared sign-in off", [SIGNOUT], True, False, {"VELTO_SHARED_SIGNIN": "0"}, 0, REMOVED, "",
             False, True, 1),
            ("state with a stored text that is no record", [STATE], "not a record", False, {}, 0, SIGNED_OUT, "",
             True, False, 0),
        ]
        for name, argv, stored, locked, env, code, out, err, kept, raised, logouts in cases:
            with self.subTest(name):
                S.delete_record(self.h)
                text = None
                if stored is True:
                    text = S.put_record(self.h, "switch-user", rt)
                elif stored:
                    text = stored
                    S.put_secret(self.h, text)
                marker = S.read_marker(self.dir)
                holder = S.LockHolder(self.dir).hold() if locked else None
                try:
                    before = S.now_ms()
                    shell = self.h.start_shell(argv, env=env, unset=["DISPLAY"])
                    self.assertEqual(shell.wait(20), code, shell.stderr())
                    after = S.now_ms()
                finally:
                    if holder:
                        holder.release()
                self.assertEqual((shell.stdout(), shell.stderr()), (out, err))
                self.assertEqual(S.read_secret(self.h), text if kept else None)
                new_marker = S.read_marker(self.dir)
                if raised:
                    self.assertIsNotNone(new_marker, "no signed-out marker")
                    self.assertGreater(new_marker, marker or 0)
                    self.assertTrue(before <= new_marker <= after, (before, new_marker, after))
                else:
                    self.assertEqual(new_marker, marker)
                calls = self.sso.all_calls(after=shell.spawn_time)
                self.assertEqual([r.path for r in calls], ["/api/auth/logout"] * logouts)
                for req in calls:
                    self.assertEqual(req.body, json.dumps({"everywhere": True, "refreshToken": rt},
                                                          separators=(",", ":")).encode())
                    self.assertEqual(req.headers.get("user-agent"), "VeltoDesktop-Signin/0.1.0")
                self.assertEqual(self.h.service.requests("/app/", after=shell.spawn_time), [])
                S.assert_no_secrets(self, [shell], [rt])

    def test_the_state_switch_creates_nothing(self):
        S.put_record(self.h, "u1", S.token("rt-"))
        shell = self.h.start_shell([STATE], unset=["DISPLAY"])
        self.assertEqual((shell.wait(20), shell.stdout()), (0, SIGNED_IN))
        self.assertFalse(os.path.exists(self.dir), "the state switch created the sign-in directory")

    def test_a_switch_as_the_program_name(self):
        S.put_record(self.h, "u1", S.token("rt-"))
        shell = self.h.start_shell(["-c", 'exec -a --velto-signin-state "$0"', os.environ["VELTO_LOGS_BIN"]],
                                   binary="/bin/bash", unset=["DISPLAY"])
        self.assertEqual((shell.wait(20), shell.stdout(), shell.stderr()), (0, SIGNED_IN, ""))

    def test_a_look_alike_argument_is_no_switch(self):
        text = S.put_record(self.h, "u1", S.token("rt-"))
        cases = ["--Velto-Signout", "--velto-signout=1", "--VELTO-SIGNIN-STATE", "--velto-signin-state=yes",
                 "--velto-signin-stat", "-velto-signout", "--velto-signout "]
        for arg in cases:
            with self.subTest(arg):
                shell = self.h.start_shell([arg], env={"VELTO_SHARED_SIGNIN": "0"})
                try:
                    shell.wait_for_window(timeout=30)
                    self.h.service.wait_for_request("/app/logs", after=shell.spawn_time, timeout=30)
                    self.assertTrue(shell.alive())
                    self.assertNotIn("shared sign-in:", shell.stdout() + shell.stderr())
                    self.assertEqual(S.read_secret(self.h), text)
                    self.assertEqual(self.sso.all_calls(after=shell.spawn_time), [])
                finally:
                    shell.stop()
