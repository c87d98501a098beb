'use strict';
// The two halves as the shell injects them: joined with nothing between,
// after the start-up lines, in one document.
const fs = require('node:fs');
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const {
  ORIGIN, PANEL_URL, SPEECH_ANSWERER, SCOPE_GUARD, bridgePath, readScript, createPage, flush, plain,
} = require('./page-harness.js');

const JOINED = readScript(SPEECH_ANSWERER) + readScript(SCOPE_GUARD);
const START_LINES = `window.__VX_PANEL_URL=${JSON.stringify(PANEL_URL)};\nwindow.__VX_BOOT_LANG="";\n`;

describe('desktop bridge script', () => {
  test('the joined halves run together after the start-up lines', async () => {
    const page = createPage({ href: `${ORIGIN}/` });
    page.runText(START_LINES + JOINED, 'desktop-bridge.js');
    assert.deepEqual(page.replaced, [PANEL_URL]);
    for (const name of ['__VELTO_DESKTOP_BRIDGE_INSTALLED__', '__VELTO_DESKTOP__', '__VX_SCOPE_GUARD__']) {
      assert.equal(page.window[name], true, name);
    }
    assert.equal(page.window.__VX_BOOT_LANG, '');

    page.dispatch({ data: { type: 'velto.tts.ping' }, origin: ORIGIN, source: null });
    await flush();
    assert.deepEqual(plain(page.posted), [{ to: 'window', message: { type: 'velto.tts.pong' }, targetOrigin: ORIGIN }]);
  });

  test('the guard runs even where the answerer was already installed', () => {
    const page = createPage({ href: `${ORIGIN}/home`, panelUrl: PANEL_URL });
    page.window.__VELTO_DESKTOP_BRIDGE_INSTALLED__ = true;
    page.runText(JOINED, 'desktop-bridge.js');
    assert.deepEqual(page.listeners, []);
    assert.deepEqual(page.replaced, [PANEL_URL]);
  });

  const embedded = bridgePath('desktop-bridge.js');
  test('the file the shell embeds is the two halves unchanged', { skip: !fs.existsSync(embedded) && 'not generated in this tree' }, () => {
    assert.equal(fs.readFileSync(embedded, 'utf8'), JOINED);
  });
});
