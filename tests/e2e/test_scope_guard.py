"""The desktop bridge's scope guard in the main window: landings on the
service's launcher pages are sent back to the panel, other pages stay."""

import json
import time
import urllib.parse

import harness as H
from bridge_support import Drivers, driven_page, wait_for_exact_request

PANEL_TARGET = "/app/logs?standalone=1&sv=1.0.0.3"
LAUNCHER_PATHS = ["/", "/index.html", "/home"]
QUIET = 2.5  # s in which a bounce would have happened


class ScopeGuardTest(H.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.drivers = Drivers(self.h.service)
        self.h.service.route("/app/", driven_page(), prefix=True)
        for path in LAUNCHER_PATHS:
            self.h.service.route(path, driven_page(title="launcher"), host=H.SERVICE_HOST)
        self.shell = self.h.start_shell()
        self.panel = self.wait_page(H.PANEL_URL, self.shell.spawn_time)

    def wait_page(self, href, after, timeout=20.0):
        return self.drivers.wait_page(lambda p: p.href == href, after=after, timeout=timeout, shell=self.shell)

    def panel_requests(self, after):
        return [r for r in self.h.service.requests("/app/logs", host=H.SERVICE_HOST, after=after)
                if r.target == PANEL_TARGET]

    def go(self, page, url):
        """Sends `page`'s window to `url`; the time just before."""
        t0 = time.monotonic()
        page.send(f"location.href = {json.dumps(url)};")
        return t0

    def assert_bounced(self, url, t0):
        """The window went to `url` and came back to the panel: the fresh
        panel document."""
        path = urllib.parse.urlsplit(url).path
        landing = wait_for_exact_request(self.h.service, path, host=H.SERVICE_HOST, after=t0)
        back = self.wait_page(H.PANEL_URL, landing.time)
        self.assertEqual([r.target for r in self.panel_requests(landing.time)], [PANEL_TARGET])
        return back

    def assert_stays(self, url, t0):
        page = self.wait_page(url, t0)
        time.sleep(QUIET)
        self.assertEqual(self.panel_requests(t0), [], f"{url} was sent back")
        self.assertEqual(page.run("return location.href"), url)
        return page

    def fresh_panel(self, page):
        """Back to the panel with no bounce chain behind it."""
        if page.href != H.PANEL_URL:
            t0 = self.go(page, H.PANEL_URL)
            page = self.wait_page(H.PANEL_URL, t0)
        page.run("sessionStorage.removeItem('velto.scope.bounce'); return null;")
        return page

    def test_launcher_landings_are_sent_back_and_other_pages_stay(self):
        page = self.panel
        cases = [
            # address, sent back
            (H.ORIGIN + "/", True),
            (H.ORIGIN + "/index.html", True),
            (H.ORIGIN + "/home", True),
            (H.ORIGIN + "/?auth=1", False),
            (H.ORIGIN + "/?next=%2Fapp%2Flogs", False),
            (H.ORIGIN + "/app/logs/reports", False),
            (H.ORIGIN + "/app/other", False),  # from the panel itself
        ]
        for url, bounced in cases:
            with self.subTest(url=url):
                page = self.fresh_panel(page)
                t0 = self.go(page, url)
                page = self.assert_bounced(url, t0) if bounced else self.assert_stays(url, t0)

    def test_a_page_opened_from_the_launcher_is_sent_back(self):
        page = self.fresh_panel(self.panel)
        # A launcher page that stays (it carries a sign-in key) opens another panel.
        launcher = H.ORIGIN + "/?auth=1"
        page = self.assert_stays(launcher, self.go(page, launcher))
        self.assertEqual(page.run("return document.referrer"), H.PANEL_URL)
        t0 = self.go(page, "/app/other")
        back = self.assert_bounced(H.ORIGIN + "/app/other", t0)
        self.assertEqual(back.run("return location.href"), H.PANEL_URL)

    def test_the_fourth_landing_in_a_row_stays(self):
        page = self.fresh_panel(self.panel)
        first = time.monotonic()
        for n in range(1, 4):
            with self.subTest(bounce=n):
                page = self.assert_bounced(H.ORIGIN + "/", self.go(page, "/"))
        t0 = self.go(page, "/")
        wait_for_exact_request(self.h.service, "/", host=H.SERVICE_HOST, after=t0)
        self.assert_stays(H.ORIGIN + "/", t0)
        # The chain only counts landings within 15 s of each other.
        self.assertLess(time.monotonic() - first, 15.0, "the landings were too slow to form one chain")

    def test_scope_target_answers_without_navigating(self):
        page = self.panel
        t0 = time.monotonic()
        cases = [
            # start, here, referrer, answer
            (H.PANEL_URL, H.ORIGIN + "/home", "", H.PANEL_URL),
            ("https://APP." + H.SERVICE_HOST.split(".", 1)[1] + "/app/logs", H.ORIGIN + "/", "",
             H.ORIGIN + "/app/logs"),
            (H.PANEL_URL, H.ORIGIN + "/app/other", H.ORIGIN + "/index.html", H.PANEL_URL),
            (H.PANEL_URL, H.ORIGIN + "/app/other", H.PANEL_URL, ""),
            (H.PANEL_URL, H.ORIGIN + ":8443/", "", ""),
            (H.ORIGIN + "/app/browser", H.ORIGIN + "/", "", ""),
            ("not an address", H.ORIGIN + "/", "", ""),
        ]
        answers = page.run("return " + json.dumps([c[:3] for c in cases]) +
                           ".map(a => window.__vxScopeTarget(a[0], a[1], a[2]));")
        for case, answer in zip(cases, answers):
            with self.subTest(case=case[:3]):
                self.assertEqual(answer, case[3])
        time.sleep(1.0)
        self.assertEqual(page.run("return location.href"), H.PANEL_URL)
        moves = [r.target for r in self.h.service.requests(after=t0) if r.path not in ("/__drive", "/__report")]
        self.assertEqual(moves, [])
