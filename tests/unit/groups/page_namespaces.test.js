// The page API's namespaces against a recording invoke: each wrapper sends
// its group command with the arguments the group reads, and reads the answer.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SCRIPT = fs.readFileSync(path.join(__dirname, '../../../framework/ipc/page-namespaces.js'), 'utf8');
const NAMES = ['app', 'dpi', 'image', 'menu', 'mocks', 'path', 'tray', 'webview', 'webviewWindow', 'window'];

// A page with the page API's global object, its namespaces still open; `answer`
// gives the value (or a thrown error) for each command.
function page(answer) {
  const calls = [];
  const listens = [];
  const shell = {
    core: Object.freeze({
      invoke(cmd, args) {
        calls.push([cmd, JSON.parse(JSON.stringify(args))]);
        return new Promise((resolve) => resolve(answer ? answer(cmd, args) : null));
      },
    }),
    event: Object.freeze({ listen(event, handler) { listens.push([event, handler]); return Promise.resolve(() => {}); } }),
  };
  for (const n of NAMES) shell[n] = {};
  const context = { console };
  context.window = context;
  context.__VX_SHELL__ = Object.freeze(shell);
  vm.createContext(context);
  vm.runInContext(SCRIPT, context);
  return { shell, calls, listens };
}

test('every namespace is filled and then closed', () => {
  const { shell } = page();
  for (const n of NAMES) {
    assert.ok(Object.keys(shell[n]).length > 0, n);
    assert.ok(Object.isFrozen(shell[n]), n);
  }
});

test('a namespace the page API closed is left alone', () => {
  const context = { console };
  context.window = context;
  const closed = Object.freeze({});
  context.__VX_SHELL__ = { core: { invoke: () => Promise.resolve(null) }, event: { listen() {} }, app: closed, path: {} };
  vm.createContext(context);
  vm.runInContext(SCRIPT, context);
  assert.equal(Object.keys(closed).length, 0);
  assert.equal(typeof context.__VX_SHELL__.path.join, 'function');
});

test('wrappers send their command and arguments', async () => {
  const { shell, calls } = page();
  const w = shell.window;
  const cases = [
    [() => w.getCurrent().title(), 'plugin:window|title', {}],
    [() => new w.Window('second').isMaximized(), 'plugin:window|is_maximized', { label: 'second' }],
    [() => w.getCurrent().toggleMaximize(), 'plugin:window|internal_toggle_maximize', {}],
    [() => w.getCurrent().setTitle('x'), 'plugin:window|set_title', { value: 'x' }],
    [() => w.monitorFromPoint(3, 4), 'plugin:window|monitor_from_point', { x: 3, y: 4 }],
    [() => shell.webview.getCurrent().toggleDevtools(), 'plugin:webview|internal_toggle_devtools', {}],
    [() => shell.webviewWindow.getCurrent().isVisible(), 'plugin:window|is_visible', {}],
    [() => shell.app.getVersion(), 'plugin:app|version', {}],
    [() => shell.app.getFrameworkVersion(), 'plugin:app|framework_version', {}],
    [() => shell.path.appConfigDir(), 'plugin:path|resolve_directory', { directory: 13 }],
    [() => shell.path.resolveDirectory(shell.path.BaseDirectory.Home, 'a'), 'plugin:path|resolve_directory', { directory: 21, path: 'a' }],
    [() => shell.path.join('a', 'b'), 'plugin:path|join', { paths: ['a', 'b'] }],
    [() => shell.path.basename('/a.txt', '.txt'), 'plugin:path|basename', { path: '/a.txt', ext: '.txt' }],
    [() => shell.image.Image.fromBytes(new Uint8Array([1, 2])), 'plugin:image|from_bytes', { bytes: [1, 2] }],
    [() => shell.menu.Menu.default(), 'plugin:menu|create_default', {}],
    [() => shell.tray.TrayIcon.new({ tooltip: 't' }), 'plugin:tray|new', { options: { tooltip: 't' } }],
  ];
  for (const [run, cmd, args] of cases) {
    calls.length = 0;
    await run().catch(() => {});
    assert.deepEqual(calls[0], [cmd, args], cmd);
  }
});

test('answers become page objects', async () => {
  const answers = {
    'plugin:window|inner_size': { width: 1280, height: 960 },
    'plugin:window|get_all_windows': ['main', 'velto-battle-1'],
    'plugin:window|available_monitors': [{ name: null, scaleFactor: 2, size: { width: 20, height: 10 }, position: { x: 0, y: 0 },
                                          workArea: { position: { x: 0, y: 2 }, size: { width: 20, height: 8 } } }],
    'plugin:image|new': 7,
    'plugin:image|rgba': [1, 2, 3, 4],
    'plugin:menu|new': [9, 'vx-menu-9'],
    'plugin:menu|items': [{ rid: 10, kind: 'Check', id: 'c', text: 'C' }],
  };
  const { shell, calls } = page((cmd) => answers[cmd]);
  const size = await shell.window.getCurrent().innerSize();
  assert.equal(size.type, 'Physical');
  assert.deepEqual([size.toLogical(2).width, size.toLogical(2).height], [640, 480]);
  assert.deepEqual((await shell.window.getAllWindows()).map((x) => x.label), ['main', 'velto-battle-1']);
  const [mon] = await shell.window.availableMonitors();
  assert.equal(mon.workArea.size.toLogical(mon.scaleFactor).height, 4);

  const img = await shell.image.Image.new([1, 2, 3, 4], 1, 1);
  assert.equal(img.rid, 7);
  assert.deepEqual(Array.from(await img.rgba()), [1, 2, 3, 4]);
  calls.length = 0;
  await img.close();
  assert.deepEqual(calls[0], ['plugin:resources|close', { rid: 7 }]);

  const m = await shell.menu.Menu.new({ id: 'm', items: [img.rid ? new shell.menu.MenuItem(3, 'x', 'MenuItem') : null] });
  assert.deepEqual(calls.at(-1), ['plugin:menu|new', { kind: 'Menu', options: { id: 'm', items: [[3, 'MenuItem']] } }]);
  const [item] = await m.items();
  assert.ok(item instanceof shell.menu.CheckMenuItem);
  calls.length = 0;
  await item.setChecked(true);
  assert.deepEqual(calls[0], ['plugin:menu|set_checked', { rid: 10, kind: 'Check', checked: true }]);
});

test('a menu item action runs on its menu event', async () => {
  const { shell, listens } = page((cmd) => (cmd === 'plugin:menu|new' ? [4, 'save'] : null));
  const seen = [];
  await shell.menu.MenuItem.new({ text: 'Save', action: (id) => seen.push(id) });
  assert.equal(listens.length, 1);
  const [event, handler] = listens[0];
  assert.equal(event, 'vx://menu-event');
  handler({ payload: 'other' });
  handler({ payload: 'save' });
  assert.deepEqual(seen, ['save']);
});

test('dpi conversions', () => {
  const { shell } = page();
  const { LogicalSize, PhysicalPosition } = shell.dpi;
  const p = new LogicalSize(100, 50).toPhysical(1.5);
  assert.deepEqual([p.type, p.width, p.height], ['Physical', 150, 75]);
  const l = new PhysicalPosition(30, 60).toLogical(2);
  assert.deepEqual([l.type, l.x, l.y], ['Logical', 15, 30]);
});

test('mocks replace invoke for the namespaces until cleared', async () => {
  const { shell, calls } = page(() => 'real');
  const seen = [];
  shell.mocks.mockIPC((cmd, args) => { seen.push([cmd, JSON.parse(JSON.stringify(args))]); return 'mocked'; });
  shell.mocks.mockWindows('main', 'other');
  assert.equal(await shell.window.getCurrent().title(), 'mocked');
  assert.deepEqual(seen, [['plugin:window|title', { label: 'main' }]]);
  assert.deepEqual(Array.from(await shell.window.getAllWindows(), (w) => w.label), ['main', 'other']);
  assert.equal(calls.length, 0);
  shell.mocks.clearMocks();
  assert.equal(await shell.window.getCurrent().title(), 'real');
  assert.deepEqual(calls, [['plugin:window|title', {}]]);
  assert.throws(() => shell.mocks.mockIPC('nope'), { name: 'TypeError', message: /mockIPC needs a function/ });
});
