// The fallback channel's relay. It runs in the framework's own script world of
// the top frame only, where the page's scripts and iframes cannot reach it,
// and forwards the page API's calls to the shell with the invoke key. The
// request and the shell's answer pass through as the texts they are: the
// shell reads the request and writes the answer, each in one pass.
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

  function answer(envelope) {
    document.dispatchEvent(new CustomEvent('__vx_ipc_response', { detail: envelope }));
  }

  document.addEventListener('__vx_ipc_request', function (event) {
    const request = event.detail;
    if (typeof request !== 'string') return;
    handler.postMessage({ key: KEY, request: request }).then(answer, function (e) {
      // The engine did not deliver the call: only then is the request read here.
      let id;
      try {
        id = JSON.parse(request).id;
      } catch (err) {
        return;
      }
      answer(JSON.stringify({ id: id, ok: false, error: String(e && e.message ? e.message : e) }));
    });
  }, true);
})();
