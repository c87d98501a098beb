"""Termination signals while the shared sign-in holds the device lock: the
shell lets go of the lock, keeps the record as it was and ends by the signal,
without waiting for a service that does not answer."""

import json
import os
import signal
import subprocess
import time

import harness as H
import signin_support as S

START = H.ORIGIN + "/app/logs?signals=1"
REFRESH, TICKET = "/api/auth/refresh", "/api/sso/ticket"
SIGNALS = [("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT), ("SIGHUP", signal.SIGHUP)]
# Well inside the 8 s that the stalled request would otherwise be given.
ENDS_WITHIN = 5.0


def wait_until(what, predicate, shell, timeout=20.0):
    deadline = time.monotonic() + timeout
    while not predicate():
        if not shell.alive():
            raise H.HarnessError(f"the shell ended ({shell.proc.returncode}) before {what}; "
                                 f"stderr:\n{shell.stderr()[-3000:]}")
        if time.monotonic() > deadline:
            raise H.HarnessError(f"no {what} within {timeout:g} s; stderr:\n{shell.stderr()[-3000:]}")
        time.sleep(0.02)


class TerminationTestCase(S.SigninTestCase):
    def stored_record(self):
        text = json.dumps({"v": 1, "user_id": "u-sig", "refresh_token": S.token("rt-old-"),
                           "updated_at": 1700000000000}, separators=(",", ":"))
        S.put_secret(self.h, text)
        return text

    def end_by(self, shell, sig, lock):
        """Sends `sig` while `lock` exists and checks how the shell ended."""
        self.assertTrue(os.path.exists(lock))
        os.kill(shell.pid, sig)
        try:
            status = shell.proc.wait(ENDS_WITHIN)
        except subprocess.TimeoutExpired:
            shell.stop()
            self.fail(f"the shell was still running {ENDS_WITHIN:g} s after {sig.name}; "
                      f"stderr:\n{shell.stderr()[-3000:]}")
        self.assertEqual(status, -sig, f"not ended by {sig.name}; stderr:\n{shell.stderr()[-3000:]}")
        self.assertFalse(os.path.exists(lock), f"device.lock left behind after {sig.name}")


class SignalDuringHandoffTest(TerminationTestCase):
    def test_each_signal_during_a_stalled_refresh(self):
        for n, (name, sig) in enumerate(SIGNALS):
            with self.subTest(name):
                self.sso.reset()
                record = self.stored_record()
                self.sso.answer(REFRESH, hang=30.0)
                signin_dir = os.path.join(self.h.root, f"signin-{n}")
                lock = os.path.join(signin_dir, "device.lock")
                shell = self.h.start_shell([START], env={"VELTO_SIGNIN_DIR": signin_dir})
                try:
                    wait_until("refresh request", lambda: self.sso.calls(REFRESH, after=shell.spawn_time), shell)
                    self.end_by(shell, sig, lock)
                    self.assertEqual(S.read_secret(self.h), record)
                    # The hand-off was cut short: no second request, and no window opened.
                    self.assertEqual([r.path for r in self.sso.all_calls(after=shell.spawn_time)], [REFRESH])
                    self.assertEqual(self.h.service.requests("/app/", after=shell.spawn_time), [])
                    self.assertNotIn(S.HANDOFF_LINE, S.signin_lines(shell.stderr()))
                finally:
                    shell.stop()


class SignalDuringWorkerTest(TerminationTestCase):
    def test_sigterm_during_a_mint_whose_ticket_stalls(self):
        record = self.stored_record()
        self.sso.answer(REFRESH, status=500)  # the hand-off leaves the record alone
        self.sso.answer(TICKET, hang=30.0)
        self.h.service.route("/app/logs", S.step_page("main"))
        S.Steps(self.h.service, "main", [("cmd", "velto_signin_mint", {"access": S.token("acc-")})])
        lock = os.path.join(self.dir, "device.lock")
        shell = self.h.start_shell([START])
        wait_until("ticket request", lambda: self.sso.calls(TICKET, after=shell.spawn_time), shell, timeout=30)
        self.end_by(shell, signal.SIGTERM, lock)
        self.assertEqual(S.read_secret(self.h), record)
        self.assertEqual(self.sso.calls("/api/sso/client-session"), [])


class SignalWithWindowUpTest(TerminationTestCase):
    def test_sigterm_once_the_window_is_up(self):
        shell = self.h.start_shell([START])
        self.h.service.wait_for_request("/app/logs", timeout=30, after=shell.spawn_time)
        shell.wait_for_window()
        S.wait_for_line(shell, "start: own sign-in (no-record)")
        os.kill(shell.pid, signal.SIGTERM)
        self.assertEqual(shell.wait(ENDS_WITHIN), -signal.SIGTERM, shell.stderr()[-3000:])
        self.assertFalse(os.path.exists(os.path.join(self.dir, "device.lock")))
        # The web engine's helpers go with it.
        deadline = time.monotonic() + ENDS_WITHIN
        while True:
            try:
                os.killpg(shell.pid, 0)
            except ProcessLookupError:
                break
            if time.monotonic() > deadline:
                self.fail(f"processes of the shell's group still run: {os.popen(f'pgrep -g {shell.pid} -a').read()}")
            time.sleep(0.1)


class SignalDuringSignOutSwitchTest(TerminationTestCase):
    def test_each_signal_during_a_stalled_logout(self):
        for name, sig in SIGNALS:
            with self.subTest(name):
                self.sso.reset()
                self.stored_record()
                self.sso.answer("/api/auth/logout", hang=30.0)
                marker = S.read_marker(self.dir)
                lock = os.path.join(self.dir, "device.lock")
                shell = self.h.start_shell(["--velto-signout"], unset=["DISPLAY"])
                try:
                    wait_until("logout request", lambda: self.sso.calls("/api/auth/logout", after=shell.spawn_time),
                               shell)
                    self.end_by(shell, sig, lock)
                    # As when the service cannot be reached: the sign-out is done
                    # whole, and no result line claims otherwise.
                    self.assertIsNone(S.read_secret(self.h))
                    self.assertGreater(S.read_marker(self.dir), marker or 0)
                    self.assertEqual(shell.stdout(), "")
                finally:
                    shell.stop()
