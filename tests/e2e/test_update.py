"""The self-update: an installer handed over in Base64 pieces, its progress
events, its start and the shell's exit, the refusals, and the private
download directory."""

import base64
import os
import random
import stat
import threading
import time

import harness as H
import update_support as S
from update_support import invalid_args, outcome

PROGRESS = "velto://update-progress"
NOT_EXECUTABLE = "Failed to start installer: Permission denied"


def installer_script(record, size=4000):
    """A /bin/sh installer of about `size` bytes that writes "ran", its
    argument count and its arguments, one a line, to `record`."""
    head = "#!/bin/sh\n"
    body = f"{{ echo ran; echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; }} > '{record}'\n"
    pad = "".join(f"# padding line {i:04d} so that the installer comes in several pieces\n"
                  for i in range(max(0, size // 64)))
    return (head + pad + body).encode()


def pieces(data, sizes):
    """`data` cut at the given piece sizes (the rest is the last piece),
    each as Base64 text."""
    out, at = [], 0
    for n in sizes:
        out.append(base64.b64encode(data[at:at + n]).decode())
        at += n
    out.append(base64.b64encode(data[at:]).decode())
    return out


def percent(received, total):
    if total == 0:
        return -1
    return min(100, int(received * 100 / total + 0.5))


class UpdateTestCase(H.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.driver = S.PageDriver(self.h.service)
        self.h.service.route("/app/logs", S.driver_page())
        self.dir = os.path.join(self.h.tmp_dir, "velto-update")
        self.record = os.path.join(self.h.root, "installer.ran")

    def start(self):
        self.shell = self.h.start_shell()
        self.exited_at = None
        proc = self.shell.proc

        def watch():
            proc.wait()
            self.exited_at = time.monotonic()
        threading.Thread(target=watch, daemon=True).start()
        self.assertEqual(self.calls([["__listen", {"event": PROGRESS}]]), [("ok", None)],
                         self.shell.stderr()[-2000:])

    def calls(self, calls):
        return [outcome(a) for a in self.driver.run(calls)]

    def events(self, count, timeout=10.0):
        """The progress events so far, once `count` have come."""
        got = []
        deadline = time.monotonic() + timeout
        while len(got) < count and time.monotonic() < deadline:
            got += self.driver.run([["__events", {}]])[0]["value"]
            if len(got) < count:
                time.sleep(0.05)
        return got

    def install(self):
        """Asks for the install; answers (answer, when it came)."""
        answers, rep = self.driver.wait(self.driver.send([["velto_update_install", {}]]))
        return outcome(answers[0]), rep.time

    def ran(self):
        S.wait_until(lambda: os.path.exists(self.record), timeout=5)
        with open(self.record) as f:
            lines = f.read().splitlines()
        return lines[0], lines[2:2 + int(lines[1])]

    def assert_exits_after_install(self, answered_at):
        self.assertEqual(self.shell.wait(10), 0, self.shell.stderr()[-2000:])
        S.wait_until(lambda: self.exited_at is not None, timeout=2)
        delay = self.exited_at - answered_at
        self.assertTrue(0.7 <= delay <= 3.0, f"exit {delay:.3f} s after the answer")


class InstallTest(UpdateTestCase):
    def test_appimage_download_progress_install_and_exit(self):
        self.start()
        data = installer_script(self.record)
        chunks = pieces(data, [1000, 1, 2, 1500])
        total = len(data)
        answers = self.calls([["velto_update_begin", {"filename": "velto-shell.AppImage", "total": total}]] +
                             [["velto_update_chunk", {"data": c}] for c in chunks])
        path = os.path.join(self.dir, "velto-shell.AppImage")
        sizes = [len(base64.b64decode(c)) for c in chunks]
        grown = [sum(sizes[:i + 1]) for i in range(len(sizes))]
        self.assertEqual(answers, [("ok", path)] + [("ok", n) for n in grown])
        self.assertEqual(stat.S_IMODE(os.stat(self.dir).st_mode), 0o700)

        events = self.events(len(chunks))
        self.assertEqual([e["keys"] for e in events], [["received", "total", "percent"]] * len(chunks))
        self.assertEqual([e["payload"] for e in events],
                         [{"received": n, "total": total, "percent": percent(n, total)} for n in grown])
        self.assertEqual(events[-1]["payload"]["percent"], 100)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)

        answer, answered_at = self.install()
        self.assertEqual(answer, ("ok", path))
        self.assertEqual(self.ran(), ("ran", []))
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o755)
        self.assert_exits_after_install(answered_at)

    def test_deb_goes_to_the_opener(self):
        self.start()
        data = random.Random(7).randbytes(3001)
        chunks = pieces(data, [999, 1000])
        answers = self.calls([["velto_update_begin", {"filename": "velto-shell_1.0_amd64.deb"}]] +
                             [["velto_update_chunk", {"data": c}] for c in chunks])
        path = os.path.join(self.dir, "velto-shell_1.0_amd64.deb")
        self.assertEqual(answers, [("ok", path), ("ok", 999), ("ok", 1999), ("ok", 3001)])
        # No size announced: the percentage is -1 throughout.
        self.assertEqual([e["payload"] for e in self.events(3)],
                         [{"received": n, "total": 0, "percent": -1} for n in (999, 1999, 3001)])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)
        answer, answered_at = self.install()
        self.assertEqual(answer, ("ok", path))
        S.wait_until(lambda: self.h.fake_calls("xdg-open"), timeout=5)
        self.assertEqual(self.h.fake_calls("xdg-open"), [[path]])
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode) & 0o111, 0, "a package is not made executable")
        self.assert_exits_after_install(answered_at)

    def test_exe_is_started_with_its_switches(self):
        self.start()
        data = installer_script(self.record, size=700)
        answers = self.calls([["velto_update_begin", {"filename": "C:\\Downloads\\My Setup (2).EXE",
                                                      "total": len(data)}],
                              ["velto_update_chunk", {"data": base64.b64encode(data).decode()}],
                              # The file is written without execute bits and is not given any.
                              ["velto_update_install", {}]])
        path = os.path.join(self.dir, "MySetup2.EXE")
        self.assertEqual(answers, [("ok", path), ("ok", len(data)), ("error", NOT_EXECUTABLE)])
        self.assertTrue(self.shell.alive(), "a failed start does not end the shell")
        # Made runnable here, as a Windows installer is by its own system.
        os.chmod(path, 0o755)
        answer, answered_at = self.install()
        self.assertEqual(answer, ("ok", path))
        self.assertEqual(self.ran(), ("ran", ["/S", "/UPDATE", "/R"]))
        self.assert_exits_after_install(answered_at)


class RefusalTest(UpdateTestCase):
    def test_refusals_and_edge_cases(self):
        self.start()
        d = self.dir
        no_download = ("error", "no download in progress")
        thousand = base64.b64encode(bytes(range(250)) * 4).decode()
        bad_total = ("prefix", invalid_args("total", "velto_update_begin"))
        cases = [
            # call, arguments, answer (("prefix", text): an error that begins with text)
            ("velto_update_chunk", {"data": "QQ=="}, no_download),
            ("velto_update_install", {}, no_download),
            ("velto_update_chunk", {"data": "QQ!"}, ("error", "bad base64")),
            ("velto_update_begin", {"filename": "update.deb/"}, ("error", "bad installer name")),
            ("velto_update_begin", {"filename": "x.txt"}, ("error", "unsupported installer kind")),
            ("velto_update_begin", {"filename": ".exe"}, ("error", "unsupported installer kind")),
            ("velto_update_begin", {"filename": "..."}, ("error", "bad installer name")),
            ("velto_update_begin", {"filename": "a.deb", "total": -1}, bad_total),
            # A page cannot write 5.0 (JSON.stringify gives 5): a fraction is the same float case.
            ("velto_update_begin", {"filename": "a.deb", "total": 5.5}, bad_total),
            ("velto_update_begin", {"filename": "a.deb", "total": "5"}, bad_total),
            ("velto_update_begin", {}, ("prefix", invalid_args("filename", "velto_update_begin"))),
            ("velto_update_chunk", {}, ("prefix", invalid_args("data", "velto_update_chunk"))),
            ("velto_update_chunk", {"data": 7}, ("prefix", invalid_args("data", "velto_update_chunk"))),
            # Nothing of the refused begins was kept.
            ("velto_update_chunk", {"data": "QQ=="}, no_download),
            ("velto_update_begin", {"filename": "x" * 125 + ".deb"}, ("error", "bad installer name")),
            ("velto_update_begin", {"filename": "x" * 124 + ".deb"}, ("ok", d + "/" + "x" * 124 + ".deb")),
            ("velto_update_begin", {"filename": "a.deb"}, ("ok", d + "/a.deb")),
            ("velto_update_install", {}, ("error", "incomplete download")),
            ("velto_update_chunk", {"data": "QUJD"}, ("ok", 3)),
            ("velto_update_chunk", {"data": "QQ!"}, ("error", "bad base64")),
            ("velto_update_chunk", {"data": " \t\r\n"}, ("ok", 3)),
            # The same name again: the file is truncated and the count restarts.
            ("velto_update_begin", {"filename": "a.deb", "total": None}, ("ok", d + "/a.deb")),
            ("velto_update_chunk", {"data": "QQ=="}, ("ok", 1)),
            ("velto_update_begin", {"filename": "b.deb", "total": 1001}, ("ok", d + "/b.deb")),
            ("velto_update_chunk", {"data": thousand}, ("ok", 1000)),
            ("velto_update_install", {}, ("error", "size mismatch")),
            ("velto_update_begin", {"filename": "..shell.AppImage..", "total": 4}, ("ok", d + "/shell.AppImage")),
            ("velto_update_chunk", {"data": "QQ=="}, ("ok", 1)),
            ("velto_update_chunk", {"data": "QQ=!!"}, ("ok", 2)),
            ("velto_update_chunk", {"data": "QQ Q"}, ("ok", 4)),
            ("velto_update_chunk", {"data": "=QUJD"}, ("ok", 4)),
        ]
        answers = self.calls([[cmd, args] for cmd, args, _ in cases])
        for (cmd, args, want), got in zip(cases, answers):
            with self.subTest(cmd=cmd, args=args):
                if want[0] == "prefix":
                    self.assertEqual(got[0], "error")
                    self.assertTrue(got[1].startswith(want[1]), got[1])
                else:
                    self.assertEqual(got, want)
        files = {}
        for name in sorted(os.listdir(d)):
            with open(os.path.join(d, name), "rb") as f:
                files[name] = f.read()
        # A file of an earlier download stays; nothing is made executable.
        self.assertEqual(files, {"a.deb": b"A", "b.deb": bytes(range(250)) * 4, "shell.AppImage": b"AAA\x04",
                                 "x" * 124 + ".deb": b""})
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(d, "shell.AppImage")).st_mode) & 0o111, 0)
        self.assertEqual(self.h.fake_calls("xdg-open"), [])
        time.sleep(1.2)  # an exit would have come by now
        self.assertTrue(self.shell.alive())


class DownloadDirTest(UpdateTestCase):
    def test_only_a_private_directory_is_written_to(self):
        self.start()
        elsewhere = os.path.join(self.h.root, "elsewhere")
        victim = os.path.join(elsewhere, "victim.deb")

        def fresh():
            if os.path.islink(self.dir) or os.path.isfile(self.dir):
                os.unlink(self.dir)
            elif os.path.isdir(self.dir):
                for name in os.listdir(self.dir):
                    os.unlink(os.path.join(self.dir, name))
                os.rmdir(self.dir)
            os.makedirs(elsewhere, mode=0o700, exist_ok=True)
            with open(victim, "wb") as f:
                f.write(b"keep")

        def private_dir():
            os.mkdir(self.dir, 0o700)

        def foreign_owner():
            private_dir()
            os.chown(self.dir, 65534, 65534)

        def open_to_all():
            private_dir()
            os.chmod(self.dir, 0o777)

        def group_writable():
            private_dir()
            os.chmod(self.dir, 0o770)

        def link_to_another_dir():
            os.symlink(elsewhere, self.dir)

        def a_file():
            with open(self.dir, "wb") as f:
                f.write(b"")

        def link_to_a_file():
            # A private directory, but the installer's name is a link out of it.
            private_dir()
            os.symlink(victim, os.path.join(self.dir, "victim.deb"))

        cases = [
            ("owned by another user", foreign_owner, "velto-shell.AppImage"),
            ("mode 0777", open_to_all, "velto-shell.AppImage"),
            ("group-writable", group_writable, "velto-shell.AppImage"),
            ("a link to another directory", link_to_another_dir, "victim.deb"),
            ("a file", a_file, "velto-shell.AppImage"),
            ("the installer's name is a link", link_to_a_file, "victim.deb"),
        ]
        for name, prepare, filename in cases:
            with self.subTest(name):
                fresh()
                prepare()
                before = sorted(os.listdir(self.dir)) if os.path.isdir(self.dir) else None
                begin, chunk = self.calls([["velto_update_begin", {"filename": filename}],
                                           ["velto_update_chunk", {"data": "QUJD"}]])
                self.assertEqual(begin[0], "error", begin)
                self.assertTrue(begin[1], "an error text")
                self.assertEqual(chunk, ("error", "no download in progress"))
                if before is not None:
                    self.assertEqual(sorted(os.listdir(self.dir)), before, "nothing new in it")
                self.assertEqual(os.listdir(elsewhere), ["victim.deb"])
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), b"keep")
        with self.subTest("missing: made private"):
            fresh()
            begin, = self.calls([["velto_update_begin", {"filename": "velto-shell.AppImage"}]])
            self.assertEqual(begin, ("ok", os.path.join(self.dir, "velto-shell.AppImage")))
            st = os.lstat(self.dir)
            self.assertEqual((stat.S_ISDIR(st.st_mode), stat.S_IMODE(st.st_mode), st.st_uid),
                             (True, 0o700, os.geteuid()))
