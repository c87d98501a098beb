"""The shell's start-up: the main window, its start address, start-up lines,
title, boot language, bad input and the main window's permission policy."""

import re
import time
import urllib.parse

import harness as H
from harness import PANEL_URL, TITLE_ENGLISH, TITLE_PERSIAN

PANEL_TARGET = "/app/logs?standalone=1&sv=1.0.0.3"


class ShellTestCase(H.E2ETestCase):
    def setUp(self):
        super().setUp()
        # Runs before the harness stops the shell: the last state on screen.
        self.addCleanup(lambda: self.h.screenshot("screen"))

    def boot_report(self, shell, href, timeout=30):
        """The boot report of the page at `href` (the page's first script)."""
        try:
            return self.h.service.wait_for_report("boot", timeout=timeout, after=shell.spawn_time,
                                                  where=lambda r: r.href == href)
        except H.HarnessError as e:
            raise AssertionError(f"{e}\nshell stderr:\n{shell.stderr()[-3000:]}") from None

    def assert_boot_lines(self, report, panel_url, boot_lang):
        # The page's first inline script already sees both globals as strings.
        self.assertEqual((report.data["panelUrlType"], report.data["bootLangType"]), ("string", "string"))
        self.assertEqual(report.data["panelUrl"], panel_url)
        self.assertEqual(report.data["bootLang"], boot_lang)


class MainWindowTest(ShellTestCase):
    def test_opens_the_panel_maximized_with_its_startup_lines(self):
        shell = self.h.start_shell()
        page = self.h.service.wait_for_request("/app/logs", timeout=30)
        self.assertEqual((page.method, page.scheme, page.port, page.host, page.target),
                         ("GET", "https", 443, H.SERVICE_HOST, PANEL_TARGET))
        rep = self.boot_report(shell, PANEL_URL)
        self.assert_boot_lines(rep, PANEL_URL, "")
        self.assertEqual(rep.data["href"], PANEL_URL)

        wid = shell.wait_for_window()
        d = self.h.display
        self.assertEqual(d.window_title(wid), TITLE_ENGLISH)
        self.assertEqual(d.window_min_size(wid), (480, 360))
        # Without a window manager the request to maximize stays a request:
        # GTK has put it on the window, and the restored size is the window's.
        self.assertTrue({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= d.window_state(wid),
                        d.window_state(wid))
        geo = d.window_geometry(wid)
        self.assertEqual((geo["width"], geo["height"]), (1280, 800))
        self.assertEqual(d.windows_of(shell.pid), [wid], "the shell opens exactly one window")
        self.h.wait_for_paint(wid, "panel")
        self.assertTrue(shell.alive())

    def test_start_address_from_the_first_argument(self):
        other = H.ORIGIN + "/app/logs/other?x=1&y=%20"
        capitals = "https://APP.Velto.EXAMPLE/app/logs?caps=1"
        port = H.ORIGIN + ":8443/app/logs?port=1"
        cases = [
            # name, argv, __VX_PANEL_URL, the page's location.href, (port, target) of the page request
            ("another path", [other], other, other, (443, "/app/logs/other?x=1&y=%20")),
            ("capitals in the host", [capitals], capitals, H.ORIGIN + "/app/logs?caps=1", (443, "/app/logs?caps=1")),
            ("port 8443", [port], port, port, (8443, "/app/logs?port=1")),
            ("http", ["http://" + H.SERVICE_HOST + "/app/logs?h=1"], PANEL_URL, PANEL_URL, (443, PANEL_TARGET)),
            ("another host", ["https://" + H.SECOND_HOST + "/app/logs"], PANEL_URL, PANEL_URL, (443, PANEL_TARGET)),
            ("a subdomain", ["https://x." + H.SERVICE_HOST.split(".", 1)[1] + "/app/logs"], PANEL_URL, PANEL_URL,
             (443, PANEL_TARGET)),
            ("not an address", [H.SERVICE_HOST + "/app/logs/x"], PANEL_URL, PANEL_URL, (443, PANEL_TARGET)),
            ("the second argument", ["--x", other], PANEL_URL, PANEL_URL, (443, PANEL_TARGET)),
            ("not UTF-8", [b"https://" + H.SERVICE_HOST.encode() + b"/app/logs/\xff"], PANEL_URL, PANEL_URL,
             (443, PANEL_TARGET)),
        ]
        for name, argv, panel_url, href, (port_no, target) in cases:
            with self.subTest(name):
                shell = self.h.start_shell(argv)
                try:
                    rep = self.boot_report(shell, href)
                    self.assert_boot_lines(rep, panel_url, "")
                    pages = self.h.service.requests("/app/", after=shell.spawn_time)
                    self.assertEqual([(r.port, r.host, r.target) for r in pages], [(port_no, H.SERVICE_HOST, target)])
                finally:
                    shell.stop()

    def test_placeholder_page_when_the_address_does_not_begin_with_http(self):
        cases = [
            ("a leading space", " " + PANEL_URL),
            ("an upper-case scheme", "HTTPS://" + H.SERVICE_HOST + "/app/logs?upper=1"),
        ]
        for name, arg in cases:
            with self.subTest(name):
                shell = self.h.start_shell([arg])
                try:
                    wid = shell.wait_for_window(timeout=30)
                    time.sleep(2.5)  # a remote page would have been asked for by now
                    self.assertEqual(self.h.service.requests(), [])
                    self.assertTrue(shell.alive(), shell.stderr())
                    self.assertEqual(self.h.display.window_title(wid), TITLE_ENGLISH)
                    shot = self.h.screenshot("placeholder-" + name.replace(" ", "-"), wid)
                    self.assertEqual(H.unique_colours(shot), 1, "the placeholder window is not blank")
                    self.assertNotIn("invalid start address", shell.stderr())
                finally:
                    shell.stop()


class RenderingSwitchTest(ShellTestCase):
    def test_switches_default_to_one_for_the_web_engine(self):
        dmabuf, compositing = "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"
        cases = [
            # the shell's environment, what its web process inherits
            ({}, ("1", "1")),
            ({dmabuf: ""}, ("", "1")),
            ({dmabuf: "0"}, ("0", "1")),
            ({compositing: "1", dmabuf: "yes"}, ("yes", "1")),
        ]
        for env, (want_dmabuf, want_compositing) in cases:
            with self.subTest(env=env):
                shell = self.h.start_shell(env=env)
                try:
                    self.boot_report(shell, PANEL_URL)
                    # The shell sets them in its own environment, which only
                    # the processes it starts show.
                    web = [p for p in shell.process_tree() if H.process_name(p).startswith("WebKitWebProces")]
                    self.assertTrue(web, "no web process")
                    got = H.process_environ(web[0])
                    self.assertEqual((got.get(dmabuf), got.get(compositing)), (want_dmabuf, want_compositing))
                finally:
                    shell.stop()


class LocaleTest(ShellTestCase):
    def test_title_and_boot_language_by_locale(self):
        cases = [
            # environment, window title, __VX_BOOT_LANG
            ({}, TITLE_ENGLISH, ""),
            ({"LANG": "fa_IR.UTF-8"}, TITLE_PERSIAN, "fa"),
            ({"LANG": "en_US.UTF-8", "LANGUAGE": "fa:en"}, TITLE_PERSIAN, "en"),
            ({"LANG": "fa_IR.UTF-8", "LANGUAGE": "en_US:fa"}, TITLE_ENGLISH, "fa"),
            ({"LANGUAGE": "fa"}, TITLE_ENGLISH, ""),
            ({"LANG": "C.UTF-8", "LANGUAGE": "fa"}, TITLE_ENGLISH, ""),
            ({"LC_ALL": "", "LC_MESSAGES": "fa_IR.UTF-8"}, TITLE_PERSIAN, "fa"),
            ({"LC_ALL": "C.UTF-8", "LANG": "de_DE"}, TITLE_ENGLISH, "de"),
            ({"LC_ALL": "en_US.UTF-8", "LANG": "fa_IR.UTF-8"}, TITLE_ENGLISH, "en"),
            ({"LANG": " fa"}, TITLE_PERSIAN, ""),
            ({"LANG": "EN"}, TITLE_ENGLISH, "en"),
            ({"LANG": "zh-Hant-TW"}, TITLE_ENGLISH, "zh"),
            ({"LANG": "fil_PH"}, TITLE_ENGLISH, ""),
            ({"LANG": "\u00c9_FR"}, TITLE_ENGLISH, "\u00e9"),
            # A variable that is not UTF-8 is skipped; the shell still starts.
            ({"LC_ALL": b"fa\xff_IR", "LANG": "en_US.UTF-8"}, TITLE_ENGLISH, "en"),
            ({"LC_ALL": b"\xff", "LANG": "fa_IR.UTF-8"}, TITLE_PERSIAN, "fa"),
        ]
        for env, title, boot_lang in cases:
            with self.subTest(env=env):
                shell = self.h.start_shell(env={k.encode(): v for k, v in env.items()})
                try:
                    rep = self.boot_report(shell, PANEL_URL)
                    self.assert_boot_lines(rep, PANEL_URL, boot_lang)
                    self.assertEqual(self.h.display.window_title(shell.wait_for_window()), title)
                finally:
                    shell.stop()


class BadEnvironmentTest(ShellTestCase):
    def test_no_display_is_a_clear_failure(self):
        shell = self.h.start_shell(unset=["DISPLAY"])
        code = shell.wait(30)
        self.assertNotEqual(code, 0)
        err = shell.stderr()
        self.assertRegex(err, re.compile("display", re.I))
        self.assertEqual(self.h.service.requests(), [])


PERMISSION_PAGE_JS = r"""
function geo() {
  return new Promise(function (resolve) {
    navigator.geolocation.getCurrentPosition(function () { resolve({ok: true}); },
      function (e) { resolve({code: e.code, message: e.message}); }, {timeout: 8000});
  });
}
async function media(constraints) {
  try {
    const s = await navigator.mediaDevices.getUserMedia(constraints);
    s.getTracks().forEach(function (t) { t.stop(); });
    return 'ok';
  } catch (e) { return String(e && e.name); }
}
(async function () {
  __e2eReport('permissions', {origin: location.origin, geo: await geo(),
    audio: await media({audio: true}), video: await media({video: true})});
})();
// Notifications are only asked for on a user gesture. The engine updates
// Notification.permission but its promise never settles, so poll.
document.addEventListener('mousedown', function () {
  Notification.requestPermission();
  const t0 = Date.now();
  (function poll() {
    if (Notification.permission !== 'default' || Date.now() - t0 > 5000)
      __e2eReport('notification', {origin: location.origin, permission: Notification.permission})
        .then(function () {
          const next = new URLSearchParams(location.search).get('next');
          if (next) location.href = next;
        });
    else setTimeout(poll, 50);
  })();
});
"""

GEO_PERMISSION_DENIED = 1


class PermissionPolicyTest(ShellTestCase):
    def test_location_and_microphone_granted_only_on_the_start_host(self):
        self.h.start_audio()
        self.h.service.route("/app/perm", H.page(PERMISSION_PAGE_JS))
        steps = [
            # origin, granted (the main window navigates through them in order)
            (H.ORIGIN, True),
            (H.ORIGIN + ":8443", True),  # the port does not count
            ("https://" + H.SECOND_HOST, False),
        ]
        # Each page goes on to the next step's page after its notification check.
        url = ""
        for origin, _ in reversed(steps):
            url = origin + "/app/perm" + ("?next=" + urllib.parse.quote(url, safe="") if url else "")
        shell = self.h.start_shell([url])
        wid = shell.wait_for_window(timeout=30)
        for origin, granted in steps:
            with self.subTest(origin=origin):
                try:
                    perm = self.h.service.wait_for_report(
                        "permissions", timeout=30, where=lambda r: r.data["origin"] == origin)
                except H.HarnessError:
                    raise AssertionError(f"no permission report from {origin}; stderr:\n{shell.stderr()[-2000:]}")
                geo_code = perm.data["geo"].get("code")
                if granted:
                    # Granted, but there is no location service: unavailable or timeout.
                    self.assertIn(geo_code, (2, 3), perm.data)
                    self.assertEqual(perm.data["audio"], "ok", perm.data)
                else:
                    self.assertEqual(geo_code, GEO_PERMISSION_DENIED, perm.data)
                    self.assertEqual(perm.data["audio"], "NotAllowedError", perm.data)
                self.h.display.click(wid, 100, 100)
                note = self.h.service.wait_for_report("notification", where=lambda r: r.data["origin"] == origin)
                self.assertEqual(note.data["permission"], "denied")
