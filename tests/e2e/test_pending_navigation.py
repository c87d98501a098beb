"""A page keeps running while a navigation the shell started is pending: its
calls over the fallback channel are judged by its own address, never by the
address the window is heading to."""

import json
import time

import harness as H
import signin_support as S

FOREIGN = "https://evilvelto.example/foreign"

# Asks the fallback relay directly, every 100 ms, and reports each answer.
FOREIGN_JS = r"""
let n = 0;
function ask() {
  const id = 'nav-' + (++n);
  document.addEventListener('__vx_ipc_response', function on(ev) {
    let m;
    try { m = JSON.parse(ev.detail); } catch (e) { return; }
    if (m.id !== id) return;
    document.removeEventListener('__vx_ipc_response', on, true);
    __e2eReport('answer', {ok: !!m.ok, error: m.ok ? null : String(m.error)});
  }, true);
  document.dispatchEvent(new CustomEvent('__vx_ipc_request', {detail: JSON.stringify(
    {id: id, cmd: 'tts_available', kind: 'json', body: '{}'})}));
}
__e2eReport('foreign-ready', {});
setInterval(ask, 100);
"""

REFUSED = "Command tts_available not allowed by ACL"


class PendingNavigationTest(H.E2ETestCase):
    def test_the_old_document_is_judged_while_the_start_address_loads(self):
        h = self.h
        h.start_keyring()
        panel_loads = []

        def panel(req):
            panel_loads.append(req.time)
            if len(panel_loads) == 1:
                return H.page("location.href = %s;" % json.dumps(FOREIGN))
            time.sleep(4)  # the shell's navigation stays pending meanwhile
            return H.page("__e2eReport('panel-again', {});")

        h.service.route("/app/logs", panel)
        h.service.route("/foreign", H.page(FOREIGN_JS), host="evilvelto.example")
        shell = h.start_shell()
        h.service.wait_for_report("foreign-ready", timeout=30)
        before = h.service.wait_for_report("answer", timeout=10)
        self.assertEqual(before.data, {"ok": False, "error": REFUSED})

        # A sign-out elsewhere: the watcher clears the window and sends it to the start address.
        S.write_marker(S.signin_dir(h), S.now_ms() + 60_000)
        pending = h.service.wait_for_request("/app/logs", count=2, timeout=10)
        time.sleep(2)
        during = h.service.reports("answer", after=pending.time)
        self.assertTrue(during, "the foreign page stops calling while the load is pending\n" + shell.stderr()[-2000:])
        for rep in during:
            self.assertEqual(rep.data, {"ok": False, "error": REFUSED})
        h.service.wait_for_report("panel-again", timeout=15)
