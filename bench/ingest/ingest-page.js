// Self-update ingestion timed in the page, from the begin call to the answer
// of the last chunk, as the panel sends an installer: Base64 chunks one after
// another. On the shell a progress listener is on, as the panel has one.
(async function () {
  const P = __PARAMS__;
  const B = window.benchCalls;
  const via = B.vias[0];
  try {
    // A pool of distinct chunks (their first bytes differ), used in turn.
    const raw = new Uint8Array(P.chunkBytes);
    for (let i = 0; i < raw.length; i += 65536) crypto.getRandomValues(raw.subarray(i, i + 65536));
    const pool = [];
    for (let c = 0; c < P.pool; c++) {
      raw[0] = c & 255; raw[1] = (c >> 8) & 255;
      let s = '';
      for (let i = 0; i < raw.length; i += 0x8000) s += String.fromCharCode.apply(null, raw.subarray(i, i + 0x8000));
      pool.push(btoa(s));
    }
    let events = 0;
    if (B.shell) await B.shell.event.listen('velto://update-progress', function () { events++; });
    async function upload(mib) {
      const chunks = Math.round(mib * 1024 * 1024 / P.chunkBytes);
      const t0 = performance.now();
      await B.call(via, 'begin', {filename: 'bench.AppImage', total: chunks * P.chunkBytes});
      let got = 0;
      for (let c = 0; c < chunks; c++) got = await B.call(via, 'chunk', {data: pool[c % pool.length]});
      const ms = performance.now() - t0;
      if (got !== chunks * P.chunkBytes) throw 'received ' + got + ' of ' + chunks * P.chunkBytes;
      return ms;
    }
    await upload(P.warmMib);
    const ms = {};
    for (const mib of P.sizes) ms[mib] = await upload(mib);
    await __e2eReport('bench', {isolated: self.crossOriginIsolated === true, ms: ms, events: events,
                                 b64Bytes: pool[0].length});
  } catch (e) {
    await __e2eReport('bench', {error: String(e && e.message || e)});
  }
})();
