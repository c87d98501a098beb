"""Self-test of the end-to-end fixture, against the bare web-view program:
if these fail, no shell test can be trusted."""

import json
import os
import shutil
import ssl
import subprocess
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

import harness as H

BARE = os.environ.get("VELTO_BARE_BIN", "")
RENDER_ENV = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}


def fetch(url, data=None, method=None):
    """(status, headers, body) through OpenSSL with the system trust store."""
    req = urllib.request.Request(url, data=data, method=method)
    ctx = ssl.create_default_context()
    try:
        with urllib.request.urlopen(req, context=ctx, timeout=10) as r:
            return r.status, dict(r.headers), r.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()


def living(pids):
    """The processes of `pids` that still run (zombies do not)."""
    alive = []
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                if f.read().rsplit(") ", 1)[1][0] != "Z":
                    alive.append(p)
        except OSError:
            pass
    return alive


class BareWebViewTest(H.E2ETestCase):
    def start_bare(self, url):
        return self.h.start_shell([url], binary=BARE, env=RENDER_ENV)

    def test_every_host_and_listener_is_reachable_from_webkit(self):
        cases = [
            # url, scheme, port, host
            (H.PANEL_URL, "https", 443, "app.velto.example"),
            ("http://velto.example/app/plain", "http", 80, "velto.example"),
            ("https://app.velto.example:8443/app/port?x=1", "https", 8443, "app.velto.example"),
            ("https://play.velto.example/app/logs", "https", 443, "play.velto.example"),
            ("https://a.b.velto.example/app/deep", "https", 443, "a.b.velto.example"),
            ("https://evilvelto.example/app/evil", "https", 443, "evilvelto.example"),
            ("https://app.velto.example.evil.test/app/evil", "https", 443, "app.velto.example.evil.test"),
        ]
        for url, scheme, port, host in cases:
            with self.subTest(url=url):
                shell = self.start_bare(url)
                try:
                    rep = self.h.service.wait_for_report("boot", where=lambda r: r.href == url)
                finally:
                    shell.stop()
                self.assertEqual(rep.href, url)
                self.assertEqual((rep.request.scheme, rep.request.port, rep.request.host), (scheme, port, host))
                parts = urllib.parse.urlsplit(url)
                target = parts.path + ("?" + parts.query if parts.query else "")
                self.assertIn(target, [r.target for r in self.h.service.requests("/app/", host=host)])
                # The bare program injects nothing: the report says so.
                self.assertEqual(rep.data["panelUrlType"], "undefined")
                self.assertIsNone(rep.data["panelUrl"])
        self.assertEqual(self.h.service.errors, [])

    def test_window_state_and_screenshots(self):
        shell = self.start_bare(H.PANEL_URL)
        self.h.service.wait_for_report("boot")
        wid = shell.wait_for_window()
        d = self.h.display
        self.assertEqual(d.window_title(wid), "bare_webview")
        # No window manager: what GTK asked for is on the window, not acted on.
        self.assertEqual(d.window_state(wid), {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"})
        self.assertEqual(d.window_geometry(wid), {"x": 0, "y": 0, "width": 1280, "height": 800})
        self.h.wait_for_paint(wid, "panel-window")
        self.assertGreater(H.unique_colours(self.h.screenshot("root")), 2)  # page, text, empty screen
        shell.stop()

        blank = self.start_bare("about:blank")
        wid = blank.wait_for_window()
        time.sleep(1.0)
        self.assertEqual(H.unique_colours(self.h.screenshot("blank-window", wid)), 1)

    def test_process_tree_is_measured_and_stopped_whole(self):
        shell = self.start_bare(H.PANEL_URL)
        self.h.service.wait_for_report("boot")
        tree = shell.process_tree()
        names = sorted(H.process_name(p) for p in tree)
        self.assertIn("bare_webview", names)
        self.assertTrue(any(n.startswith("WebKitWebProces") for n in names), names)
        self.assertTrue(any(n.startswith("WebKitNetworkPr") for n in names), names)
        self.assertGreater(shell.pss_kib(), 20 * 1024)
        self.assertGreater(shell.pss_kib(), H.pss_kib([shell.pid]))
        shell.stop()
        time.sleep(0.2)
        self.assertEqual(living(tree), [])

    def test_microphone_is_visible_to_webkit(self):
        # With no capture device the engine fails before it asks anybody;
        # with the null source it asks, and the bare program's default refuses.
        self.h.start_audio()
        self.h.service.route("/app/mic", H.page(
            "navigator.mediaDevices.getUserMedia({audio: true}).then("
            "function () { __e2eReport('mic', 'ok'); }, function (e) { __e2eReport('mic', e.name); });"))
        self.start_bare(H.ORIGIN + "/app/mic")
        self.assertEqual(self.h.service.wait_for_report("mic").data, "NotAllowedError")

    def test_no_display_fails_fast(self):
        shell = self.h.start_shell([H.PANEL_URL], binary=BARE, unset=["DISPLAY"])
        self.assertNotEqual(shell.wait(20), 0)
        self.assertIn("cannot open the display", shell.stderr())


class FakeServiceTest(H.E2ETestCase):
    def test_routes_and_recording(self):
        svc = self.h.service
        svc.route("/api/echo", lambda req: H.Response(201, req.body[::-1], {"X-Seen": req.method}))
        svc.route("/only-play", "play page", host="play.velto.example")
        svc.route("/tuple", lambda req: (418, "teapot", {"X-T": "1"}))
        cases = [
            # url, data, status, body, header
            ("https://app.velto.example/api/echo?a=1&b=", b"abc", 201, b"cba", ("X-Seen", "POST")),
            ("https://play.velto.example/only-play", None, 200, b"play page", None),
            ("https://app.velto.example/only-play", None, 404, b"not found", None),
            ("http://velto.example/tuple", None, 418, b"teapot", ("X-T", "1")),
            ("https://app.velto.example:8443/app/logs", None, 200, H.PANEL_PAGE, None),
        ]
        for url, data, status, body, header in cases:
            with self.subTest(url=url):
                got_status, headers, got_body = fetch(url, data)
                self.assertEqual((got_status, got_body), (status, body))
                if header:
                    self.assertEqual(headers.get(header[0]), header[1])
        echo = svc.wait_for_request("/api/echo")
        self.assertEqual((echo.method, echo.body, echo.host, echo.scheme, echo.port),
                         ("POST", b"abc", "app.velto.example", "https", 443))
        self.assertEqual(echo.query_params(), {"a": ["1"], "b": [""]})
        self.assertEqual(len(svc.requests("/only-play")), 2)
        self.assertEqual(len(svc.requests("/only-play", host="play.velto.example")), 1)

    def test_reports_and_timeouts(self):
        svc = self.h.service
        fetch("https://app.velto.example/__report", b'{"kind":"k","data":{"n":1},"href":"h1"}', "POST")
        fetch("https://app.velto.example/__report", b'{"kind":"k","data":{"n":2},"href":"h2"}', "POST")
        self.assertEqual(fetch("https://app.velto.example/__report", b"not json", "POST")[0], 400)
        self.assertEqual(svc.wait_for_report("k", count=2).data, {"n": 2})
        self.assertEqual(svc.wait_for_report("k", where=lambda r: r.href == "h1").data, {"n": 1})
        start = time.monotonic()
        with self.assertRaisesRegex(H.HarnessError, r"no report 'k' within 0.3 s"):
            svc.wait_for_report("k", count=3, timeout=0.3)
        with self.assertRaisesRegex(H.HarnessError, r"requests seen: \[.*POST https://app.velto.example/__report"):
            svc.wait_for_request("/never", timeout=0.3)
        self.assertLess(time.monotonic() - start, 3)


class DesktopServicesTest(H.E2ETestCase):
    def test_keyring_has_an_unlocked_default_collection(self):
        self.h.start_keyring()
        store = ["secret-tool", "store", "--label", "e2e", "service", "example.velto.desktop.signin",
                 "username", "shared", "target", "default"]
        self.h.run(store, input='{"v":1}')
        got = self.h.run(["secret-tool", "lookup", "service", "example.velto.desktop.signin",
                          "username", "shared", "target", "default"])
        self.assertEqual(got.stdout, '{"v":1}')
        missing = self.h.run(["secret-tool", "lookup", "service", "nothing"], check=False)
        self.assertNotEqual(missing.returncode, 0)

    def test_fake_commands_record_argv_and_exit_as_told(self):
        self.assertEqual(self.h.run(["spd-say", "-r", "-90", "-l", "fa", "سلام دنیا"]).returncode, 0)
        self.h.set_fake_status("spd-say", 1)
        self.assertEqual(self.h.run(["spd-say", "-C"], check=False).returncode, 1)
        self.h.run(["xdg-open", "/tmp/x y.deb"])
        self.assertEqual(self.h.fake_calls("spd-say"), [["-r", "-90", "-l", "fa", "سلام دنیا"], ["-C"]])
        self.assertEqual(self.h.fake_calls("xdg-open"), [["/tmp/x y.deb"]])
        self.assertEqual(self.h.run(["which", "spd-say"]).stdout.strip(), os.path.join(self.h.bin_dir, "spd-say"))
        self.h.hide_command("spd-say")
        self.assertNotEqual(self.h.run(["which", "spd-say"], check=False).returncode, 0)

    def test_private_dirs_and_environment(self):
        env = self.h.shell_env({"LANG": "fa_IR.UTF-8", "HOME": None})
        self.assertEqual(env["LANG"], "fa_IR.UTF-8")
        self.assertNotIn("HOME", env)
        base = self.h.shell_env()
        for key in ("LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE", "WEBKIT_DISABLE_DMABUF_RENDERER",
                    "WEBKIT_DISABLE_COMPOSITING_MODE", "VELTO_SHARED_SIGNIN", "WAYLAND_DISPLAY"):
            self.assertNotIn(key, base)
        self.assertEqual(oct(os.stat(base["XDG_RUNTIME_DIR"]).st_mode & 0o777), "0o700")
        for key in ("HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR", "XDG_RUNTIME_DIR"):
            self.assertTrue(base[key].startswith(self.h.root), key)


class LifecycleTest(unittest.TestCase):
    def test_close_ends_what_the_test_left_running(self):
        inner = H.Harness(self.id() + ".inner")
        try:
            # Detached: neither a child of the test nor in its process group.
            subprocess.run(["setsid", "sh", "-c", "sleep 300 >/dev/null 2>&1 &"], env=inner.env, check=True)
            time.sleep(0.2)
            strays = [int(p) for p in os.listdir("/proc") if p.isdigit() and H.process_name(int(p)) == "sleep"
                      and H.process_environ(int(p)).get("HOME") == inner.home]
            self.assertEqual(len(strays), 1)
        finally:
            inner.close()
        time.sleep(0.2)
        self.assertEqual(living(strays), [])


# Run in a nested run-in-netns: reads the file that each way of naming a path
# leads to, and writes to its private /tmp.
PROBE = """
import json, os, sys
with open("unnamed") as f:
    unnamed = f.read()  # a path that no argument or variable names
paths = {
    "working directory": "f",
    "argument": sys.argv[1],
    "argument relative to the working directory": sys.argv[2],
    "environment": os.environ["PROBE_ENV"],
    "list in the environment": os.environ["PROBE_LIST"].split(":")[1],
    "link in /tmp to another entry": os.environ["PROBE_LINK"],
    "entry that no path names": unnamed,
}
seen = {}
for name, path in paths.items():
    try:
        with open(path) as f:
            seen[name] = f.read()
    except OSError:
        seen[name] = None
print(json.dumps(seen))
with open("/tmp/written-inside", "w") as f:
    f.write("inside")
"""


class PrivateTmpTest(unittest.TestCase):
    """run-in-netns run again in here, where this test's /tmp is its real
    one: the entries that the run's paths lead into stay reachable in its
    private /tmp, no other entry is seen, and nothing written there leaks."""

    def test_keeps_what_the_paths_lead_into_and_nothing_else(self):
        here = os.path.dirname(os.path.abspath(__file__))
        d = {}
        for name in ("cwd", "arg", "rel", "env", "list", "target", "unnamed"):
            d[name] = os.path.join("/tmp", "probe-" + name)
            os.mkdir(d[name])
            self.addCleanup(shutil.rmtree, d[name], True)
            with open(os.path.join(d[name], "f"), "w") as f:
                f.write(name)
        link = "/tmp/probe-link"
        os.symlink(d["target"], link)
        self.addCleanup(os.remove, link)
        with open(os.path.join(d["cwd"], "probe.py"), "w") as f:
            f.write(PROBE)
        with open(os.path.join(d["cwd"], "unnamed"), "w") as f:
            f.write(os.path.join(d["unnamed"], "f"))
        env = {
            "PATH": "/usr/bin:/bin:/usr/sbin:/sbin",
            "PYTHONDONTWRITEBYTECODE": "1",
            "PROBE_ENV": os.path.join(d["env"], "f"),
            "PROBE_LIST": f"/usr/bin:{d['list']}/f",
            "PROBE_LINK": os.path.join(link, "f"),
        }
        res = subprocess.run([os.path.join(here, "run-in-netns"), "/usr/bin/python3", "probe.py",
                              os.path.join(d["arg"], "f"), "../probe-rel/f"],
                             cwd=d["cwd"], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(json.loads(res.stdout.splitlines()[-1]), {
            "working directory": "cwd",
            "argument": "arg",
            "argument relative to the working directory": "rel",
            "environment": "env",
            "list in the environment": "list",
            "link in /tmp to another entry": "target",
            "entry that no path names": None,
        })
        self.assertFalse(os.path.exists("/tmp/written-inside"))


class GuardTest(unittest.TestCase):
    """The fixture fails loudly where it cannot work; it never skips."""

    def test_refuses_to_run_where_it_cannot_work(self):
        here = os.path.dirname(os.path.abspath(__file__))
        env = {"PATH": "/usr/bin:/bin", "PYTHONDONTWRITEBYTECODE": "1"}
        cases = [
            ("not root", ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                          os.path.join(here, "run-in-netns"), "true"], "must run as root"),
            ("outside the namespace", ["/usr/bin/python3", "-c", "import harness; harness.Harness('x')"],
             "must run inside tests/e2e/run-in-netns"),
        ]
        for name, argv, message in cases:
            with self.subTest(name):
                res = subprocess.run(argv, cwd=here, env=env, capture_output=True, text=True, timeout=30)
                self.assertNotEqual(res.returncode, 0)
                self.assertIn(message, res.stderr)


if __name__ == "__main__":
    unittest.main()
