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
  ranges=V        give a validator and answer Range requests (206 with Content-Range) while
                  If-Range names it; V is etag, lastmod (Last-Modified only) or weak (a weak
                  ETag and Last-Modified)
  norange=1       with ranges=: give the validator but ignore Range (always 200)
  badstart=K      with ranges=: a partial answer starts K bytes after the asked start
  cut=N           every answer breaks off with a reset after N bytes of its body
  change=1        the file changes between requests: request k gets version k (its own ETag
                  and Last-Modified, body bytes xor (37 k) & 0xFF)
  digest=D        a digest of the whole body: md5 (Content-MD5), sha256 (Digest) or repr
                  (Repr-Digest); baddigest=1 states a wrong one
  proxyauth=1     act as a proxy that wants a login: a request in proxy form (an absolute
                  address) without Proxy-Authorization gets 407 with Proxy-Authenticate
  first=K         the first K requests of the same target use the f_-prefixed values instead
                  (f_status=503, f_size=..., f_nolength=1...), the later ones the plain values

Every request is recorded (method, target, headers) before it is answered.

Control: with --control PORT the server connects to 127.0.0.1:PORT, sends "PORT <n>" and then
takes commands there, one a line: "LOG <prefix>" answers the recorded requests whose target
starts with prefix ("REQ <method> <target>", then "H <name>: <value>" lines, "END" at the end),
"QUIT" stops it. The server also stops when that connection closes, so it never outlives the
program that started it. With --port-file FILE it writes its port there instead and runs until
it is stopped. With --tls PEM (a certificate followed by its key) it speaks HTTPS instead.
With --sent-log FILE it appends a line "<target> <body bytes sent>" for every
body it sends (the benchmark's count of bytes received).
"""

import argparse
import base64
import hashlib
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


def version_body(size, version):
    """The generated body of a version (version 0 is the plain pattern)."""
    body = bytearray((PATTERN * (size // PERIOD + 1))[:size])
    mask = (37 * version) & 0xFF
    if mask:
        body = bytes(b ^ mask for b in body)
    return bytes(body)


_digests = {}


def body_digest(kind, size, version, path):
    key = (kind, size, version, path)
    if key not in _digests:
        h = hashlib.md5() if kind == "md5" else hashlib.sha256()
        if path is not None:
            with open(path, "rb") as f:
                for piece in iter(lambda: f.read(1 << 20), b""):
                    h.update(piece)
        else:
            h.update(version_body(size, version))
        _digests[key] = h.digest()
    return _digests[key]


def range_start(header):
    """N of "bytes=N-" or "bytes=N-M"; None for anything else."""
    if not header or not header.startswith("bytes="):
        return None
    first, sep, _ = header[6:].partition("-")
    if not sep or not first.strip().isdigit():
        return None
    return int(first)


class State:
    def __init__(self, root):
        self.root = root
        self.sent_log = None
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
        params["_index"] = index
        try:
            self.answer(params)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def answer(self, p):
        if "wait" in p:
            time.sleep(int(p["wait"]) / 1000.0)
        if p.get("proxyauth") == "1" and self.path.startswith("http://") and "Proxy-Authorization" not in self.headers:
            body = b"proxy login needed\n"
            self.send_response(407)
            self.send_header("Proxy-Authenticate", 'Basic realm="package tests"')
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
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

        version = p["_index"] if p.get("change") == "1" else 0
        mask = (37 * version) & 0xFF
        ranges = p.get("ranges")
        etag = lastmod = None
        if ranges:
            etag = {"etag": '"r%d-%d"' % (size, version), "weak": 'W/"r%d-%d"' % (size, version)}.get(ranges)
            if ranges in ("lastmod", "weak"):
                lastmod = "Mon, %02d Jan 2024 10:00:00 GMT" % (1 + version % 28)
        start = 0
        partial = False
        if ranges and p.get("norange") != "1":
            asked = range_start(self.headers.get("Range"))
            condition = self.headers.get("If-Range")
            if asked is not None and (condition is None or condition in (etag, lastmod)):
                if asked >= size:
                    self.send_response(416)
                    self.send_header("Content-Range", "bytes */%d" % size)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                partial = True
                start = min(size - 1, asked + int(p.get("badstart", "0")))

        self.send_response(206 if partial else 200)
        self.send_header("Content-Type", "application/octet-stream")
        if etag:
            self.send_header("ETag", etag)
        if lastmod:
            self.send_header("Last-Modified", lastmod)
        if ranges:
            self.send_header("Accept-Ranges", "bytes")
        if partial:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        if "digest" in p:
            value = body_digest("md5" if p["digest"] == "md5" else "sha256", size, version, path)
            if p.get("baddigest") == "1":
                value = bytes([value[0] ^ 1]) + value[1:]
            text = base64.b64encode(value).decode()
            name = {"md5": "Content-MD5", "sha256": "Digest", "repr": "Repr-Digest"}[p["digest"]]
            self.send_header(name, {"md5": text, "sha256": "sha-256=" + text, "repr": "sha-256=:%s:" % text}[p["digest"]])
        nolength = p.get("nolength") == "1"
        if not nolength:
            self.send_header("Content-Length", p.get("length", str(size - start)))
        if nolength or "length" in p or "drop" in p or "cut" in p:
            self.send_header("Connection", "close")
            self.close_connection = True
        if p.get("cache") == "1":
            self.send_header("Cache-Control", "public, max-age=3600")
            self.send_header("ETag", '"v1"')
            self.send_header("Last-Modified", "Mon, 02 Jan 2023 10:00:00 GMT")
        self.end_headers()

        drop = int(p["drop"]) if "drop" in p else None
        if "cut" in p:
            drop = int(p["cut"]) if drop is None else min(drop, int(p["cut"]))
        limit = size - start if drop is None else min(size - start, drop)
        self.log_sent(limit)
        chunk = int(p.get("chunk", str(1 << 20)))
        delay = int(p.get("delay", "0")) / 1000.0
        stall = int(p.get("stall", "0")) / 1000.0
        stall_after = int(p.get("stallafter", "0"))

        if path is not None and not (delay or stall or drop is not None):
            with open(path, "rb") as f:
                self.wfile.flush()
                self.connection.sendfile(f, start, size - start)
            return

        f = open(path, "rb") if path is not None else None
        if f is not None:
            f.seek(start)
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
                    phase = (start + sent) % PERIOD
                    piece = memoryview(PATTERN_RUN)[phase:phase + n]
                    if mask:
                        piece = bytes(b ^ mask for b in piece)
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


def _log_sent(self, count):
    log = self.server.state.sent_log
    if log:
        with self.server.state.lock, open(log, "a") as f:
            f.write("%s %d\n" % (self.path, count))


Handler.log_sent = _log_sent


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
    ap.add_argument("--tls", help="serve HTTPS with this certificate and key (one PEM file)")
    ap.add_argument("--sent-log", help="append the body bytes of every answer to this file")
    args = ap.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.state = State(args.root)
    server.state.sent_log = args.sent_log
    if args.tls:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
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
