#!/usr/bin/env python3
"""A recording HTTP(S) service on loopback for the tests, with the test CA's
server certificate. The end-to-end harness runs it in its own process and
routes requests by path; the sign-in unit tests start it as a program that
answers from a script of replies:

    https_service.py --cert server.pem --key server.key [--host H] [--port 0]

prints the bound port on its first line of standard output, then serves until
killed. Control endpoints on the same port (never recorded):
  POST /__script    a JSON list of replies, queued for the next requests
  POST /__default   one reply, answered whenever the queue is empty
  GET  /__requests  JSON list of what was received: method, path, headers, body
  POST /__reset     empty the queue and the record
A scripted reply is an object whose members are those of Response (all
optional; body and body_end as text).
"""
import argparse
import json
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


@dataclass
class Request:
    method: str
    path: str
    query: str
    headers: dict  # lower-case name -> value (last one wins)
    body: bytes
    time: float  # time.monotonic() when the request was read
    scheme: str
    port: int
    # With Response.fill_bytes: the bytes of the body written, and whether
    # the client hung up before the end.
    reply_sent: int = None
    reply_cut: bool = None

    @property
    def host(self):
        """The Host header without its port."""
        h = self.headers.get("host", "")
        if h.startswith("["):
            return h[:h.find("]") + 1]
        return h.rsplit(":", 1)[0] if ":" in h else h

    @property
    def target(self):
        return self.path + ("?" + self.query if self.query else "")

    def query_params(self):
        return urllib.parse.parse_qs(self.query, keep_blank_values=True)

    def json(self):
        return json.loads(self.body.decode("utf-8"))


@dataclass
class Response:
    """What the service answers. Besides status, body and headers:
    body_repeat (the body sent N times), delay_headers_ms, delay_body_ms
    (between headers and body), trickle_ms (a pause before each byte of the
    body), close (drop the connection without answering), content_length
    (False: omit it and close after the body), fill_bytes (N bytes of "a"
    after the body, in large writes, then body_end; recorded in the
    request's reply_sent and reply_cut)."""
    status: int = 200
    body: bytes = b""
    headers: dict = field(default_factory=dict)
    body_repeat: int = 1
    delay_headers_ms: int = 0
    delay_body_ms: int = 0
    trickle_ms: int = 0
    close: bool = False
    content_length: bool = True
    fill_bytes: int = 0
    body_end: bytes = b""


def as_response(value):
    """A Response from what a route answered: a Response, bytes or text (a
    200 HTML page), or (status, body[, headers])."""
    if isinstance(value, Response):
        return value
    if isinstance(value, str):
        value = value.encode("utf-8")
    if isinstance(value, bytes):
        return Response(200, value, {"Content-Type": "text/html; charset=utf-8"})
    if isinstance(value, tuple):
        status, body, *rest = value
        return Response(status, body.encode("utf-8") if isinstance(body, str) else body,
                        rest[0] if rest else {})
    raise TypeError(f"a route answered {type(value).__name__}")


def scripted_response(reply):
    """A Response from a scripted reply (a JSON object)."""
    options = dict(reply)
    for name in ("body", "body_end"):
        if name in options:
            options[name] = options[name].encode("utf-8")
    return Response(**options)


class HttpsService:
    """Threaded servers on `host`, one per (scheme, port) of `ports` (port 0:
    any free port, see .ports). Each request is recorded, then answered by
    the latest matching route or else by `fallback` (a callable(Request));
    with neither, 404. `default_headers` are sent unless a reply sets them."""

    def __init__(self, cert, key, ports=(("https", 0),), host="127.0.0.1", fallback=None,
                 default_headers=None, protocol="HTTP/1.1"):
        self._lock = threading.Condition()
        self._requests = []
        self._routes = []  # (path, prefix, host, handler, record)
        self._servers = []
        self.fallback = fallback
        self.default_headers = dict(default_headers or {})
        self.errors = []
        self.ports = []
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        ctx.set_alpn_protocols(["http/1.1"])
        handler = type("Handler", (_Handler,), {"protocol_version": protocol})
        for scheme, port in ports:
            srv = _Server((host, port), handler)
            srv.service = self
            srv.scheme = scheme
            srv.tls = ctx if scheme == "https" else None
            srv.port = srv.server_address[1]
            self.ports.append(srv.port)
            threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.05},
                             name=f"service-{scheme}-{srv.port}", daemon=True).start()
            self._servers.append(srv)

    def close(self):
        for srv in self._servers:
            srv.shutdown()
            srv.server_close()
        self._servers = []

    def route(self, path, handler, host=None, prefix=False, record=True):
        """Answers requests for `path` (a path prefix when prefix=True), on
        every host or only `host`, by handler(Request); record=False keeps
        them out of requests(). Later routes win."""
        with self._lock:
            self._routes.insert(0, (path, prefix, host, handler, record))

    def _find_route(self, req):
        with self._lock:
            routes = list(self._routes)
        for path, prefix, host, handler, record in routes:
            if host is not None and host != req.host:
                continue
            if req.path == path or (prefix and req.path.startswith(path)):
                return handler, record
        return self.fallback, True

    def record(self, req):
        with self._lock:
            self._requests.append(req)
            self._lock.notify_all()

    def forget(self):
        with self._lock:
            self._requests.clear()

    def requests(self, path_prefix="", host=None, after=None):
        """Every request so far whose path starts with `path_prefix` (and
        that arrived after the time.monotonic() value `after`)."""
        with self._lock:
            return [r for r in self._requests
                    if r.path.startswith(path_prefix) and (host is None or r.host == host)
                    and (after is None or r.time > after)]

    def wait(self, found, count, timeout, what):
        """The `count`-th item of found() (called under the lock, re-called
        whenever a request is recorded or notify() is called); raises
        `AssertionError` after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                items = found()
                if len(items) >= count:
                    return items[count - 1]
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = [f"{r.method} {r.scheme}://{r.headers.get('host', '?')}{r.target}"
                            for r in self._requests]
                    raise AssertionError(f"no {what} within {timeout:g} s; requests seen: {seen}")
                self._lock.wait(min(left, 0.2))

    @property
    def lock(self):
        """The lock that wait() holds; notify_all() on it after a change."""
        return self._lock


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    # The TLS handshake runs in the request's thread so that a stalled client
    # cannot hold up the others.
    def finish_request(self, request, client_address):
        try:
            request.settimeout(60)
            request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if self.tls is not None:
                request = self.tls.wrap_socket(request, server_side=True)
            self.RequestHandlerClass(request, client_address, self)
        except (OSError, ssl.SSLError) as e:
            # A client that drops a connection or refuses the certificate is
            # not a fault of the service; keep a note for debugging.
            self.service.errors.append(f"{self.scheme}:{self.port}: {e!r}")
        finally:
            try:
                request.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        self.service.errors.append(f"{self.scheme}:{self.port}: {sys.exc_info()[1]!r}")


class _Handler(BaseHTTPRequestHandler):
    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    def _handle(self):
        srv = self.server
        service = srv.service
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        path, _, query = self.path.partition("?")
        req = Request(self.command, path, query,
                      {k.lower(): v for k, v in self.headers.items()},
                      body, time.monotonic(), srv.scheme, srv.port)
        handler, record = service._find_route(req)
        if record:
            service.record(req)
        if handler is None:
            resp = Response(404, b"not found", {"Content-Type": "text/plain"})
        else:
            try:
                resp = as_response(handler(req))
            except Exception as e:  # a test's handler fault: answer 500, keep serving
                service.errors.append(f"route {path}: {e!r}")
                resp = Response(500, repr(e).encode(), {"Content-Type": "text/plain"})
        self._reply(req, resp)

    def _reply(self, req, resp):
        time.sleep(resp.delay_headers_ms / 1000)
        if resp.close:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        payload = resp.body * resp.body_repeat
        self.send_response(resp.status)
        headers = dict(self.server.service.default_headers)
        headers.update(resp.headers)
        for name, value in headers.items():
            self.send_header(name, value)
        if resp.content_length:
            self.send_header("Content-Length", str(len(payload) + resp.fill_bytes + len(resp.body_end)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.flush()
        if self.command == "HEAD":
            return
        if resp.fill_bytes:
            return self._stream(req, payload, resp.fill_bytes, resp.body_end)
        time.sleep(resp.delay_body_ms / 1000)
        trickle = resp.trickle_ms / 1000
        try:
            if trickle:
                for i in range(len(payload)):
                    time.sleep(trickle)
                    self.wfile.write(payload[i:i + 1])
                    self.wfile.flush()
            else:
                self.wfile.write(payload)
        except OSError:
            self.close_connection = True  # the client gave up; that is its right

    def _stream(self, req, head, fill, end):
        chunk = b"a" * (1 << 16)
        sent, cut = 0, False
        try:
            self.wfile.write(head)
            sent += len(head)
            while sent - len(head) < fill:
                piece = chunk[:fill - (sent - len(head))]
                self.wfile.write(piece)
                sent += len(piece)
            self.wfile.write(end)
            self.wfile.flush()
            sent += len(end)
        except (OSError, ssl.SSLError):
            cut = True
            self.close_connection = True
        with self.server.service.lock:
            req.reply_sent = sent
            req.reply_cut = cut

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_PATCH = _handle


class ScriptedReplies:
    """The program's replies: a queue of scripted replies, then a default,
    set through the control endpoints."""

    def __init__(self, service):
        self._service = service
        self._queue = []
        self._default = {"status": 500, "body": "{}"}
        service.fallback = self._next
        service.route("/__script", self._control, record=False)
        service.route("/__default", self._control, record=False)
        service.route("/__reset", self._control, record=False)
        service.route("/__requests", self._control, record=False)

    def _next(self, _req):
        with self._service.lock:
            reply = self._queue.pop(0) if self._queue else dict(self._default)
        return scripted_response(reply)

    def _control(self, req):
        if req.path == "/__requests" and req.method == "GET":
            with self._service.lock:
                record = [_as_record(r) for r in self._service.requests()]
            return _json_reply(200, record)
        try:
            data = json.loads(req.body or b"null")
        except ValueError:
            return _json_reply(400, {"error": "not JSON"})
        with self._service.lock:
            if req.path == "/__script" and req.method == "POST":
                self._queue.extend(data)
            elif req.path == "/__default" and req.method == "POST":
                self._default = data
            elif req.path == "/__reset" and req.method == "POST":
                self._queue.clear()
                self._service.forget()
            else:
                return _json_reply(404, {"error": "unknown control"})
        return _json_reply(200, {"ok": True})


def _as_record(req):
    entry = {
        "method": req.method,
        "path": req.target,
        "headers": req.headers,
        "body": req.body.decode("utf-8", "replace"),
    }
    if req.reply_sent is not None:
        entry["reply_sent"] = req.reply_sent
        entry["reply_cut"] = req.reply_cut
    return entry


def _json_reply(status, payload):
    return Response(status, json.dumps(payload).encode(), {"Content-Type": "application/json"})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    service = HttpsService(args.cert, args.key, ports=(("https", args.port),), host=args.host)
    ScriptedReplies(service)
    print(service.ports[0], flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
