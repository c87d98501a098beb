"""The framework's built-in command groups as the panel page reaches them
through the page API's namespaces, checked against X, the file system and
the access table."""

import struct
import zlib

import harness as H
import update_support as S
from update_support import outcome

IDENTIFIER = "io.velto.desktop.logs"
MAXIMIZED = ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")


def png(width, height, rgb=(10, 20, 30)):
    """A valid RGB PNG of the given size, every pixel `rgb`."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def js(expr):
    return ["__eval", {"js": "(async () => { const V = window.__VX_SHELL__; return " + expr + "; })()"}]


class GroupsTest(H.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.driver = S.PageDriver(self.h.service)
        self.h.service.route("/app/logs", S.driver_page())
        self.d = self.h.display
        self.shell = self.h.start_shell()
        self.wid = self.shell.wait_for_window(30)
        self.addCleanup(lambda: self.h.screenshot("screen"))

    def run_table(self, cases):
        answers = self.driver.run([c[1] for c in cases])
        for (name, _, expected), answer in zip(cases, answers):
            with self.subTest(name):
                got = outcome(answer)
                if expected[0] == "error-prefix":
                    self.assertEqual(got[0], "error", got)
                    self.assertTrue(got[1].startswith(expected[1]), got)
                else:
                    self.assertEqual(got, expected, self.shell.stderr()[-2000:])

    def test_window_answers_what_x_shows(self):
        geo = self.d.window_geometry(self.wid)
        self.assertTrue(set(MAXIMIZED) <= self.d.window_state(self.wid))
        self.run_table([
            ("title", js("V.window.getCurrent().title()"), ("ok", self.d.window_title(self.wid))),
            ("inner size", js("V.window.getCurrent().innerSize().then(s => [s.type, s.width, s.height])"),
             ("ok", ["Physical", geo["width"], geo["height"]])),
            ("maximized", js("V.window.getCurrent().isMaximized()"), ("ok", True)),
            ("visible", js("V.window.getCurrent().isVisible()"), ("ok", True)),
            ("all windows", js("V.window.getAllWindows().then(l => l.map(w => w.label))"), ("ok", ["main"])),
            ("by label", js("new V.window.Window('main').title()"), ("ok", self.d.window_title(self.wid))),
            ("unknown label", js("new V.window.Window('nowhere').title()"), ("error", "window not found")),
            ("monitors", js("V.window.availableMonitors().then(l => l.map(m => [m.size.width, m.size.height]))"),
             ("ok", [list(H.SCREEN_SIZE)])),
            ("webviews", js("V.webview.getAllWebviews().then(l => l.map(w => w.label))"), ("ok", ["main"])),
            ("webview size", js("V.webview.getCurrent().size().then(s => [s.width, s.height])"),
             ("ok", [geo["width"], geo["height"]])),
        ])

    def test_maximize_toggle_asks_the_window_manager(self):
        wm = S.WmRequests(self.h)
        self.addCleanup(wm.close)
        # The driver answers once the page runs; only then mark.
        self.assertEqual(outcome(self.driver.run([js("1")])[0]), ("ok", 1))
        mark = wm.mark()
        self.assertEqual(outcome(self.driver.run([js("V.window.getCurrent().toggleMaximize()")])[0]), ("ok", None))
        self.assertEqual(wm.state_changes(self.wid, mark), [("remove",) + MAXIMIZED])

    def test_paths_app_images_and_menus(self):
        env = self.h.env
        rgba = list(range(16))
        self.run_table([
            ("home", js("V.path.homeDir()"), ("ok", self.h.home)),
            ("app config", js("V.path.appConfigDir()"), ("ok", env["XDG_CONFIG_HOME"] + "/" + IDENTIFIER)),
            ("app cache", js("V.path.appCacheDir()"), ("ok", env["XDG_CACHE_HOME"] + "/" + IDENTIFIER)),
            ("temp", js("V.path.tempDir()"), ("ok", self.h.tmp_dir)),
            ("join", js("V.path.join('/a', 'b/', '../c')"), ("ok", "/a/c")),
            ("extname", js("V.path.extname('/x/y.tar.gz')"), ("ok", ".gz")),
            ("version", js("V.app.getVersion()"), ("ok", "1.0.0")),
            ("name", js("V.app.getName()"), ("ok", "Velto-logs")),
            ("identifier", js("V.app.getIdentifier()"), ("ok", IDENTIFIER)),
            ("multiple windows", js("V.app.supportsMultipleWindows()"), ("ok", True)),
            ("image round trip", js(f"V.image.Image.new({rgba}, 2, 2).then(i => i.rgba()).then(b => Array.from(b))"),
             ("ok", rgba)),
            ("image from bytes", js(f"V.image.Image.fromBytes({list(png(3, 5))}).then(i => i.size())"),
             ("ok", {"width": 3, "height": 5})),
            ("bad image", js("V.image.Image.fromBytes([1, 2, 3]).then(i => i.size())"),
             ("error-prefix", "failed to decode the image: ")),
            ("menu items", js(
                "(async () => { const M = V.menu;"
                " const m = await M.Menu.new({items: [await M.MenuItem.new({text: 'One'}),"
                " await M.PredefinedMenuItem.new({item: 'Copy'}), await M.CheckMenuItem.new({text: 'Two'})]});"
                " return Promise.all((await m.items()).map(i => i.text())); })()"),
             ("ok", ["One", "Copy", "Two"])),
        ])

    def test_refusals_and_the_missing_tray(self):
        def refused(key):
            return ("error", f"Command {key} not allowed by ACL")
        self.run_table([
            ("window", ["plugin:window|set_title", {"value": "x"}], refused("plugin:window|set_title")),
            ("window via the namespace", js("V.window.getCurrent().setTitle('x')"), refused("plugin:window|set_title")),
            ("webview", ["plugin:webview|create_webview_window", {}], refused("plugin:webview|create_webview_window")),
            ("app", ["plugin:app|app_hide", {}], refused("plugin:app|app_hide")),
            # These groups grant every command they declare: an undeclared one is refused.
            ("path", ["plugin:path|delete_everything", {}], refused("plugin:path|delete_everything")),
            ("event", ["plugin:event|flood", {}], refused("plugin:event|flood")),
            ("image", ["plugin:image|to_file", {}], refused("plugin:image|to_file")),
            ("menu", ["plugin:menu|explode", {}], refused("plugin:menu|explode")),
            ("resources", ["plugin:resources|list", {}], refused("plugin:resources|list")),
            ("tray", js("V.tray.TrayIcon.new({tooltip: 'x'})"), ("error", "plugin tray not found")),
        ])
        self.assertEqual(self.d.window_title(self.wid), H.TITLE_ENGLISH)
