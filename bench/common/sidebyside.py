"""What the page-driven benchmarks share: running inside the end-to-end
namespace, starting the shell and the bare program pinned to the same CPUs
on a fresh desktop each, serving one page script to both, and the table of
per-pair ratios."""

import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "..", "tests", "e2e")
CALLS_JS = os.path.join(HERE, "calls.js")

# A sub-millisecond performance.now() needs a cross-origin isolated page.
ISOLATED = {"Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp"}
# The shell sets both rendering switches itself when they are unset; the bare
# program gets the same ones so that both render the same way.
RENDER = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}


def enter_netns(script):
    """Re-runs `script` inside tests/e2e/run-in-netns unless already there;
    returns the harness module."""
    if os.environ.get("VELTO_E2E_NETNS") != "1":
        runner = os.path.join(E2E, "run-in-netns")
        os.execv(runner, [runner, sys.executable, os.path.abspath(script), *sys.argv[1:]])
    sys.path.insert(0, E2E)
    import harness
    return harness


def default_cpus():
    """The last four CPUs this process may use (all of them when fewer)."""
    cpus = sorted(os.sched_getaffinity(0))
    return ",".join(str(c) for c in cpus[-4:])


def add_common_args(p, pairs=7):
    p.add_argument("--pairs", type=int, default=pairs, help=f"alternating process pairs (default {pairs})")
    p.add_argument("--cpus", default=default_cpus(), help="CPU list both programs are pinned to (taskset -c)")


def page_script(driver_js, params_json):
    with open(CALLS_JS) as f:
        calls = f.read()
    with open(driver_js) as f:
        driver = f.read()
    return calls + "\n" + driver.replace("__PARAMS__", params_json)


def run_page(H, program, binary, cpus, script, out_dir, tag, timeout=600, env=None):
    """Serves `script` as the panel page, starts `program` ("shell" or "bare")
    pinned to `cpus` on a fresh desktop and returns the data of the page's
    "bench" report."""
    h = H.Harness(tag, out_dir=out_dir)
    try:
        h.service.route("/app/logs", H.page(script), headers=ISOLATED)
        run_env = dict(env or {})
        args = ["-c", cpus, os.path.abspath(binary)]
        if program == "bare":
            run_env.update(RENDER)
            args.append(H.PANEL_URL)
        shell = h.start_shell(args, binary="/usr/bin/taskset", env=run_env, tag=tag)
        try:
            rep = h.service.wait_for_report("bench", timeout=timeout)
        except H.HarnessError as e:
            raise SystemExit(f"{program}: {e}\n{shell.stderr()[-2000:]}")
        data = rep.data
        if isinstance(data, dict) and data.get("error"):
            raise SystemExit(f"{program}: the page failed: {data['error']}\n{shell.stderr()[-2000:]}")
        if not data.get("isolated"):
            raise SystemExit(f"{program}: the page is not cross-origin isolated")
        return data
    finally:
        h.close()


def pairs(n, run_one):
    """Runs `run_one(program, pair_index)` for n alternating pairs (bare
    first, then shell first...) and returns [(shell_result, bare_result)]."""
    out = []
    for i in range(n):
        order = ("bare", "shell") if i % 2 == 0 else ("shell", "bare")
        got = {}
        for program in order:
            got[program] = run_one(program, i)
            print(f"  pair {i + 1}/{n}: {program} done", file=sys.stderr, flush=True)
        out.append((got["shell"], got["bare"]))
    return out


def ratio_row(name, shell_values, bare_values, unit_fmt="{:.3f}", rates=False):
    """A table row: the medians of both sides and the median, min and max of
    the per-pair ratios of the shell's time to the bare program's (above 1,
    the shell is slower). With rates=True the values are rates, and the
    ratio is bare / shell, still a ratio of times."""
    ratios = [(b / s if rates else s / b) for s, b in zip(shell_values, bare_values) if s > 0 and b > 0]
    return (name, unit_fmt.format(statistics.median(shell_values)), unit_fmt.format(statistics.median(bare_values)),
            f"{statistics.median(ratios):.2f}", f"{min(ratios):.2f}", f"{max(ratios):.2f}")


def print_table(title, unit, rows, note=None):
    head = ("figure", f"shell {unit}", f"bare {unit}", "ratio", "min", "max")
    width = max(len(head[0]), *(len(r[0]) for r in rows))
    line = f"{head[0]:<{width}} {head[1]:>12} {head[2]:>12} {head[3]:>6} {head[4]:>6} {head[5]:>6}"
    print(title)
    print(line)
    print("-" * len(line))
    for r in rows:
        print(f"{r[0]:<{width}} {r[1]:>12} {r[2]:>12} {r[3]:>6} {r[4]:>6} {r[5]:>6}")
    print("(shell, bare: medians over the pairs; ratio: median, min and max of the per-pair ratios)")
    if note:
        print(note)
    print()

