// Desktop bridge, first half: answers the panels' velto.tts.* messages with
// the shell's speech commands. A shell window has no parent frame, so the
// messages a panel posts "to its parent" arrive at this window.
(function () {
  "use strict";
  try {
    if (window.__VELTO_DESKTOP_BRIDGE_INSTALLED__) {
      return;
    }
    window.__VELTO_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__VELTO_DESKTOP__ = true;

    var SERVICE_DOMAIN = "@VELTO_SERVICE_DOMAIN@".toLowerCase();
    var TYPE_PREFIX = "velto.tts.";
    var MAX_TEXT = 400;
    var DEFAULT_LANG = "fa-IR";
    var DEFAULT_RATE = 1.0;
    var MAX_RATE = 2;

    var nativeTtsProbed = false;
    var nativeTtsAvailable = false;

    function noop() {}

    function isThenable(value) {
      return value !== null && (typeof value === "object" || typeof value === "function") &&
        typeof value.then === "function";
    }

    // The framework may install its global after this script, or replace it,
    // so it is looked up afresh at every call.
    function invoke(cmd, args) {
      try {
        var shell = window.__VX_SHELL__;
        var core = shell ? shell.core : null;
        if (!core || typeof core.invoke !== "function") {
          return null;
        }
        return core.invoke(cmd, args);
      } catch (e) {
        return null;
      }
    }

    // A command's failure must not surface as an unhandled rejection in the page.
    function ignoreOutcome(result) {
      try {
        if (isThenable(result)) {
          result.then(noop, noop);
        }
      } catch (e) {
        // nothing reaches the page
      }
    }

    function endsWith(text, suffix) {
      return text.length >= suffix.length && text.slice(text.length - suffix.length) === suffix;
    }

    function isTrustedOrigin(origin) {
      try {
        if (origin === window.location.origin) {
          return true;
        }
      } catch (e) {
        // fall through to the host test
      }
      var host;
      try {
        host = new URL(origin).hostname;
      } catch (e) {
        return false;
      }
      return host === SERVICE_DOMAIN || endsWith(host, "." + SERVICE_DOMAIN) ||
        host === "localhost" || host === "127.0.0.1";
    }

    // Asks the shell once per document; while that first answer is pending
    // every caller sees false.
    function probeNativeTts() {
      if (nativeTtsProbed) {
        return Promise.resolve(nativeTtsAvailable);
      }
      nativeTtsProbed = true;
      var result = invoke("tts_available", {});
      if (!isThenable(result)) {
        nativeTtsAvailable = false;
        return Promise.resolve(false);
      }
      return new Promise(function (resolve) {
        function settle(value) {
          nativeTtsAvailable = value;
          resolve(value);
        }
        try {
          result.then(function (value) {
            settle(!!value);
          }, function () {
            settle(false);
          });
        } catch (e) {
          settle(false);
        }
      });
    }

    function onSpeak(data) {
      var text = typeof data.text === "string" ? data.text.slice(0, MAX_TEXT).trim() : "";
      if (text === "") {
        return;
      }
      var lang = typeof data.lang === "string" ? data.lang : DEFAULT_LANG;
      var rate = data.rate;
      if (!(typeof rate === "number" && rate > 0 && rate <= MAX_RATE)) {
        rate = DEFAULT_RATE;
      }
      probeNativeTts().then(function (available) {
        if (available) {
          ignoreOutcome(invoke("tts_speak", { text: text, lang: lang, rate: rate }));
        }
      });
    }

    function onStop() {
      if (nativeTtsAvailable) {
        ignoreOutcome(invoke("tts_stop", {}));
      }
    }

    function onPing(event) {
      var source = event.source;
      var origin = event.origin;
      probeNativeTts().then(function (available) {
        if (!available) {
          return;
        }
        try {
          var target = source || window;
          target.postMessage({ type: "velto.tts.pong" }, origin === "null" ? "*" : origin);
        } catch (e) {
          // a sender that has gone away gets no answer
        }
      });
    }

    function onMessage(event) {
      try {
        var data = event.data;
        if (!data) {
          return;
        }
        var type = data.type;
        if (typeof type !== "string" || type.slice(0, TYPE_PREFIX.length) !== TYPE_PREFIX) {
          return;
        }
        if (!isTrustedOrigin(event.origin)) {
          return;
        }
        if (type === "velto.tts.speak") {
          onSpeak(data);
        } else if (type === "velto.tts.stop") {
          onStop();
        } else if (type === "velto.tts.ping") {
          onPing(event);
        }
      } catch (e) {
        // nothing reaches the page
      }
    }

    window.addEventListener("message", onMessage);
  } catch (e) {
    // nothing reaches the page
  }
})();
