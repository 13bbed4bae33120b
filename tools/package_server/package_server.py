#!/usr/bin/env python3
"""A small HTTP server that serves packages to the tests, the benchmark and the demo.

It listens on 127.0.0.1 on a free port and can misbehave on request. What a request gets is
chosen by its query text:

  size=N          a generated body of N bytes (see pattern_byte); file=NAME serves NAME from --root
  status=C        answer with status C (a short text body) instead of the file
  location=URL    add a Location header (with status=3xx: a redirect)
  nolength=1      no Content-Length header; the connection closes after the body
  length=N        declare Content-Length N whatever the body's real size
  drop=N          reset the connection after N bytes of the body (and a short pause)
  chunk=N         send the body in pieces of N bytes ...
  delay=MS        ... and wait MS milliseconds before each piece (a slow body)
  wait=MS         wait MS milliseconds before answering at all
  stall=MS        wait MS milliseconds once, after stallafter=N bytes of the body
  cache=1         make the answer cacheable (Cache-Control, ETag, Last-Modified)
  first=K         the first K requests of the same target use the f_-prefixed values instead
                  (f_status=503, f_size=..., f_nolength=1...), the later ones the plain values

Every request is recorded (method, target, headers) before it is answered.

Control: with --control PORT the server connects to 127.0.0.1:PORT, sends "PORT <n>" and then
takes commands there, one a line: "LOG <prefix>" answers the recorded requests whose target
starts with prefix ("REQ <method> <target>", then "H <name>: <value>" lines, "END" at the end),
"QUIT" stops it. The server also stops when that connection closes, so it never outlives the
program that started it. With --port-file FILE it writes its port there instead and runs until
it is stopped.
"""

import argparse
import http.server
import os
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse

PERIOD = 65521  # prime, so the pattern never lines up with block boundaries


def pattern_byte(i):
    """The generated body's byte at offset i; the tests compute the same."""
    j = i % PERIOD
    return ((j * 2654435761) >> 13) & 0xFF


PATTERN = bytes(pattern_byte(j) for j in range(PERIOD))
# Long enough to slice any piece of up to 1 MiB starting at any phase of the period.
PATTERN_RUN = PATTERN * (1 + (1 << 20) // PERIOD + 1)


class State:
    def __init__(self, root):
        self.root = root
        self.lock = threading.Lock()
        self.requests = []
        self.counts = {}

    def record(self, method, target, headers):
        with self.lock:
            self.requests.append((method, target, list(headers.items())))
            n = self.counts.get(target, 0)
            self.counts[target] = n + 1
            return n


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PackageServer/1"

    def version_string(self):
        return self.server_version

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        state = self.server.state
        index = state.record(self.command, self.path, self.headers)
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        params = {k: v[-1] for k, v in query.items()}
        first = int(params.get("first", "0"))
        if index < first:
            for k in [k for k in params if k.startswith("f_")]:
                params[k[2:]] = params[k]
        try:
            self.answer(params)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def answer(self, p):
        if "wait" in p:
            time.sleep(int(p["wait"]) / 1000.0)
        if "status" in p and int(p["status"]) != 200:
            code = int(p["status"])
            body = ("status %d\n" % code).encode()
            self.send_response(code)
            if "location" in p:
                self.send_header("Location", p["location"])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return

        path = None
        if "file" in p:
            path = os.path.join(self.server.state.root or ".", os.path.basename(p["file"]))
            size = os.path.getsize(path)
        else:
            size = int(p.get("size", "0"))

        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        nolength = p.get("nolength") == "1"
        if not nolength:
            self.send_header("Content-Length", p.get("length", str(size)))
        if nolength or "length" in p or "drop" in p:
            self.send_header("Connection", "close")
            self.close_connection = True
        if p.get("cache") == "1":
            self.send_header("Cache-Control", "public, max-age=3600")
            self.send_header("ETag", '"v1"')
            self.send_header("Last-Modified", "Mon, 02 Jan 2023 10:00:00 GMT")
        self.end_headers()

        drop = int(p["drop"]) if "drop" in p else None
        limit = size if drop is None else min(size, drop)
        chunk = int(p.get("chunk", str(1 << 20)))
        delay = int(p.get("delay", "0")) / 1000.0
        stall = int(p.get("stall", "0")) / 1000.0
        stall_after = int(p.get("stallafter", "0"))

        if path is not None and not (delay or stall or drop is not None):
            with open(path, "rb") as f:
                self.wfile.flush()
                self.connection.sendfile(f, 0, size)
            return

        f = open(path, "rb") if path is not None else None
        try:
            sent = 0
            while sent < limit:
                if stall and sent >= stall_after:
                    time.sleep(stall)
                    stall = 0
                n = min(chunk, limit - sent)
                if stall and sent < stall_after:
                    n = min(n, stall_after - sent)
                if delay:
                    time.sleep(delay)
                if f is not None:
                    piece = f.read(n)
                else:
                    phase = sent % PERIOD
                    piece = memoryview(PATTERN_RUN)[phase:phase + n]
                self.wfile.write(piece)
                sent += n
            self.wfile.flush()
        finally:
            if f is not None:
                f.close()
        if drop is not None:
            # A reset rather than an orderly close: the peer sees the connection break. The
            # pause first lets the peer take in what was sent, which a reset would discard.
            time.sleep(1.0)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve_control(server, port):
    try:
        conn = socket.create_connection(("127.0.0.1", port), timeout=30)
    except (OSError, OverflowError) as e:
        sys.stderr.write("cannot reach the control port %s: %s\n" % (port, e))
        sys.stderr.flush()
        os._exit(2)
    conn.settimeout(None)
    conn.sendall(("PORT %d\n" % server.server_address[1]).encode())
    reader = conn.makefile("r", encoding="latin-1", newline="\n")
    for line in reader:
        line = line.rstrip("\r\n")
        if line.startswith("LOG"):
            prefix = line[4:]
            out = []
            with server.state.lock:
                for method, target, headers in server.state.requests:
                    if target.startswith(prefix):
                        out.append("REQ %s %s\n" % (method, target))
                        out.extend("H %s: %s\n" % (k, v) for k, v in headers)
            out.append("END\n")
            conn.sendall("".join(out).encode("latin-1", "replace"))
        elif line == "QUIT":
            break
    # The program that started the server is gone or asked it to stop.
    os._exit(0)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--control", type=int, help="port of the starting program's control socket")
    ap.add_argument("--port-file", help="write the chosen port to this file")
    ap.add_argument("--root", help="folder of the files served with file=NAME")
    args = ap.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.state = State(args.root)
    port = server.server_address[1]
    if args.control:
        threading.Thread(target=serve_control, args=(server, args.control), daemon=True).start()
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    if not args.control and not args.port_file:
        print(port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
