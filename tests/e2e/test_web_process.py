"""A window whose web process dies reloads its page in a new one, a bounded
number of times a minute; then it stays on the engine's error, the shell
says so in one line and keeps running."""

import os
import signal
import time

import harness as H
import update_support as S

GIVE_UP = "web process of window `main` ended: it crashed; not reloading again"
RELOADS = 3


def web_processes(shell):
    # /proc/PID/comm keeps 15 bytes of "WebKitWebProcess".
    return [p for p in H.descendants(shell.pid) if H.process_name(p) == "WebKitWebProces"]


class WebProcessTest(H.E2ETestCase):
    def kill_web_processes(self, shell):
        pids = S.wait_until(lambda: web_processes(shell), timeout=10)
        self.assertTrue(pids, "no web process under the shell\n" + shell.stderr()[-2000:])
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        S.wait_until(lambda: not set(pids) & set(web_processes(shell)), timeout=10)

    def test_the_page_reports_in_again_until_the_bound_then_one_line_and_the_shell_stays(self):
        h = self.h
        h.service.route("/app/logs", H.page("__e2eReport('loaded', {at: Date.now()});"))
        shell = h.start_shell()
        h.service.wait_for_report("loaded", timeout=30)
        for n in range(1, RELOADS + 1):
            self.kill_web_processes(shell)
            h.service.wait_for_report("loaded", count=n + 1, timeout=30)
            self.assertNotIn("not reloading again", shell.stderr())

        self.kill_web_processes(shell)
        S.wait_until(lambda: GIVE_UP in shell.stderr(), timeout=10)
        time.sleep(3)
        self.assertEqual(len(h.service.reports("loaded")), RELOADS + 1, "reloaded past the bound")
        lines = [line for line in shell.stderr().splitlines() if "web process of window" in line]
        self.assertEqual(lines, [GIVE_UP + f" after {RELOADS} reloads within a minute"])
        self.assertTrue(shell.alive(), "the shell ended")
        self.assertEqual(web_processes(shell), [], "a web process was started again")
