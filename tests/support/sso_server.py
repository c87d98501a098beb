#!/usr/bin/env python3
"""A scriptable HTTPS service on loopback for the sign-in client's tests.

    sso_server.py --cert server.pem --key server.key [--port 0]

Prints the bound port on its first line of standard output, then serves until
killed. Control endpoints on the same port (never recorded):
  POST /__script    a JSON list of replies, queued for the next requests
  POST /__default   one reply, answered whenever the queue is empty
  GET  /__requests  JSON list of what was received: method, path, headers, body
  POST /__reset     empty the queue and the record
A reply is an object; every member is optional:
  status (200), headers ({}), body (""), body_repeat (1: the body sent N times),
  delay_headers_ms, delay_body_ms (between headers and body), trickle_ms (a
  pause before each byte of the body), close (true: drop the connection
  without answering), content_length (false: omit it and close after the body),
  fill_bytes (N bytes of "a" sent after the body, in large writes, then
  body_end; the record of the request then gains reply_sent, the bytes of the
  body written, and reply_cut, true when the client hung up before the end).
"""
import argparse
import json
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

_lock = threading.Lock()
_queue = []
_default = {"status": 500, "body": "{}"}
_record = []


def _next_reply():
    with _lock:
        return _queue.pop(0) if _queue else dict(_default)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):  # keep test output quiet
        pass

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _answer_control(self, status, payload):
        data = json.dumps(payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def _control(self, body):
        global _default
        if self.path == "/__requests" and self.command == "GET":
            with _lock:
                return self._answer_control(200, list(_record))
        try:
            data = json.loads(body or b"null")
        except ValueError:
            return self._answer_control(400, {"error": "not JSON"})
        with _lock:
            if self.path == "/__script":
                _queue.extend(data)
            elif self.path == "/__default":
                _default = data
            elif self.path == "/__reset":
                _queue.clear()
                _record.clear()
            else:
                return self._answer_control(404, {"error": "unknown control"})
        return self._answer_control(200, {"ok": True})

    def _serve(self):
        body = self._read_body()
        if self.path.startswith("/__"):
            return self._control(body)
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
        }
        with _lock:
            _record.append(entry)
        reply = _next_reply()
        time.sleep(reply.get("delay_headers_ms", 0) / 1000)
        if reply.get("close"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        payload = reply.get("body", "").encode() * reply.get("body_repeat", 1)
        fill = reply.get("fill_bytes", 0)
        end = reply.get("body_end", "").encode()
        self.send_response(reply.get("status", 200))
        for name, value in reply.get("headers", {}).items():
            self.send_header(name, value)
        if reply.get("content_length", True):
            self.send_header("Content-Length", str(len(payload) + fill + len(end)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.flush()
        if fill:
            return self._stream(entry, payload, fill, end)
        time.sleep(reply.get("delay_body_ms", 0) / 1000)
        trickle = reply.get("trickle_ms", 0) / 1000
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

    def _stream(self, entry, head, fill, end):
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
        with _lock:
            entry["reply_sent"] = sent
            entry["reply_cut"] = cut

    do_GET = _serve
    do_POST = _serve
    do_PUT = _serve


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, context):
        super().__init__(address, Handler)
        self.context = context

    # The TLS handshake runs in the request's thread so that a stalled client
    # cannot hold up the others.
    def finish_request(self, request, client_address):
        try:
            request.settimeout(60)
            request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            tls = self.context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        try:
            Handler(tls, client_address, self)
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = Server((args.host, args.port), context)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
