// Desktop bridge, second half: keeps a panel window on its own panel. The
// origin's root is the family's launcher, which may open another panel in
// this window; such a landing is sent back to the window's panel address.
(function () {
  "use strict";

  var KEEP_PARAMS = ["auth", "next", "redirect", "share", "velto_sso", "signin", "login", "ticket"];
  var LAUNCHER_ENTRY_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
  var BROWSER_PANEL_PATH = "/app/browser";
  var PANEL_PATH_PATTERN = /^\/app\/([^\/]+)/;
  var BOUNCE_KEY = "velto.scope.bounce";
  var BOUNCE_WINDOW_MS = 15000;
  var MAX_STORED_BOUNCES = 3;
  var MAX_CARRIED_BOUNCES = 2;
  var CARRIED_COUNT_PATTERN = /[?&]vxb=(\d+)/;

  function isLauncherEntry(path) {
    return LAUNCHER_ENTRY_PATHS.indexOf(path) !== -1;
  }

  function sameOrigin(a, b) {
    return a.protocol === b.protocol && a.hostname === b.hostname && a.port === b.port;
  }

  // Pure: the page may call it to ask where the guard would send an address.
  function scopeTarget(start, here, referrer) {
    try {
      var startUrl = new URL(start);
      var hereUrl = new URL(here);
      if (!sameOrigin(hereUrl, startUrl)) {
        return "";
      }
      var match = PANEL_PATH_PATTERN.exec(startUrl.pathname);
      if (!match) {
        return "";
      }
      var ownPanel = "/app/" + match[1];
      // The browser panel opens any address by design.
      if (ownPanel === BROWSER_PANEL_PATH) {
        return "";
      }
      var path = hereUrl.pathname;
      if (path === ownPanel || path.slice(0, ownPanel.length + 1) === ownPanel + "/") {
        return "";
      }
      for (var i = 0; i < KEEP_PARAMS.length; i++) {
        if (hereUrl.searchParams.has(KEEP_PARAMS[i])) {
          return "";
        }
      }
      if (isLauncherEntry(path)) {
        return startUrl.href;
      }
      if (referrer) {
        var referrerUrl = null;
        try {
          referrerUrl = new URL(referrer);
        } catch (e) {
          referrerUrl = null;
        }
        if (referrerUrl && sameOrigin(referrerUrl, startUrl) && isLauncherEntry(referrerUrl.pathname)) {
          return startUrl.href;
        }
      }
      return "";
    } catch (e) {
      return "";
    }
  }

  var GO = 0;
  var STOP = 1;
  var STORAGE_FAILED = 2;

  // The chain of bounces lives in session storage so that a launcher that
  // keeps sending the window away cannot make it bounce forever.
  function countBounce() {
    try {
      var storage = window.sessionStorage;
      var now = Date.now();
      var count = 0;
      var raw = storage.getItem(BOUNCE_KEY);
      if (raw !== null && raw !== "") {
        var record = JSON.parse(raw);
        if (record !== null && typeof record === "object" &&
            typeof record.t === "number" && now - record.t < BOUNCE_WINDOW_MS &&
            typeof record.n === "number") {
          count = record.n | 0;
        }
      }
      if (count >= MAX_STORED_BOUNCES) {
        return STOP;
      }
      storage.setItem(BOUNCE_KEY, JSON.stringify({ n: count + 1, t: now }));
      return GO;
    } catch (e) {
      return STORAGE_FAILED;
    }
  }

  // Without session storage the count travels in the address itself.
  function bounceWithCarriedCount(target, here) {
    var found = CARRIED_COUNT_PATTERN.exec(here);
    var seen = found ? Number(found[1]) | 0 : 0;
    if (seen >= MAX_CARRIED_BOUNCES) {
      return;
    }
    try {
      var url = new URL(target);
      url.searchParams.set("vxb", String(seen + 1));
      window.location.replace(url.href);
    } catch (e) {
      // the window stays where it is
    }
  }

  try {
    if (window.__VX_SCOPE_GUARD__) {
      return;
    }
    window.__VX_SCOPE_GUARD__ = true;
    window.__vxScopeTarget = scopeTarget;

    if (window.top !== window) {
      return;
    }
    var start = window.__VX_PANEL_URL;
    if (typeof start !== "string" || start === "") {
      return;
    }
    var here = String(window.location.href);
    var referrer = "";
    try {
      referrer = String(window.document.referrer || "");
    } catch (e) {
      referrer = "";
    }
    var target = scopeTarget(start, here, referrer);
    if (target === "") {
      return;
    }
    var verdict = countBounce();
    if (verdict === STOP) {
      return;
    }
    if (verdict === STORAGE_FAILED) {
      bounceWithCarriedCount(target, here);
      return;
    }
    window.location.replace(target);
  } catch (e) {
    // the window stays where it is
  }
})();
