// The fallback channel's relay. It runs in the framework's own script world of
// the top frame only, where the page's scripts and iframes cannot reach it,
// and forwards the page API's calls to the shell with the invoke key.
(function () {
  'use strict';
  const KEY = __VX_INVOKE_KEY__;

  // Framework events. The shell evaluates __vxDeliverEvent in this world with
  // the name of the document that listened; the event is handed to the page
  // only while this window still shows that document. The page API says its
  // name before any page script runs (whichever of the two scripts starts
  // first), and the first name heard is kept.
  let documentName = '';
  document.addEventListener('__vx_document', function (event) {
    if (!documentName && typeof event.detail === 'string') documentName = event.detail;
  }, true);
  document.dispatchEvent(new CustomEvent('__vx_document_ask'));
  Object.defineProperty(window, '__vxDeliverEvent', {
    value: function (doc, message) {
      if (!documentName || doc !== documentName || typeof message !== 'string') return;
      document.dispatchEvent(new CustomEvent('__vx_event', { detail: message }));
    },
  });

  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vxipc;
  if (!handler) return;

  function answer(id, envelope) {
    let message;
    try {
      message = JSON.parse(envelope);
    } catch (e) {
      message = { ok: false, error: 'unreadable answer' };
    }
    message.id = id;
    document.dispatchEvent(new CustomEvent('__vx_ipc_response', { detail: JSON.stringify(message) }));
  }

  document.addEventListener('__vx_ipc_request', function (event) {
    if (typeof event.detail !== 'string') return;
    let request;
    try {
      request = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    if (!request || typeof request.cmd !== 'string' || typeof request.body !== 'string') return;
    const id = request.id;
    const message = JSON.stringify({
      key: KEY,
      call: typeof request.call === 'string' ? request.call : '',
      cmd: request.cmd,
      kind: request.kind === 'bytes' ? 'bytes' : 'json',
      body: request.body,
    });
    handler.postMessage(message).then(function (envelope) {
      answer(id, envelope);
    }, function (e) {
      answer(id, JSON.stringify({ ok: false, error: String(e && e.message ? e.message : e) }));
    });
  }, true);
})();
