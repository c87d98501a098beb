'use strict';
const { describe, test, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const {
  SERVICE_DOMAIN, ORIGIN, SPEECH_ANSWERER, createPage, deferred, fakeShell, flush, plain,
} = require('./page-harness.js');

const PING = { type: 'velto.tts.ping' };
const PONG = { type: 'velto.tts.pong' };

// A rejection the page never handles would show up in the page as an
// "unhandledrejection" event; none may.
const unhandled = [];
process.on('unhandledRejection', (reason) => unhandled.push(reason));
afterEach(async () => {
  await flush();
  assert.deepEqual(unhandled.splice(0), []);
});

function installed(opts) {
  const page = createPage(opts);
  page.run(SPEECH_ANSWERER);
  return page;
}

// Each message event is a task of its own: the page's pending promise
// callbacks run before the next one arrives.
async function send(page, data, origin = ORIGIN, source = page.source('sender')) {
  page.dispatch({ data, origin, source });
  await flush();
}

function commands(page) {
  return page.invokeCalls.map((call) => call.cmd);
}

function callsOf(page, cmd) {
  return page.invokeCalls.filter((call) => call.cmd === cmd);
}

// A page whose probe has settled true.
async function speakingPage(opts) {
  const page = installed(opts);
  await send(page, PING);
  await flush();
  assert.equal(page.posted.length, 1, 'the probe should have answered true');
  page.posted.length = 0;
  return page;
}

describe('install', () => {
  test('sets its globals and adds one message listener', () => {
    const page = installed();
    assert.equal(page.window.__VELTO_DESKTOP_BRIDGE_INSTALLED__, true);
    assert.equal(page.window.__VELTO_DESKTOP__, true);
    assert.deepEqual(page.listeners.map((l) => l.type), ['message']);
  });

  test('a second run in the same document installs nothing, so a ping is answered once', async () => {
    const page = installed();
    page.run(SPEECH_ANSWERER);
    assert.equal(page.listeners.length, 1);
    await send(page, PING);
    await flush();
    assert.equal(page.posted.length, 1);
    assert.deepEqual(commands(page), ['tts_available']);
  });
});

describe('origin trust', () => {
  const cases = [
    { name: 'own origin', origin: ORIGIN, trusted: true },
    { name: 'own origin outside the domain', href: 'https://panel.other.test/app/logs', origin: 'https://panel.other.test', trusted: true },
    { name: 'own host over another scheme, outside the domain', href: 'https://panel.other.test/app/logs', origin: 'http://panel.other.test', trusted: false },
    { name: 'the domain itself', origin: `https://${SERVICE_DOMAIN}`, trusted: true },
    { name: 'subdomain over http', origin: `http://play.${SERVICE_DOMAIN}`, trusted: true },
    { name: 'deeper subdomain with a port', origin: `https://a.b.${SERVICE_DOMAIN}:8443`, trusted: true },
    { name: 'localhost, any port', origin: 'http://localhost:5173', trusted: true },
    { name: 'localhost over https', origin: 'https://localhost', trusted: true },
    { name: '127.0.0.1', origin: 'http://127.0.0.1:8080', trusted: true },
    { name: 'domain text without the full stop', origin: `https://evil${SERVICE_DOMAIN}`, trusted: false },
    { name: 'domain only contained', origin: `https://${SERVICE_DOMAIN}.evil.test`, trusted: false },
    { name: 'localhost only contained', origin: 'http://localhost.evil.test', trusted: false },
    { name: 'another loopback address', origin: 'http://127.0.0.2', trusted: false },
    { name: 'opaque origin', origin: 'null', trusted: false },
    { name: 'garbage', origin: 'not an origin', trusted: false },
    { name: 'empty origin', origin: '', trusted: false },
    { name: 'opaque own origin: "null" matches and the pong goes to "*"', href: 'data:text/html,panel', origin: 'null', trusted: true, targetOrigin: '*' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const page = installed({ href: c.href });
      await send(page, PING, c.origin);
      await flush();
      if (c.trusted) {
        assert.deepEqual(commands(page), ['tts_available']);
        assert.deepEqual(plain(page.posted), [{ to: 'sender', message: PONG, targetOrigin: c.targetOrigin ?? c.origin }]);
      } else {
        assert.deepEqual(commands(page), [], 'an untrusted message must not start the probe');
        assert.deepEqual(page.posted, []);
      }
    });
  }
});

describe('message filter', () => {
  const ignored = [
    ['the bare text "velto.tts.ping"', 'velto.tts.ping'],
    ['null data', null],
    ['absent data', undefined],
    ['zero', 0],
    ['an object without type', { text: 'hello' }],
    ['a type that is not a text', { type: 5 }],
    ['a type without the prefix', { type: 'velto.ttsping' }],
    ['the prefix in upper case', { type: 'VELTO.TTS.PING' }],
    ['the prefix not at the start', { type: 'x.velto.tts.ping' }],
    ['a pong', PONG],
    ['an unknown velto.tts type', { type: 'velto.tts.pause' }],
  ];
  for (const [name, data] of ignored) {
    test(`ignores ${name}`, async () => {
      const page = installed();
      await send(page, data);
      await flush();
      assert.deepEqual(commands(page), []);
      assert.deepEqual(page.posted, []);
      // The ignored message left the probe unstarted: a real ping still works.
      await send(page, PING);
      await flush();
      assert.equal(page.posted.length, 1);
    });
  }

  test('the answerer ignores its own pong posted back to the window', async () => {
    const page = installed();
    await send(page, PING, ORIGIN, null);
    await flush();
    assert.deepEqual(plain(page.posted), [{ to: 'window', message: PONG, targetOrigin: ORIGIN }]);
    await send(page, page.posted[0].message, ORIGIN, page.window);
    await flush();
    assert.equal(page.posted.length, 1);
    assert.deepEqual(commands(page), ['tts_available']);
  });
});

describe('speak arguments', () => {
  const speak = (fields) => ({ type: 'velto.tts.speak', ...fields });
  const args = (text, lang = 'fa-IR', rate = 1) => ({ text, lang, rate });
  const cases = [
    { name: 'plain text with defaults', data: speak({ text: 'salam' }), want: args('salam') },
    { name: 'trimmed', data: speak({ text: ' \n\tsalam\u00a0 \r\n' }), want: args('salam') },
    { name: '500 characters cut to 400', data: speak({ text: 'x'.repeat(500) }), want: args('x'.repeat(400)) },
    { name: 'cut before trim', data: speak({ text: ' '.repeat(10) + 'b'.repeat(400) }), want: args('b'.repeat(390)) },
    { name: '400 spaces then words: dropped', data: speak({ text: ' '.repeat(400) + 'words' }), want: null },
    { name: 'surrogate pair at units 400 and 401 is split', data: speak({ text: 'a'.repeat(399) + '\u{1F600}b' }), want: args('a'.repeat(399) + '\uD83D') },
    { name: 'surrogate pair at units 399 and 400 is kept', data: speak({ text: 'a'.repeat(398) + '\u{1F600}b' }), want: args('a'.repeat(398) + '\u{1F600}') },
    { name: 'empty text: dropped', data: speak({ text: '' }), want: null },
    { name: 'blank text: dropped', data: speak({ text: ' \n ' }), want: null },
    { name: 'text not a text: dropped', data: speak({ text: 42 }), want: null },
    { name: 'no text: dropped', data: speak({}), want: null },
    { name: 'lang kept', data: speak({ text: 'hi', lang: 'en-US' }), want: args('hi', 'en-US') },
    { name: 'empty lang kept', data: speak({ text: 'hi', lang: '' }), want: args('hi', '') },
    { name: 'lang a number', data: speak({ text: 'hi', lang: 7 }), want: args('hi') },
    { name: 'lang null', data: speak({ text: 'hi', lang: null }), want: args('hi') },
    { name: 'rate 2 kept', data: speak({ text: 'hi', rate: 2 }), want: args('hi', 'fa-IR', 2) },
    { name: 'rate 0.5 kept', data: speak({ text: 'hi', rate: 0.5 }), want: args('hi', 'fa-IR', 0.5) },
    { name: 'smallest positive rate kept', data: speak({ text: 'hi', rate: Number.MIN_VALUE }), want: args('hi', 'fa-IR', Number.MIN_VALUE) },
    { name: 'rate 0', data: speak({ text: 'hi', rate: 0 }), want: args('hi') },
    { name: 'rate -1', data: speak({ text: 'hi', rate: -1 }), want: args('hi') },
    { name: 'rate 2.5', data: speak({ text: 'hi', rate: 2.5 }), want: args('hi') },
    { name: 'rate just above 2', data: speak({ text: 'hi', rate: 2.000001 }), want: args('hi') },
    { name: 'rate NaN', data: speak({ text: 'hi', rate: NaN }), want: args('hi') },
    { name: 'rate Infinity', data: speak({ text: 'hi', rate: Infinity }), want: args('hi') },
    { name: 'rate a numeric text', data: speak({ text: 'hi', rate: '1.5' }), want: args('hi') },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const page = await speakingPage();
      await send(page, c.data);
      await flush();
      const spoken = callsOf(page, 'tts_speak');
      if (c.want === null) {
        assert.deepEqual(spoken, []);
      } else {
        assert.equal(spoken.length, 1);
        assert.deepEqual(Object.keys(spoken[0].args), ['text', 'lang', 'rate']);
        assert.deepEqual({ ...spoken[0].args }, c.want);
      }
      assert.deepEqual(page.posted, [], 'a speak message gets no answer');
    });
  }
});

describe('probe', () => {
  test('asks tts_available once per document and then uses its answer', async () => {
    const page = installed();
    await send(page, PING);
    await flush();
    await send(page, PING);
    await send(page, { type: 'velto.tts.speak', text: 'one' });
    await send(page, { type: 'velto.tts.stop' });
    await flush();
    assert.deepEqual(commands(page), ['tts_available', 'tts_speak', 'tts_stop']);
    assert.deepEqual(callsOf(page, 'tts_available').map((c) => ({ ...c.args })), [{}]);
    assert.deepEqual({ ...callsOf(page, 'tts_stop')[0].args }, {});
    assert.equal(page.posted.length, 2);
  });

  test('two pings before the probe settles: only the first is answered', async () => {
    const answer = deferred();
    const page = installed({ respond: () => answer.promise });
    await send(page, PING);
    await send(page, PING);
    await flush();
    assert.deepEqual(page.posted, []);
    answer.resolve(true);
    await flush();
    assert.equal(page.posted.length, 1);
    assert.deepEqual(commands(page), ['tts_available']);
  });

  test('a speak while the probe is pending is dropped; the one that started it speaks', async () => {
    const answer = deferred();
    const page = installed({ respond: (cmd) => (cmd === 'tts_available' ? answer.promise : Promise.resolve(null)) });
    await send(page, { type: 'velto.tts.speak', text: 'first' });
    await send(page, { type: 'velto.tts.speak', text: 'second' });
    await flush();
    answer.resolve(true);
    await flush();
    assert.deepEqual(callsOf(page, 'tts_speak').map((c) => c.args.text), ['first']);
  });

  test('a stop while the probe is pending does nothing, even once it settles true', async () => {
    const answer = deferred();
    const page = installed({ respond: (cmd) => (cmd === 'tts_available' ? answer.promise : Promise.resolve(null)) });
    await send(page, PING);
    await send(page, { type: 'velto.tts.stop' });
    answer.resolve(true);
    await flush();
    assert.deepEqual(commands(page), ['tts_available']);
  });

  test('a stop before any ping or speak does nothing, even when speech is available', async () => {
    const page = installed();
    await send(page, { type: 'velto.tts.stop' });
    await flush();
    assert.deepEqual(commands(page), []);
  });

  const settlesFalse = [
    ['resolves false', () => Promise.resolve(false)],
    ['resolves the empty text', () => Promise.resolve('')],
    ['resolves null', () => Promise.resolve(null)],
    ['rejects (the capability refuses the window)', () => Promise.reject('Command tts_available not allowed by ACL')],
    ['answers a value that is not a promise', () => true],
    ['answers a thenable whose then throws', () => ({ then() { throw new Error('broken'); } })],
    ['throws', () => { throw new Error('bridge gone'); }],
  ];
  for (const [name, respond] of settlesFalse) {
    test(`when tts_available ${name}: no pong, speaks dropped, stops do nothing, never asked again`, async () => {
      const page = installed({ respond });
      await send(page, PING);
      await send(page, { type: 'velto.tts.speak', text: 'hi' });
      await flush();
      await send(page, PING);
      await send(page, { type: 'velto.tts.speak', text: 'hi' });
      await send(page, { type: 'velto.tts.stop' });
      await flush();
      assert.deepEqual(page.posted, []);
      assert.deepEqual(commands(page), ['tts_available']);
    });
  }

  const missing = [
    ['no framework global', 'none'],
    ['a global without the command namespace', {}],
    ['a namespace without invoke', { core: {} }],
    ['an invoke that is not a function', { core: { invoke: 'invoke' } }],
    ['a global whose look-up throws', { get core() { throw new Error('gone'); } }],
  ];
  for (const [name, shell] of missing) {
    test(`${name}: nothing thrown, nothing posted`, async () => {
      const page = installed({ shell });
      await send(page, PING);
      await send(page, { type: 'velto.tts.speak', text: 'hi' });
      await send(page, { type: 'velto.tts.stop' });
      await flush();
      await send(page, PING);
      await flush();
      assert.deepEqual(page.posted, []);
    });
  }

  test('the framework global is looked up at each call', async () => {
    const page = installed({ shell: 'none' });
    const first = [];
    page.window.__VX_SHELL__ = fakeShell(() => Promise.resolve(true), first);
    await send(page, PING);
    await flush();
    assert.deepEqual(first.map((c) => c.cmd), ['tts_available']);
    assert.equal(page.posted.length, 1);

    const second = [];
    page.window.__VX_SHELL__ = fakeShell(() => Promise.resolve(null), second);
    await send(page, { type: 'velto.tts.speak', text: 'hi' });
    await send(page, { type: 'velto.tts.stop' });
    await flush();
    assert.deepEqual(second.map((c) => c.cmd), ['tts_speak', 'tts_stop']);
  });

  test('a rejected tts_speak or tts_stop is ignored and reaches nothing', async () => {
    const page = await speakingPage({
      respond: (cmd) => (cmd === 'tts_available' ? Promise.resolve(true) : Promise.reject('speech-dispatcher is not running')),
    });
    await send(page, { type: 'velto.tts.speak', text: 'hi' });
    await send(page, { type: 'velto.tts.stop' });
    await flush();
    assert.deepEqual(commands(page), ['tts_available', 'tts_speak', 'tts_stop']);
    assert.deepEqual(page.posted, []);
  });
});

describe('pong', () => {
  test('goes to the page window when the event has no source', async () => {
    const page = installed();
    await send(page, PING, `http://localhost:3000`, null);
    await flush();
    assert.deepEqual(plain(page.posted), [{ to: 'window', message: PONG, targetOrigin: 'http://localhost:3000' }]);
  });

  test('a sender whose postMessage throws is ignored', async () => {
    const page = installed();
    const broken = { postMessage() { throw new Error('detached'); } };
    await send(page, PING, ORIGIN, broken);
    await flush();
    await send(page, PING);
    await flush();
    assert.deepEqual(plain(page.posted), [{ to: 'sender', message: PONG, targetOrigin: ORIGIN }]);
  });
});
