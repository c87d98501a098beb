'use strict';
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const {
  SERVICE_DOMAIN, ORIGIN, PANEL_URL, CLOCK_START, SCOPE_GUARD, MemoryStorage, createPage,
} = require('./page-harness.js');

const BOUNCE_KEY = 'velto.scope.bounce';

function guarded(opts) {
  const page = createPage({ panelUrl: PANEL_URL, ...opts });
  page.run(SCOPE_GUARD);
  return page;
}

// The decision function alone, from a document where the guard had nothing to do.
function scopeTarget(start, here, referrer) {
  const page = createPage({ href: `${ORIGIN}/app/logs` });
  page.run(SCOPE_GUARD);
  return page.window.__vxScopeTarget(start, here, referrer);
}

describe('scopeTarget', () => {
  const at = (path) => `${ORIGIN}${path}`;
  const cases = [
    // Launcher entry pages.
    { name: 'root', here: at('/'), want: PANEL_URL },
    { name: 'origin without a path', here: ORIGIN, want: PANEL_URL },
    { name: '/index.html', here: at('/index.html'), want: PANEL_URL },
    { name: '/index.htm', here: at('/index.htm'), want: PANEL_URL },
    { name: '/home', here: at('/home'), want: PANEL_URL },
    { name: 'root with a query of other keys', here: at('/?tab=2#top'), want: PANEL_URL },
    { name: 'root on the explicit default port', here: `https://app.${SERVICE_DOMAIN}:443/`, want: PANEL_URL },
    { name: '/Home is not an entry page', here: at('/Home'), want: '' },
    { name: '/INDEX.html is not an entry page', here: at('/INDEX.html'), want: '' },
    { name: '/home/ is not an entry page', here: at('/home/'), want: '' },
    // Sign-in and hand-off pages are never moved.
    { name: 'next', here: at('/?next=/app/logs'), want: '' },
    { name: 'auth', here: at('/?auth=1'), want: '' },
    { name: 'a keep key without a value', here: at('/home?login'), want: '' },
    { name: 'a keep key among others', here: at('/index.html?a=1&velto_sso=x'), want: '' },
    ...['redirect', 'share', 'signin', 'ticket'].map((key) => ({ name: key, here: at(`/?${key}=`), want: '' })),
    { name: 'the hand-off address opened from the launcher', here: at('/api/sso/session?ticket=T0k&next=%2Fapp%2Flogs'), referrer: at('/'), want: '' },
    { name: 'a keep key only in the fragment does not count', here: at('/#auth=1'), want: PANEL_URL },
    // The own panel.
    { name: 'the own panel', here: at('/app/logs'), referrer: at('/'), want: '' },
    { name: 'the own panel with a slash', here: at('/app/logs/'), referrer: at('/'), want: '' },
    { name: 'a page under the own panel', here: at('/app/logs/reports?x=1'), referrer: at('/'), want: '' },
    { name: '/app/logsx without a referrer', here: at('/app/logsx'), want: '' },
    { name: '/app/logsx opened from the launcher', here: at('/app/logsx'), referrer: at('/'), want: PANEL_URL },
    // Pages a launcher entry page opened.
    { name: '/app/other opened from /', here: at('/app/other'), referrer: at('/'), want: PANEL_URL },
    { name: '/app/other opened from /home?x=1', here: at('/app/other'), referrer: at('/home?x=1'), want: PANEL_URL },
    { name: '/app/other opened from /app/logs', here: at('/app/other'), referrer: at('/app/logs'), want: '' },
    { name: '/app/other opened from another origin\'s root', here: at('/app/other'), referrer: `https://play.${SERVICE_DOMAIN}/`, want: '' },
    { name: '/app/other with a referrer that does not parse', here: at('/app/other'), referrer: 'not a url', want: '' },
    // Other origins.
    { name: 'another host', here: `https://play.${SERVICE_DOMAIN}/`, want: '' },
    { name: 'the same host over http', here: `http://app.${SERVICE_DOMAIN}/`, want: '' },
    { name: 'the same host on another port', here: `https://app.${SERVICE_DOMAIN}:8443/`, want: '' },
    // Panels that are never moved.
    { name: 'the browser panel', start: at('/app/browser'), here: at('/'), want: '' },
    { name: 'a page of the browser panel', start: at('/app/browser/tabs'), here: at('/'), want: '' },
    { name: 'a panel address without /app/', start: at('/logs'), here: at('/'), want: '' },
    { name: 'a panel address of /app/ alone', start: at('/app/'), here: at('/'), want: '' },
    { name: 'a panel address under /apps/', start: at('/apps/logs'), here: at('/'), want: '' },
    // Panel address forms.
    { name: 'the own panel is the first segment after /app/', start: at('/app/logs/today'), here: at('/app/logs/other'), referrer: at('/'), want: '' },
    { name: 'the answer is the written-back form', start: `HTTPS://APP.${SERVICE_DOMAIN}:443/app/logs?q=a b`, here: at('/'), want: `${ORIGIN}/app/logs?q=a%20b` },
    // Unparsable addresses.
    { name: 'start does not parse', start: 'not a url', here: at('/'), want: '' },
    { name: 'start is empty', start: '', here: at('/'), want: '' },
    { name: 'here does not parse', here: '/', want: '' },
  ];
  for (const c of cases) {
    test(c.name, () => {
      assert.equal(scopeTarget(c.start ?? PANEL_URL, c.here, c.referrer ?? ''), c.want);
    });
  }

  test('answers without navigating or writing storage', () => {
    const storage = new MemoryStorage();
    const page = createPage({ href: `${ORIGIN}/app/logs`, storage });
    page.run(SCOPE_GUARD);
    assert.equal(page.window.__vxScopeTarget(PANEL_URL, `${ORIGIN}/home`, ''), PANEL_URL);
    assert.deepEqual(page.replaced, []);
    assert.deepEqual(storage.writes, []);
  });

  test('garbage arguments from the page answer the empty text', () => {
    const page = createPage({ href: `${ORIGIN}/app/logs` });
    page.run(SCOPE_GUARD);
    const hostile = { toString() { throw new Error('no'); } };
    assert.equal(page.window.__vxScopeTarget(hostile, hostile, hostile), '');
    assert.equal(page.window.__vxScopeTarget(), '');
  });
});

describe('run', () => {
  test('a landing on the launcher is replaced by the panel address and counted', () => {
    const storage = new MemoryStorage();
    const page = guarded({ href: `${ORIGIN}/`, storage });
    assert.deepEqual(page.replaced, [PANEL_URL]);
    assert.deepEqual(storage.writes, [[BOUNCE_KEY, `{"n":1,"t":${CLOCK_START}}`]]);
    assert.equal(page.window.__VX_SCOPE_GUARD__, true);
  });

  test('a page it leaves alone is neither replaced nor counted', () => {
    const storage = new MemoryStorage();
    const page = guarded({ href: `${ORIGIN}/app/logs/reports`, referrer: `${ORIGIN}/`, storage });
    assert.deepEqual(page.replaced, []);
    assert.deepEqual(storage.writes, []);
  });

  test('the referrer decides for a page the launcher opened', () => {
    const page = guarded({ href: `${ORIGIN}/app/other`, referrer: `${ORIGIN}/index.html` });
    assert.deepEqual(page.replaced, [PANEL_URL]);
  });

  test('a referrer that throws when read is skipped', () => {
    assert.deepEqual(guarded({ href: `${ORIGIN}/app/other`, referrerThrows: true }).replaced, []);
    assert.deepEqual(guarded({ href: `${ORIGIN}/`, referrerThrows: true }).replaced, [PANEL_URL]);
  });

  const idle = [
    ['not the top frame', { notTop: true }],
    ['no panel address', { panelUrl: undefined }],
    ['a panel address that is a number', { panelUrl: 42 }],
    ['a panel address that is a URL object, not a text', { panelUrl: new URL(PANEL_URL) }],
    ['an empty panel address', { panelUrl: '' }],
  ];
  for (const [name, opts] of idle) {
    test(`${name}: does nothing, but exposes the decision function`, () => {
      const storage = new MemoryStorage();
      const page = guarded({ href: `${ORIGIN}/`, storage, ...opts });
      assert.deepEqual(page.replaced, []);
      assert.deepEqual(storage.writes, []);
      assert.equal(page.window.__VX_SCOPE_GUARD__, true);
      assert.equal(typeof page.window.__vxScopeTarget, 'function');
    });
  }

  test('a second run in the same document does nothing', () => {
    const storage = new MemoryStorage();
    const page = guarded({ href: `${ORIGIN}/`, storage });
    page.run(SCOPE_GUARD);
    assert.deepEqual(page.replaced, [PANEL_URL]);
    assert.equal(storage.writes.length, 1);
  });

  test('a navigation that throws stays inside the guard', () => {
    assert.doesNotThrow(() => guarded({ href: `${ORIGIN}/`, replaceThrows: true }));
    assert.doesNotThrow(() => guarded({ href: `${ORIGIN}/`, storage: null, replaceThrows: true }));
  });
});

describe('bounce count in session storage', () => {
  // One landing on the launcher in a fresh document of the same window.
  function land(storage, now, here = `${ORIGIN}/`) {
    return guarded({ href: here, storage, clock: { now } }).replaced;
  }

  test('four landings in a row: three bounces, then the window stays', () => {
    const storage = new MemoryStorage();
    const landings = [0, 1000, 2000, 3000].map((dt) => land(storage, CLOCK_START + dt));
    assert.deepEqual(landings, [[PANEL_URL], [PANEL_URL], [PANEL_URL], []]);
    assert.deepEqual(storage.writes.map(([, v]) => v), [
      `{"n":1,"t":${CLOCK_START}}`,
      `{"n":2,"t":${CLOCK_START + 1000}}`,
      `{"n":3,"t":${CLOCK_START + 2000}}`,
    ]);
  });

  const records = [
    { name: 'a chain within 15,000 ms goes on', item: { n: 2, t: CLOCK_START - 14999 }, bounce: true, n: 3 },
    { name: 'a record 15,000 ms old starts a new chain', item: { n: 3, t: CLOCK_START - 15000 }, bounce: true, n: 1 },
    { name: 'a full chain within 15,000 ms stays', item: { n: 3, t: CLOCK_START - 14999 }, bounce: false },
    { name: 'a record in the future counts as recent', item: { n: 3, t: CLOCK_START + 60000 }, bounce: false },
    { name: 'a fractional count is cut', item: { n: 2.9, t: CLOCK_START }, bounce: true, n: 3 },
    { name: 'a count above the limit stays', item: { n: 7, t: CLOCK_START }, bounce: false },
    { name: 'a count that is a text is no count', item: { n: '3', t: CLOCK_START }, bounce: true, n: 1 },
    { name: 'a record without a time is no count', item: { n: 3 }, bounce: true, n: 1 },
    { name: 'a time that is a text is no count', item: { n: 3, t: String(CLOCK_START) }, bounce: true, n: 1 },
    { name: 'JSON that is not an object is no count', raw: '3', bounce: true, n: 1 },
    { name: 'JSON null is no count', raw: 'null', bounce: true, n: 1 },
    { name: 'an empty item is no count', raw: '', bounce: true, n: 1 },
  ];
  for (const r of records) {
    test(r.name, () => {
      const storage = new MemoryStorage({ [BOUNCE_KEY]: r.raw ?? JSON.stringify(r.item) });
      const replaced = land(storage, CLOCK_START);
      if (r.bounce) {
        assert.deepEqual(replaced, [PANEL_URL]);
        assert.deepEqual(storage.writes, [[BOUNCE_KEY, `{"n":${r.n},"t":${CLOCK_START}}`]]);
      } else {
        assert.deepEqual(replaced, []);
        assert.deepEqual(storage.writes, [], 'a refused bounce writes nothing');
      }
    });
  }

  test('a record that is not JSON sends the guard to the address-carried count', () => {
    const storage = new MemoryStorage({ [BOUNCE_KEY]: '{n:1' });
    assert.deepEqual(land(storage, CLOCK_START), [`${PANEL_URL}&vxb=1`]);
    assert.deepEqual(storage.writes, []);
  });
});

describe('address-carried count when session storage fails', () => {
  const failing = [
    ['refused', 'refused'],
    ['unavailable', null],
    ['refusing the write', Object.assign(new MemoryStorage(), { setItem() { throw new Error('QuotaExceededError'); } })],
  ];
  for (const [name, storage] of failing) {
    test(`storage ${name}: the first bounce carries vxb=1`, () => {
      assert.deepEqual(guarded({ href: `${ORIGIN}/`, storage }).replaced, [`${PANEL_URL}&vxb=1`]);
    });
  }

  const at = (path) => `${ORIGIN}${path}`;
  const cases = [
    { name: 'a landing carrying vxb=1 goes on with vxb=2', here: at('/?vxb=1'), want: `${PANEL_URL}&vxb=2` },
    { name: 'a landing carrying vxb=2 stays', here: at('/?vxb=2'), want: null },
    { name: 'a landing carrying vxb=9 stays', here: at('/?a=1&vxb=9'), want: null },
    { name: 'the count is read from the fragment too', here: at('/#&vxb=1'), want: `${PANEL_URL}&vxb=2` },
    { name: 'the first vxb= with digits counts', here: at('/?vxb=&vxb=x&vxb=2'), want: null },
    { name: 'vxb= must follow ? or &', here: at('/?avxb=5'), want: `${PANEL_URL}&vxb=1` },
    { name: 'vxb= must be followed by digits', here: at('/?vxb=-3'), want: `${PANEL_URL}&vxb=1` },
    { name: 'leading zeros are digits', here: at('/?vxb=01'), want: `${PANEL_URL}&vxb=2` },
    { name: 'the count comes from a page the launcher opened', here: at('/app/other?vxb=1'), referrer: at('/'), want: `${PANEL_URL}&vxb=2` },
    // The panel address's own query is rewritten in form encoding.
    { name: 'the first vxb of the panel address is set, the rest removed', start: at('/app/logs?vxb=7&a=b%20c&vxb=8'), here: at('/'), want: at('/app/logs?vxb=1&a=b+c') },
    { name: 'a panel address without a query gets one', start: at('/app/logs'), here: at('/'), want: at('/app/logs?vxb=1') },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const page = guarded({ href: c.here, referrer: c.referrer, panelUrl: c.start ?? PANEL_URL, storage: 'refused' });
      assert.deepEqual(page.replaced, c.want === null ? [] : [c.want]);
    });
  }
});
