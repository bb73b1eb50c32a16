#!/usr/bin/env python3
"""HTTPS server on 127.0.0.1 for the maintenance tests.

Serves what <dir>/routes.json says, re-read on every request:
  {"/version.json": {"status": 200, "file": "manifest.json", "cut": 100}, ...}
keyed by the path without its query. "cut" announces the whole file but sends only
that many bytes and drops the connection. "wait" delays the response by that many
seconds; "pieces" sends the body in that many parts with "gap" seconds (default:
"wait") before each later part (a slow server). "hang" keeps the connection open that
many seconds after the "cut" bytes before dropping it (a stalled link). "range" honours
"Range: bytes=N-" with a 206 answer (416 when N is past the end). "location" adds that
Location header (for redirects). "slow_headers" sends that many extra header lines,
"wait" seconds apart. Every request is appended to
<dir>/requests.jsonl as {"method", "path", "headers", "body_file"}; request bodies are
kept as <dir>/body-<n>. The chosen port is written to <dir>/port. The server ends by
itself after --lifetime seconds.
"""
import argparse
import http.server
import json
import os
import ssl
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--dir", required=True)
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--lifetime", type=float, default=300)
parser.add_argument("--plain", action="store_true", help="serve http:// instead of https://")
args = parser.parse_args()

lock = threading.Lock()
counter = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # A client that stops talking ends its own connection, not the server.
    timeout = 90

    def setup(self):
        # The TLS handshake runs here, on the connection's own thread: done in accept()
        # on the serving thread, one client that never finished it would stall every
        # later request.
        super().setup()
        if not args.plain:
            self.request.do_handshake()

    def log_message(self, *a):
        pass

    def record(self, body):
        with lock:
            counter[0] += 1
            body_file = ""
            if body is not None:
                body_file = "body-%d" % counter[0]
                with open(os.path.join(args.dir, body_file), "wb") as f:
                    f.write(body)
            entry = {"method": self.command, "path": self.path,
                     "headers": {k.lower(): v for k, v in self.headers.items()},
                     "body_file": body_file}
            with open(os.path.join(args.dir, "requests.jsonl"), "a") as f:
                f.write(json.dumps(entry) + "\n")

    def answer(self):
        try:
            with open(os.path.join(args.dir, "routes.json")) as f:
                routes = json.load(f)
        except OSError:
            routes = {}
        route = routes.get(self.path.split("?", 1)[0])
        if route is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = b""
        if route.get("file"):
            with open(os.path.join(args.dir, route["file"]), "rb") as f:
                data = f.read()
        wait = route.get("wait", 0)
        status = route.get("status", 200)
        extra = {}
        asked = self.headers.get("Range", "")
        if route.get("range") and asked.startswith("bytes=") and asked.endswith("-"):
            # "range_shift" makes a server that answers with another part than asked.
            first = int(asked[len("bytes="):-1]) + route.get("range_shift", 0)
            if first >= len(data):
                extra["Content-Range"] = "bytes */%d" % len(data)
                status, data = 416, b""
            else:
                status = 206
                extra["Content-Range"] = "bytes %d-%d/%d" % (first, len(data) - 1, len(data))
                data = data[first:]
        if route.get("location"):
            extra["Location"] = route["location"]
        slow_headers = route.get("slow_headers", 0)
        if not slow_headers:
            time.sleep(wait)
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        for name, value in extra.items():
            self.send_header(name, value)
        if slow_headers:
            # Each line on its own after a pause: every packet comes in time, the
            # answer as a whole does not.
            self.flush_headers()
            for i in range(slow_headers):
                time.sleep(wait)
                self.wfile.write(b"X-Slow-%d: %d\r\n" % (i, i))
                self.wfile.flush()
        self.end_headers()
        pieces = route.get("pieces")
        if pieces:
            gap = route.get("gap", wait)
            size = (len(data) + pieces - 1) // pieces
            for i in range(pieces):
                if i > 0:
                    time.sleep(gap)
                self.wfile.write(data[i * size:(i + 1) * size])
                self.wfile.flush()
            return
        cut = route.get("cut")
        if cut is not None:
            self.wfile.write(data[:cut])
            self.wfile.flush()
            time.sleep(route.get("hang", 0))
            self.close_connection = True
            return
        self.wfile.write(data)

    def do_GET(self):
        self.record(None)
        self.answer()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.record(self.rfile.read(length))
        self.answer()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if not args.plain:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
threading.Timer(args.lifetime, server.shutdown).start()
with open(os.path.join(args.dir, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.replace(os.path.join(args.dir, "port.tmp"), os.path.join(args.dir, "port"))
server.serve_forever()
os._exit(0)
