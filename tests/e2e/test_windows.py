import time, json
import harness as H
import update_support as S

class Explore(H.E2ETestCase):
    def test_explore(self):
        drv = S.PageDriver(self.h.service)
        self.h.service.route("/app/logs", S.driver_page())
        wm = S.WmRequests(self.h)
        shell = self.h.start_shell()
        wid = shell.wait_for_window(30)
        d = self.h.display
        print("start", d.window_geometry(wid), d.window_state(wid), d.window_props(wid).get("_MOTIF_WM_HINTS"))
        for args in [{"op": "size", "width": 100, "height": 100}, {"op": "size", "width": 10000, "height": 10000},
                     {"op": "size"}, {"op": "frameless"}, {"op": "framed"}, {"op": "maximize"}, {"op": "fullscreen"}, {"op":"size","width":640,"height":480}, {"op": "front"}]:
            m = wm.mark()
            a = drv.run([["velto_window_ctl", args]])
            time.sleep(1)
            print(args, a, d.window_geometry(wid), d.window_state(wid), d.window_props(wid).get("_MOTIF_WM_HINTS"), wm.state_changes(wid, m, timeout=0.5), flush=True)
        print(d._x("xdotool", "getwindowfocus", check=False).stdout, wid)
        print(shell.stderr()[-2000:])
