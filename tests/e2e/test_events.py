"""Framework events belong to the document that listened for them: once a
window has moved on to another page, nothing of them reaches that page, and
a new panel document receives them once it listens itself."""

import json
import threading
import time

import harness as H
import update_support as S
from update_support import outcome

PROGRESS = "velto://update-progress"
PROBE = "velto://probe"
FOREIGN = "https://evilvelto.example/foreign"
MARK = "leak-mark-7c1f"

# A foreign page that replaces what a careless delivery script would use and
# reports whatever reaches it; then waits for the test to send it back.
FOREIGN_JS = r"""
(function () {
  const realParse = JSON.parse;
  function saw(how, what) {
    __e2eReport('leak', {how: how, what: String(what).slice(0, 300)});
  }
  // The page's own scripts parse other texts; only the panel's events count.
  JSON.parse = function (text) {
    if (/leak-mark-7c1f|received/.test(String(text))) saw('JSON.parse', text);
    return realParse.apply(JSON, arguments);
  };
  window.__vxDeliverEvent = function (doc, text) { saw('__vxDeliverEvent', text); };
  for (const name of ['__vx_event', '__vx_ipc_response']) {
    window.addEventListener(name, function (e) { saw(name, e.detail); }, true);
  }
  const shell = window.__VX_SHELL__;
  if (shell && shell.event) {
    for (const ev of ['velto://update-progress', 'velto://probe']) {
      shell.event.listen(ev, function (e) { saw('listen ' + ev, JSON.stringify(e.payload)); }).catch(function () {});
    }
  }
  __e2eReport('foreign-ready', {});
  async function poll() {
    for (;;) {
      try {
        const r = await fetch('/foreign/next', {cache: 'no-store'});
        const to = await r.text();
        if (to) { location.href = to; return; }
      } catch (e) {}
      await new Promise(function (r) { setTimeout(r, 200); });
    }
  }
  poll();
})();
"""


def panel(who):
    return H.ORIGIN + "/app/logs?who=" + who


class EventsTest(H.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.driver = S.PageDriver(self.h.service)
        self.h.service.route("/app/logs", S.driver_page())
        self.h.service.route("/foreign", H.page(FOREIGN_JS), host="evilvelto.example")
        self.go_back = threading.Event()
        self.h.service.route("/foreign/next",
                             lambda _req: panel("main2").encode() if self.go_back.is_set() else b"",
                             content_type="text/plain", host="evilvelto.example")

    def calls(self, calls, who):
        return [outcome(a) for a in self.driver.run(calls, who)]

    def drain(self, who):
        """The events that page `who` has kept since it was last asked."""
        return self.driver.run([["__events", {}]], who)[0]["value"]

    def events(self, who, count, timeout=10.0):
        """The events kept by page `who`, once `count` have come (or after `timeout` s)."""
        got = []
        deadline = time.monotonic() + timeout
        while len(got) < count and time.monotonic() < deadline:
            got += self.drain(who)
            if len(got) < count:
                time.sleep(0.1)
        return got

    def emit_both(self, who, n):
        """From page `who`: one update progress event (received `n`) and one
        probe event carrying MARK; answers the two commands' outcomes."""
        return self.calls([["velto_update_begin", {"filename": "x.deb"}],
                           ["velto_update_chunk", {"data": "QQ=="}],
                           ["plugin:event|emit", {"event": PROBE, "payload": {"mark": MARK, "n": n}}]], who)

    def listen_both(self, who):
        self.assertEqual(self.calls([["__listen", {"event": PROGRESS}], ["__listen", {"event": PROBE}]], who),
                         [("ok", None), ("ok", None)], self.shell.stderr()[-2000:])

    def test_a_page_the_window_moved_on_to_gets_nothing_and_a_new_panel_document_listens_afresh(self):
        h = self.h
        self.shell = h.start_shell([panel("main")])
        self.listen_both("main")
        self.assertEqual(self.calls([["velto_open_window", {"url": panel("second"), "label": "velto-battle-1"}]],
                                    "main"), [("ok", None)])
        self.listen_both("second")

        # Both panels receive while they show their documents.
        self.assertEqual([a[0] for a in self.emit_both("second", 1)], ["ok"] * 3)
        expected = [(PROGRESS, {"received": 1, "total": 0, "percent": -1}), (PROBE, {"mark": MARK, "n": 1})]
        for who in ("main", "second"):
            got = self.events(who, 2)
            self.assertEqual(sorted((e["event"], e["payload"]) for e in got), sorted(expected), who)

        # The main window goes to a foreign page; the second panel emits again.
        self.driver.send([["__eval", {"js": "setTimeout(function () { location.href = %s; }, 50), 1"
                                              % json.dumps(FOREIGN)}]], "main")
        ready = h.service.wait_for_report("foreign-ready", timeout=20)
        self.assertEqual(self.emit_both("second", 2)[1], ("ok", 1))
        # The second panel has its events, so the foreign page would have had them by now.
        self.assertEqual(len(self.events("second", 2)), 2)
        time.sleep(1.5)
        leaks = [(r.data["how"], r.data["what"]) for r in h.service.reports("leak", after=ready.time)]
        self.assertEqual(leaks, [], "the foreign page saw the panel's events")

        # Back to the panel: its new document receives what it listens for,
        # once, and the delivery needs nothing that the page may replace.
        self.go_back.set()
        self.listen_both("main2")
        replace = ("JSON.parse = function () { window.__parsed = (window.__parsed || 0) + 1;"
                   " throw new Error('replaced'); }, 1")
        self.assertEqual(self.calls([["__eval", {"js": replace}]], "main2"), [("ok", 1)])
        self.assertEqual(self.emit_both("second", 3)[1], ("ok", 1))
        got = self.events("main2", 2)
        time.sleep(0.5)
        got += self.drain("main2")
        self.assertEqual(sorted((e["event"], e["payload"]) for e in got),
                         sorted([(PROGRESS, {"received": 1, "total": 0, "percent": -1}),
                                 (PROBE, {"mark": MARK, "n": 3})]))
        self.assertEqual(self.calls([["__eval", {"js": "window.__parsed || 0"}]], "main2"), [("ok", 0)])
        self.assertEqual(h.service.reports("leak", after=ready.time), [])
