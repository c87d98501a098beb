// Page calls timed in the page (cross-origin isolated: 20 us timer steps):
// one call in flight for each argument and answer size, then calls per
// second with 1, 16, 256 and 10,000 calls in flight. Runs on the shell and on
// the bare program alike (benchCalls picks the way).
(async function () {
  const P = __PARAMS__;
  const B = window.benchCalls;
  try {
    const out = {program: B.program, isolated: self.crossOriginIsolated === true, figures: {}, rates: {}};
    function median(v) { const s = v.slice().sort(function (a, b) { return a - b; }); return s[s.length >> 1]; }
    async function timed(via, op, args, n, warm, check) {
      const first = await B.call(via, op, args);
      if (!check(first)) throw via + ' ' + op + ': unexpected answer ' + String(first).slice(0, 80);
      for (let i = 0; i < warm; i++) await B.call(via, op, args);
      const t = new Array(n);
      for (let i = 0; i < n; i++) {
        const t0 = performance.now();
        await B.call(via, op, args);
        t[i] = performance.now() - t0;
      }
      return median(t);
    }
    for (const size of P.sizes) {
      const text = benchText(size.bytes);
      const n = size.calls, warm = Math.max(2, n >> 3);
      for (const via of B.vias) {
        // No payload at all for the smallest size: the call as pages make it.
        const args = size.bytes ? {data: text} : undefined;
        out.figures[via + ' arg ' + size.name] = await timed(via, 'null', args, n, warm, function (v) { return v === null; });
        out.figures[via + ' echo ' + size.name] = await timed(via, 'echo', {path: text}, n, warm,
                                                            function (v) { return v === text; });
      }
    }
    // Calls per second with k in flight: k workers each making its next call
    // when its last one answers, until P.totals[k] calls are made; the burst
    // starts all of its calls at once.
    for (const via of B.vias) {
      for (const k of P.inflight) {
        const total = Math.max(k, P.totals[k]);
        const rounds = [];
        for (let r = 0; r < P.rounds; r++) {
          let started = 0;
          const t0 = performance.now();
          if (k >= total) {
            const all = [];
            for (let i = 0; i < total; i++) all.push(B.call(via, 'null'));
            await Promise.all(all);
          } else {
            const worker = async function () { while (started < total) { started++; await B.call(via, 'null'); } };
            const ws = [];
            for (let w = 0; w < k; w++) ws.push(worker());
            await Promise.all(ws);
          }
          rounds.push(performance.now() - t0);
        }
        out.rates[via + ' ' + k] = {ms: median(rounds), calls: total};
      }
    }
    await __e2eReport('bench', out);
  } catch (e) {
    await __e2eReport('bench', {error: String(e && e.message || e)});
  }
})();
