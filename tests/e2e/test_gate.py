"""The caller check with app-ready and the gate, and further instances of
the shell started by velto_open_app_window."""

import os
import time

import harness as H
from bridge_support import Drivers, driven_page, kill_processes, processes_running

NOT_OWN_READY = "ready: not the application's own page"
NOT_OWN_GATE = "gate: not the application's own page"


class GateTestCase(H.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.drivers = Drivers(self.h.service)
        self.h.service.route("/app/", driven_page(), prefix=True)
        self.started = set()  # the shells this test started itself

    def start(self, args=()):
        shell = self.h.start_shell(list(args))
        self.started.add(shell.pid)
        page = self.drivers.wait_page(lambda p: p.path.startswith("/app/"), shell=shell)
        return shell, page

    def go(self, page, url, shell):
        """Sends the page's window to `url`; the driven document there."""
        t0 = time.monotonic()
        page.send(f"location.href = {url!r};")
        return self.drivers.wait_page(lambda p: p.href == url, after=t0, shell=shell)


class CallerCheckTest(GateTestCase):
    CALLS = [["velto_app_ready", {}], ["velto_gate_open", {}], ["velto_gate_show", {}]]

    def test_ready_and_gate_by_page(self):
        shell, page = self.start()
        wid = shell.wait_for_window()
        # The panel in the main window: all three pass; the window stays shown.
        self.assertEqual(page.invoke_all(self.CALLS), [("ok", None)] * 3)
        self.assertEqual(self.h.display.windows_of(shell.pid), [wid])

        cases = [
            # where the main window is, the three answers
            ("the second host", "https://" + H.SECOND_HOST + "/app/gate",
             [("error", NOT_OWN_READY), ("error", NOT_OWN_GATE), ("error", NOT_OWN_GATE)]),
            # The access table grants the panel host on its default port only,
            # so a page on another port never reaches the caller check.
            ("the panel host on port 8443", H.ORIGIN + ":8443/app/gate",
             [("error", f"Command {c} not allowed by ACL") for c, _ in self.CALLS]),
            ("the panel host on another path", H.ORIGIN + "/app/gate?x=1#f",
             [("ok", None)] * 3),
        ]
        for name, url, answers in cases:
            with self.subTest(name):
                page = self.go(page, url, shell)
                self.assertEqual(page.invoke_all(self.CALLS), answers)
        self.assertTrue(shell.alive(), shell.stderr())


class FurtherInstanceTest(GateTestCase):
    def setUp(self):
        super().setUp()
        self.exe = os.path.realpath(os.environ.get("VELTO_LOGS_BIN", ""))
        self.before = set(processes_running(self.exe))
        self.addCleanup(lambda: kill_processes(self.further_instances()))

    def further_instances(self):
        """{pid: argv} of the shells that this test did not start itself."""
        return {pid: argv for pid, argv in processes_running(self.exe).items()
                if pid not in self.started and pid not in self.before}

    def wait_instances(self, count, timeout=15.0):
        deadline = time.monotonic() + timeout
        while True:
            found = self.further_instances()
            if len(found) >= count or time.monotonic() > deadline:
                return found
            time.sleep(0.1)

    def test_refused_addresses_start_nothing(self):
        shell, page = self.start()
        cases = [
            ("http://" + H.SERVICE_HOST + "/x", "foreign host refused"),
            ("https://evil.test/", "foreign host refused"),
            ("https://" + H.SECOND_HOST + "/app/logs", "foreign host refused"),
            ("https://" + H.SERVICE_HOST + ".evil.test/", "foreign host refused"),
            ("not a url", "bad address"),
            ("", "bad address"),
        ]
        answers = page.invoke_all([["velto_open_app_window", {"url": u}] for u, _ in cases])
        for (url, error), answer in zip(cases, answers):
            with self.subTest(url=url):
                self.assertEqual(answer, ("error", error))
        time.sleep(1.0)
        self.assertEqual(self.further_instances(), {})

    def test_starts_the_program_on_the_normalised_address(self):
        self.h.service.route("/", driven_page(title="further instance"), host=H.SERVICE_HOST)
        shell, page = self.start()
        t0 = time.monotonic()
        self.assertEqual(page.invoke("velto_open_app_window", {"url": "https://" + H.SERVICE_HOST.upper()}),
                         ("ok", None))
        found = self.wait_instances(1)
        self.assertEqual(list(found.values()), [[self.exe, H.ORIGIN + "/"]])
        (pid,) = found
        # It runs on its own, opens its window and loads that address.
        other = self.drivers.wait_page(lambda p: p.href == H.ORIGIN + "/", after=t0)
        self.assertEqual(other.run("return location.href"), H.ORIGIN + "/")
        self.assertTrue(self.h.display.windows_of(pid), "the further instance shows a window")
        self.assertTrue(shell.alive(), shell.stderr())

    def test_two_quick_calls_start_two_instances(self):
        shell, page = self.start()
        urls = [H.ORIGIN + "/app/logs?i=1", H.ORIGIN + "/app/logs?i=2"]
        t0 = time.monotonic()
        answers = page.run("return await Promise.all(" + repr(urls) +
                           ".map(u => __e2eInvoke('velto_open_app_window', {url: u})));")
        self.assertEqual(answers, [["ok", None], ["ok", None]])
        found = self.wait_instances(2)
        self.assertEqual(sorted(found.values()), sorted([self.exe, u] for u in urls))
        for u in urls:
            with self.subTest(url=u):
                self.drivers.wait_page(lambda p, u=u: p.href == u, after=t0)
