// The page API's namespaces over the framework's built-in command groups.
// Injected right after the page API script, before any page script: it fills
// the namespace objects that the page API leaves open, then freezes them.
(function () {
  'use strict';
  const shell = window.__VX_SHELL__;
  if (!shell || !shell.core || typeof shell.core.invoke !== 'function') return;
  const coreInvoke = shell.core.invoke;
  const listen = shell.event.listen;
  const freeze = Object.freeze;
  const isFrozen = Object.isFrozen;
  const PromiseCtor = Promise;
  const Uint8ArrayCtor = Uint8Array;
  const ArrayBufferCtor = ArrayBuffer;
  const arrayFrom = Array.from;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;

  // ---- mocks: page-side test doubles for the page's own tests

  let mockHandler = null;
  let mockedCurrent = null;
  let mockedWindows = null;

  // Every namespace calls through here, so a mock replaces them all.
  function invoke(cmd, args) {
    if (mockHandler) {
      const handler = mockHandler;
      return new PromiseCtor(function (resolve) { resolve(handler(cmd, args)); });
    }
    return coreInvoke(cmd, args);
  }

  const mocks = {
    mockIPC: function (handler) {
      if (typeof handler !== 'function') throw new TypeError('mockIPC needs a function (cmd, args) => value');
      mockHandler = handler;
    },
    mockWindows: function (current) {
      mockedCurrent = String(current);
      mockedWindows = [mockedCurrent];
      for (let i = 1; i < arguments.length; i++) mockedWindows.push(String(arguments[i]));
    },
    clearMocks: function () {
      mockHandler = null;
      mockedCurrent = null;
      mockedWindows = null;
    },
  };

  function group(name) {
    return function (command, args) { return invoke('plugin:' + name + '|' + command, args || {}); };
  }
  const windowCmd = group('window');
  const webviewCmd = group('webview');
  const appCmd = group('app');
  const pathCmd = group('path');
  const imageCmd = group('image');
  const menuCmd = group('menu');
  const resourcesCmd = group('resources');
  const trayCmd = group('tray');

  function then(promise, fn) { return promise.then(fn); }

  // Byte arguments travel as JSON arrays of numbers.
  function byteList(data) {
    if (data instanceof ArrayBufferCtor) return arrayFrom(new Uint8ArrayCtor(data));
    if (isView(data)) return arrayFrom(new Uint8ArrayCtor(data.buffer, data.byteOffset, data.byteLength));
    if (isArray(data)) return data;
    throw new TypeError('expected bytes: an ArrayBuffer, a typed array or an array of numbers');
  }

  // ---- dpi

  class LogicalSize {
    constructor(width, height) { this.type = 'Logical'; this.width = width; this.height = height; }
    toLogical() { return this; }
    toPhysical(scaleFactor) { return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor); }
  }
  class PhysicalSize {
    constructor(width, height) { this.type = 'Physical'; this.width = width; this.height = height; }
    toPhysical() { return this; }
    toLogical(scaleFactor) { return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor); }
  }
  class LogicalPosition {
    constructor(x, y) { this.type = 'Logical'; this.x = x; this.y = y; }
    toLogical() { return this; }
    toPhysical(scaleFactor) { return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor); }
  }
  class PhysicalPosition {
    constructor(x, y) { this.type = 'Physical'; this.x = x; this.y = y; }
    toPhysical() { return this; }
    toLogical(scaleFactor) { return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor); }
  }
  const dpi = { LogicalSize: LogicalSize, PhysicalSize: PhysicalSize, LogicalPosition: LogicalPosition,
                PhysicalPosition: PhysicalPosition };

  const asSize = function (v) { return new PhysicalSize(v.width, v.height); };
  const asPosition = function (v) { return new PhysicalPosition(v.x, v.y); };
  function asMonitor(m) {
    if (!m) return null;
    return {
      name: m.name, scaleFactor: m.scaleFactor, size: asSize(m.size), position: asPosition(m.position),
      workArea: { position: asPosition(m.workArea.position), size: asSize(m.workArea.size) },
    };
  }

  // ---- window

  // The label argument: absent for the calling window.
  function target(label, extra) {
    const args = extra || {};
    if (label !== null && label !== undefined) args.label = label;
    return args;
  }

  class Window {
    constructor(label) { this.label = label === undefined ? null : label; }
    listen(event, handler) { return listen(event, handler); }
  }
  // [method, command, how the answer is read, argument names]
  const WINDOW_METHODS = [
    ['scaleFactor', 'scale_factor'], ['innerPosition', 'inner_position', asPosition],
    ['outerPosition', 'outer_position', asPosition], ['innerSize', 'inner_size', asSize],
    ['outerSize', 'outer_size', asSize], ['isFullscreen', 'is_fullscreen'], ['isMinimized', 'is_minimized'],
    ['isMaximized', 'is_maximized'], ['isFocused', 'is_focused'], ['isDecorated', 'is_decorated'],
    ['isResizable', 'is_resizable'], ['isMaximizable', 'is_maximizable'], ['isMinimizable', 'is_minimizable'],
    ['isClosable', 'is_closable'], ['isVisible', 'is_visible'], ['isEnabled', 'is_enabled'], ['title', 'title'],
    ['currentMonitor', 'current_monitor', asMonitor], ['theme', 'theme'], ['isAlwaysOnTop', 'is_always_on_top'],
    ['toggleMaximize', 'internal_toggle_maximize'],
    // Changes to windows: declared, and refused unless a capability grants them.
    ['setTitle', 'set_title', null, ['value']], ['show', 'show'], ['hide', 'hide'], ['close', 'close'],
    ['destroy', 'destroy'], ['maximize', 'maximize'], ['unmaximize', 'unmaximize'], ['minimize', 'minimize'],
    ['unminimize', 'unminimize'], ['center', 'center'], ['setFocus', 'set_focus'],
    ['setFullscreen', 'set_fullscreen', null, ['value']], ['setDecorations', 'set_decorations', null, ['value']],
    ['setResizable', 'set_resizable', null, ['value']], ['setAlwaysOnTop', 'set_always_on_top', null, ['value']],
    ['setSize', 'set_size', null, ['value']], ['setPosition', 'set_position', null, ['value']],
    ['setMinSize', 'set_min_size', null, ['value']], ['setMaxSize', 'set_max_size', null, ['value']],
  ];
  function addMethods(proto, table, cmd, argsOf) {
    table.forEach(function (row) {
      const command = row[1], read = row[2], names = row[3] || [];
      proto[row[0]] = function () {
        const extra = {};
        for (let i = 0; i < names.length; i++) extra[names[i]] = arguments[i];
        const answer = cmd(command, argsOf(this, extra));
        return read ? then(answer, read) : answer;
      };
    });
  }
  addMethods(Window.prototype, WINDOW_METHODS, windowCmd, function (w, extra) { return target(w.label, extra); });

  function getCurrentWindow() { return new Window(mockedCurrent); }
  function getAllWindows() {
    if (mockedWindows) return PromiseCtor.resolve(mockedWindows.map(function (l) { return new Window(l); }));
    return then(windowCmd('get_all_windows'), function (labels) {
      return labels.map(function (l) { return new Window(l); });
    });
  }

  const windowNs = {
    Window: Window,
    getCurrent: getCurrentWindow,
    getCurrentWindow: getCurrentWindow,
    getAll: getAllWindows,
    getAllWindows: getAllWindows,
    currentMonitor: function () { return then(windowCmd('current_monitor'), asMonitor); },
    primaryMonitor: function () { return then(windowCmd('primary_monitor'), asMonitor); },
    monitorFromPoint: function (x, y) { return then(windowCmd('monitor_from_point', { x: x, y: y }), asMonitor); },
    availableMonitors: function () {
      return then(windowCmd('available_monitors'), function (list) { return list.map(asMonitor); });
    },
    cursorPosition: function () { return then(windowCmd('cursor_position'), asPosition); },
  };

  // ---- webview: one per window, labelled like it

  class Webview {
    constructor(label) { this.label = label === undefined ? null : label; this.window = new Window(this.label); }
    listen(event, handler) { return listen(event, handler); }
  }
  const WEBVIEW_METHODS = [
    ['position', 'webview_position', asPosition], ['size', 'webview_size', asSize],
    ['toggleDevtools', 'internal_toggle_devtools'],
    ['close', 'webview_close'], ['show', 'webview_show'], ['hide', 'webview_hide'],
    ['setZoom', 'set_webview_zoom', null, ['value']], ['setFocus', 'set_webview_focus'],
    ['clearAllBrowsingData', 'clear_all_browsing_data'],
  ];
  addMethods(Webview.prototype, WEBVIEW_METHODS, webviewCmd, function (w, extra) { return target(w.label, extra); });

  function getCurrentWebview() { return new Webview(mockedCurrent); }
  function getAllWebviews() {
    return then(webviewCmd('get_all_webviews'), function (list) {
      return list.map(function (w) { return new Webview(w.label); });
    });
  }
  const webviewNs = { Webview: Webview, getCurrentWebview: getCurrentWebview, getCurrent: getCurrentWebview,
                      getAllWebviews: getAllWebviews, getAll: getAllWebviews };

  // ---- webviewWindow: a window and its web view as one object

  class WebviewWindow extends Window {}
  addMethods(WebviewWindow.prototype, WEBVIEW_METHODS, webviewCmd, function (w, extra) { return target(w.label, extra); });
  // Window's own methods win where names meet (size, position, show...).
  addMethods(WebviewWindow.prototype, WINDOW_METHODS, windowCmd, function (w, extra) { return target(w.label, extra); });
  function getCurrentWebviewWindow() { return new WebviewWindow(mockedCurrent); }
  function getAllWebviewWindows() {
    return then(getAllWindows(), function (list) { return list.map(function (w) { return new WebviewWindow(w.label); }); });
  }
  const webviewWindowNs = { WebviewWindow: WebviewWindow, getCurrentWebviewWindow: getCurrentWebviewWindow,
                            getCurrent: getCurrentWebviewWindow, getAllWebviewWindows: getAllWebviewWindows,
                            getAll: getAllWebviewWindows };

  // ---- app

  const app = {
    getVersion: function () { return appCmd('version'); },
    getName: function () { return appCmd('name'); },
    getFrameworkVersion: function () { return appCmd('framework_version'); },
    getIdentifier: function () { return appCmd('identifier'); },
    getBundleType: function () { return appCmd('bundle_type'); },
    supportsMultipleWindows: function () { return appCmd('supports_multiple_windows'); },
    registerListener: function (event, handler) { return appCmd('register_listener', { event: event, handler: handler }); },
    removeListener: function (event, id) { return appCmd('remove_listener', { event: event, id: id }); },
    // Declared, and refused unless a capability grants them.
    hide: function () { return appCmd('app_hide'); },
    show: function () { return appCmd('app_show'); },
    setTheme: function (theme) { return appCmd('set_app_theme', { theme: theme }); },
    defaultWindowIcon: function () { return appCmd('default_window_icon'); },
  };

  // ---- path

  const BaseDirectory = freeze({
    Audio: 1, Cache: 2, Config: 3, Data: 4, LocalData: 5, Document: 6, Download: 7, Picture: 8, Public: 9,
    Video: 10, Resource: 11, Temp: 12, AppConfig: 13, AppData: 14, AppLocalData: 15, AppCache: 16, AppLog: 17,
    Desktop: 18, Executable: 19, Font: 20, Home: 21, Runtime: 22, Template: 23,
  });
  function dir(which) { return function () { return pathCmd('resolve_directory', { directory: which }); }; }
  function pathList(args) { return Array.prototype.slice.call(args); }
  const path = {
    BaseDirectory: BaseDirectory,
    sep: function () { return '/'; },
    delimiter: function () { return ':'; },
    resolveDirectory: function (directory, p) {
      const args = { directory: directory };
      if (p !== undefined) args.path = p;
      return pathCmd('resolve_directory', args);
    },
    resolveResource: function (p) { return pathCmd('resolve_directory', { directory: BaseDirectory.Resource, path: p }); },
    resolve: function () { return pathCmd('resolve', { paths: pathList(arguments) }); },
    normalize: function (p) { return pathCmd('normalize', { path: p }); },
    join: function () { return pathCmd('join', { paths: pathList(arguments) }); },
    dirname: function (p) { return pathCmd('dirname', { path: p }); },
    extname: function (p) { return pathCmd('extname', { path: p }); },
    basename: function (p, ext) {
      const args = { path: p };
      if (ext !== undefined) args.ext = ext;
      return pathCmd('basename', args);
    },
    isAbsolute: function (p) { return pathCmd('is_absolute', { path: p }); },
  };
  [['audioDir', 'Audio'], ['cacheDir', 'Cache'], ['configDir', 'Config'], ['dataDir', 'Data'],
   ['localDataDir', 'LocalData'], ['documentDir', 'Document'], ['downloadDir', 'Download'], ['pictureDir', 'Picture'],
   ['publicDir', 'Public'], ['videoDir', 'Video'], ['resourceDir', 'Resource'], ['tempDir', 'Temp'],
   ['appConfigDir', 'AppConfig'], ['appDataDir', 'AppData'], ['appLocalDataDir', 'AppLocalData'],
   ['appCacheDir', 'AppCache'], ['appLogDir', 'AppLog'], ['desktopDir', 'Desktop'], ['executableDir', 'Executable'],
   ['fontDir', 'Font'], ['homeDir', 'Home'], ['runtimeDir', 'Runtime'], ['templateDir', 'Template'],
  ].forEach(function (row) { path[row[0]] = dir(BaseDirectory[row[1]]); });

  // ---- resources and images

  class Resource {
    constructor(rid) { this.rid = rid; }
    close() { return resourcesCmd('close', { rid: this.rid }); }
  }

  class Image extends Resource {
    static new(rgba, width, height) {
      return then(imageCmd('new', { rgba: byteList(rgba), width: width, height: height }), function (rid) { return new Image(rid); });
    }
    static fromBytes(bytes) {
      return then(imageCmd('from_bytes', { bytes: byteList(bytes) }), function (rid) { return new Image(rid); });
    }
    static fromPath(p) { return then(imageCmd('from_path', { path: p }), function (rid) { return new Image(rid); }); }
    rgba() { return then(imageCmd('rgba', { rid: this.rid }), function (bytes) { return new Uint8ArrayCtor(bytes); }); }
    size() { return imageCmd('size', { rid: this.rid }); }
  }
  // An image argument: an Image, or data that becomes one first.
  function imageRid(icon) {
    if (icon === null || icon === undefined) return PromiseCtor.resolve(null);
    if (icon instanceof Image) return PromiseCtor.resolve(icon.rid);
    if (typeof icon === 'string') return then(Image.fromPath(icon), function (i) { return i.rid; });
    return then(Image.fromBytes(icon), function (i) { return i.rid; });
  }

  // ---- menu

  const MENU_EVENT = 'vx://menu-event';
  const actions = new Map();  // item id -> handler
  let menuListening = null;
  function watchActions() {
    if (!menuListening) {
      menuListening = listen(MENU_EVENT, function (e) {
        const handler = actions.get(e.payload);
        if (handler) handler(e.payload);
      });
    }
    return menuListening;
  }

  class MenuItemBase extends Resource {
    constructor(rid, id, kind) { super(rid); this.id = id; this.kind = kind; }
    text() { return menuCmd('text', { rid: this.rid, kind: this.kind }); }
    setText(text) { return menuCmd('set_text', { rid: this.rid, kind: this.kind, text: text }); }
    isEnabled() { return menuCmd('is_enabled', { rid: this.rid, kind: this.kind }); }
    setEnabled(enabled) { return menuCmd('set_enabled', { rid: this.rid, kind: this.kind, enabled: enabled }); }
    setAccelerator(accelerator) {
      return menuCmd('set_accelerator', { rid: this.rid, kind: this.kind, accelerator: accelerator });
    }
  }
  class MenuItem extends MenuItemBase {}
  class PredefinedMenuItem extends MenuItemBase {}
  class CheckMenuItem extends MenuItemBase {
    isChecked() { return menuCmd('is_checked', { rid: this.rid, kind: this.kind }); }
    setChecked(checked) { return menuCmd('set_checked', { rid: this.rid, kind: this.kind, checked: checked }); }
  }
  class IconMenuItem extends MenuItemBase {
    setIcon(icon) {
      const self = this;
      return then(imageRid(icon), function (rid) { return menuCmd('set_icon', { rid: self.rid, kind: self.kind, icon: rid }); });
    }
  }

  // What a menu shares with a submenu: its list of items.
  const CONTAINER_METHODS = {
    append: function (items) { return menuCmd('append', { rid: this.rid, kind: this.kind, items: itemRefs(items) }); },
    prepend: function (items) { return menuCmd('prepend', { rid: this.rid, kind: this.kind, items: itemRefs(items) }); },
    insert: function (items, position) {
      return menuCmd('insert', { rid: this.rid, kind: this.kind, items: itemRefs(items), position: position });
    },
    remove: function (item) { return menuCmd('remove', { rid: this.rid, kind: this.kind, item: [item.rid, item.kind] }); },
    removeAt: function (position) {
      return then(menuCmd('remove_at', { rid: this.rid, kind: this.kind, position: position }), itemOf);
    },
    items: function () {
      return then(menuCmd('items', { rid: this.rid, kind: this.kind }), function (list) { return list.map(itemOf); });
    },
    get: function (id) { return then(menuCmd('get', { rid: this.rid, kind: this.kind, id: id }), itemOf); },
    popup: function (at, win) {
      const args = { rid: this.rid, kind: this.kind };
      if (at) args.at = { x: at.x, y: at.y };
      if (win) args.window = typeof win === 'string' ? win : win.label;
      return menuCmd('popup', args);
    },
  };

  class Submenu extends MenuItemBase {}
  class Menu extends Resource {
    constructor(rid, id) { super(rid); this.id = id; this.kind = 'Menu'; }
    static new(options) { return create('Menu', options); }
    static default() {
      return then(menuCmd('create_default'), function (h) { return new Menu(h[0], h[1]); });
    }
    setAsAppMenu() { return then(menuCmd('set_as_app_menu', { rid: this.rid }), menuOf); }
    setAsWindowMenu(win) {
      const args = { rid: this.rid };
      if (win) args.window = typeof win === 'string' ? win : win.label;
      return then(menuCmd('set_as_window_menu', args), menuOf);
    }
  }
  Object.assign(Menu.prototype, CONTAINER_METHODS);
  Object.assign(Submenu.prototype, CONTAINER_METHODS);
  Submenu.prototype.setAsWindowsMenuForNSApp = function () { return menuCmd('set_as_windows_menu_for_nsapp', { rid: this.rid }); };
  Submenu.prototype.setAsHelpMenuForNSApp = function () { return menuCmd('set_as_help_menu_for_nsapp', { rid: this.rid }); };

  const KINDS = { Menu: Menu, MenuItem: MenuItem, Predefined: PredefinedMenuItem, Submenu: Submenu,
                  Check: CheckMenuItem, Icon: IconMenuItem };
  function itemOf(d) {
    if (!d) return null;
    const Ctor = KINDS[d.kind] || MenuItem;
    return d.kind === 'Menu' ? new Menu(d.rid, d.id) : new Ctor(d.rid, d.id, d.kind);
  }
  function menuOf(h) { return h ? new Menu(h[0], h[1]) : null; }
  function itemRefs(items) {
    const list = isArray(items) ? items : [items];
    return list.map(function (i) { return [i.rid, i.kind]; });
  }

  function create(kind, options) {
    const o = {};
    const given = options || {};
    for (const k in given) {
      if (k !== 'items' && k !== 'action' && k !== 'icon') o[k] = given[k];
    }
    if (given.items) o.items = itemRefs(given.items);
    const action = typeof given.action === 'function' ? given.action : null;
    return then(imageRid(given.icon), function (iconRid) {
      if (iconRid !== null) o.icon = iconRid;
      return then(menuCmd('new', { kind: kind, options: o }), function (h) {
        const item = kind === 'Menu' ? new Menu(h[0], h[1]) : new KINDS[kind](h[0], h[1], kind);
        if (!action) return item;
        actions.set(h[1], action);
        return then(watchActions(), function () { return item; });
      });
    });
  }
  MenuItem.new = function (options) { return create('MenuItem', options); };
  PredefinedMenuItem.new = function (options) { return create('Predefined', options); };
  Submenu.new = function (options) { return create('Submenu', options); };
  CheckMenuItem.new = function (options) { return create('Check', options); };
  IconMenuItem.new = function (options) { return create('Icon', options); };

  const menu = { Menu: Menu, MenuItem: MenuItem, PredefinedMenuItem: PredefinedMenuItem, Submenu: Submenu,
                 CheckMenuItem: CheckMenuItem, IconMenuItem: IconMenuItem };
  const image = { Image: Image, Resource: Resource };

  // ---- tray: this shell registers no tray group, so its calls are answered as such

  class TrayIcon extends Resource {
    constructor(rid, id) { super(rid); this.id = id; }
    static new(options) {
      return then(trayCmd('new', { options: options || {} }), function (h) { return new TrayIcon(h[0], h[1]); });
    }
    static getById(id) { return then(trayCmd('get_by_id', { id: id }), function (rid) { return rid === null ? null : new TrayIcon(rid, id); }); }
    static removeById(id) { return trayCmd('remove_by_id', { id: id }); }
  }
  [['setIcon', 'set_icon', 'icon'], ['setMenu', 'set_menu', 'menu'], ['setTooltip', 'set_tooltip', 'tooltip'],
   ['setTitle', 'set_title', 'title'], ['setVisible', 'set_visible', 'visible'],
   ['setTempDirPath', 'set_temp_dir_path', 'path'], ['setIconAsTemplate', 'set_icon_as_template', 'asTemplate'],
   ['setShowMenuOnLeftClick', 'set_show_menu_on_left_click', 'onLeft'],
  ].forEach(function (row) {
    TrayIcon.prototype[row[0]] = function (value) {
      const args = { rid: this.rid };
      args[row[2]] = value;
      return trayCmd(row[1], args);
    };
  });
  const tray = { TrayIcon: TrayIcon };

  const namespaces = { app: app, dpi: dpi, image: image, menu: menu, mocks: mocks, path: path, tray: tray,
                       webview: webviewNs, webviewWindow: webviewWindowNs, window: windowNs };
  for (const name in namespaces) {
    const ns = shell[name];
    // A namespace the page API already closed stays as it is.
    if (!ns || isFrozen(ns)) continue;
    Object.assign(ns, namespaces[name]);
    freeze(ns);
  }
})();
