// One way to make each benchmark operation from a page, on whichever program
// loaded it: the shell (its page API is present) or the bare program (its
// "bench" scheme and message handler). Operations: 'null' (answers null,
// arguments ignored), 'echo' ({path} answered back), 'begin' ({filename,
// total}) and 'chunk' ({data}: Base64 appended to the file; bytes so far).
window.benchCalls = (function () {
  'use strict';
  const shell = window.__VX_SHELL__;
  if (shell) {
    const invoke = shell.core.invoke;
    const commands = {
      null: 'velto_app_ready', echo: 'plugin:path|basename',
      begin: 'velto_update_begin', chunk: 'velto_update_chunk',
    };
    return {
      program: 'shell',
      vias: ['invoke'],
      call: function (via, op, args) { return invoke(commands[op], args); },
      shell: shell,
    };
  }
  const handler = window.webkit && window.webkit.messageHandlers.bench;
  // As the page API does: JSON body ({} when there are no arguments), the
  // answer read as text and parsed, a failed status rejected.
  function viaScheme(op, args) {
    return fetch('bench://localhost/' + op, {
      method: 'POST', body: JSON.stringify(args === undefined ? {} : args),
      headers: {'Content-Type': 'application/json'},
    }).then(function (r) {
      return r.text().then(function (t) {
        const v = t.length ? JSON.parse(t) : null;
        if (!r.ok) throw v;
        return v;
      });
    });
  }
  function viaMessage(op, args) {
    return handler.postMessage(op + ' ' + JSON.stringify(args === undefined ? {} : args))
      .then(function (t) { return JSON.parse(t); });
  }
  return {
    program: 'bare',
    vias: ['scheme', 'message'],
    call: function (via, op, args) { return via === 'message' ? viaMessage(op, args) : viaScheme(op, args); },
  };
})();

// A text of `n` characters that JSON carries as it stands and that holds no
// '/' (an echo goes through a basename).
window.benchText = function (n) {
  const raw = new Uint8Array(Math.ceil(n * 3 / 4) + 3);
  for (let i = 0; i < raw.length; i += 65536) crypto.getRandomValues(raw.subarray(i, Math.min(raw.length, i + 65536)));
  let s = '';
  for (let i = 0; i < raw.length; i += 0x8000) s += String.fromCharCode.apply(null, raw.subarray(i, i + 0x8000));
  return btoa(s).slice(0, n).replace(/\//g, '-');
};
