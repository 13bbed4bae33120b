#!/usr/bin/env python3
"""A loopback stand-in for the reporting service and the log collector, for tests and demo runs.

It listens on 127.0.0.1 on a free port of its own and takes POST requests at two addresses:

  /report    the reporting service: the body must come as application/x-www-form-urlencoded
  /collect   the log collector: the body must come as application/json

Every request is recorded in arrival order, whatever it carries: method, path, Content-Type,
the body's bytes, and a verdict: "ok" (answered 200), "wrong-type" (the Content-Type does not
belong to the address; 415) or "unknown-path" (404). A form body is also read the way a standard
form decoder reads it (the field names it finds, in order), a JSON body is checked for being one
JSON document: what a real reader of the body would make of it.

Control: with --control PORT the collector connects to 127.0.0.1:PORT, sends "PORT <n>" and then
takes commands there, one a line: "LOG" answers one "REC <json>" line per record (the body as
hex) and "END"; "CLEAR" forgets the records and answers "OK"; "QUIT" stops it. It also stops when
that connection closes, so it never outlives the program that started it. With --port-file FILE it
writes its port there and runs until it is stopped. --record FILE appends each record to FILE as
one JSON line.
"""

import argparse
import http.server
import json
import socket
import socketserver
import sys
import threading
import urllib.parse

EXPECTED_TYPES = {
    "/report": "application/x-www-form-urlencoded",
    "/collect": "application/json",
}


class Records:
    def __init__(self, record_file):
        self.lock = threading.Lock()
        self.items = []
        self.record_file = record_file

    def add(self, item):
        with self.lock:
            self.items.append(item)
            if self.record_file:
                with open(self.record_file, "a", encoding="ascii") as f:
                    f.write(json.dumps(item) + "\n")

    def take_all(self):
        with self.lock:
            return list(self.items)

    def clear(self):
        with self.lock:
            self.items.clear()


def media_type(content_type):
    return content_type.split(";", 1)[0].strip().lower()


def form_fields(body):
    # Latin-1 keeps every byte as one character, so no body makes the decoder fail.
    pairs = urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True, encoding="latin-1")
    return [name for name, _ in pairs]


def is_json(body):
    try:
        json.loads(body.decode("utf-8"))
        return True
    except ValueError:
        return False


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ReportCollector/1"

    def version_string(self):
        return self.server_version

    def log_message(self, format, *args):
        pass

    def answer(self, status):
        text = b"OK" if status == 200 else b"refused"
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        path = urllib.parse.urlsplit(self.path).path
        content_type = self.headers.get("Content-Type", "")
        expected = EXPECTED_TYPES.get(path)
        if expected is None:
            verdict, status = "unknown-path", 404
        elif media_type(content_type) != expected:
            verdict, status = "wrong-type", 415
        else:
            verdict, status = "ok", 200
        item = {
            "method": "POST",
            "path": path,
            "contentType": content_type,
            "verdict": verdict,
            "body": body.hex(),
            "formFields": form_fields(body) if path == "/report" else None,
            "jsonValid": is_json(body) if path == "/collect" else None,
        }
        self.server.records.add(item)
        self.answer(status)

    def do_GET(self):
        self.server.records.add({"method": "GET", "path": urllib.parse.urlsplit(self.path).path,
                                 "contentType": "", "verdict": "unknown-path", "body": "",
                                 "formFields": None, "jsonValid": None})
        self.answer(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = False


def serve_control(server, port):
    try:
        conn = socket.create_connection(("127.0.0.1", port), timeout=30)
    except OSError:
        server.shutdown()
        return
    conn.settimeout(None)
    conn.sendall(b"PORT %d\n" % server.server_address[1])
    pending = b""
    try:
        while True:
            data = conn.recv(4096)
            if not data:
                break
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                command = line.strip().decode("ascii", "replace")
                if command == "LOG":
                    out = b"".join(b"REC " + json.dumps(r).encode("ascii") + b"\n"
                                   for r in server.records.take_all())
                    conn.sendall(out + b"END\n")
                elif command == "CLEAR":
                    server.records.clear()
                    conn.sendall(b"OK\n")
                elif command == "QUIT":
                    raise EOFError
    except (OSError, EOFError):
        pass
    finally:
        conn.close()
        server.shutdown()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--control", type=int, help="port of the starting program's control socket")
    ap.add_argument("--port-file", help="write the port here and run until stopped")
    ap.add_argument("--record", help="append every record to this file as a JSON line")
    args = ap.parse_args()
    if not args.control and not args.port_file:
        ap.error("give --control or --port-file")
    server = Server(("127.0.0.1", 0), Handler)
    server.records = Records(args.record)
    if args.port_file:
        with open(args.port_file, "w", encoding="ascii") as f:
            f.write("%d\n" % server.server_address[1])
    if args.control:
        threading.Thread(target=serve_control, args=(server, args.control), daemon=True).start()
    server.serve_forever()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
