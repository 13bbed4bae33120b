"""tools/reports/run.sh [--db URL] [--host H] [--port N] [--raw-days N] [--codepage CP]"""
import argparse
import logging
import os
import socket
import sys

import uvicorn

from .app import create_app
from .store import open_store


def main(argv=None):
    p = argparse.ArgumentParser(prog="tools/reports/run.sh", description="The brand's reports service and dashboard.")
    p.add_argument("--db", default="reports.sqlite",
                   help="an SQLite file (default reports.sqlite) or a database URL (sqlite:///FILE, postgresql://USER@HOST:PORT/DB)")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=8600, help="0 picks a free port")
    p.add_argument("--raw-days", type=float, default=30, help="days a raw body is kept (the parsed fields stay)")
    p.add_argument("--codepage", default="cp1252", help="the ANSI code page of the program's form text")
    p.add_argument("--reuse-port", action="store_true", help="let several processes listen on one port")
    p.add_argument("--open-dashboard", action="store_true",
                   help="serve the dashboard beyond the loopback without a password")
    args = p.parse_args(argv)
    # The reports hold host names and addresses of the brand's users: off the loopback the
    # dashboard asks for the password of REPORTS_DASHBOARD_PASSWORD unless told otherwise.
    password = os.environ.get("REPORTS_DASHBOARD_PASSWORD") or None
    loopback = args.host in ("127.0.0.1", "::1", "localhost") or args.host.startswith("127.")
    if not loopback and not password and not args.open_dashboard:
        p.error("--host %s serves the dashboard beyond this machine: set REPORTS_DASHBOARD_PASSWORD "
                "(or give --open-dashboard)" % args.host)
    logging.basicConfig(level=logging.INFO, format="reports: %(message)s")

    # The schema is brought up to date before the port opens: once "listening" is printed, the
    # service answers.
    store = open_store(args.db)
    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if args.reuse_port:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    sock.bind((args.host, args.port))
    sock.listen(2048)
    port = sock.getsockname()[1]
    host = "[%s]" % args.host if family == socket.AF_INET6 else args.host
    print("listening on http://%s:%d" % (host, port), flush=True)
    config = uvicorn.Config(create_app(store, args.codepage, args.raw_days, password=password), log_level="warning",
                            access_log=False, loop="uvloop", http="httptools", backlog=2048)
    uvicorn.Server(config).run(sockets=[sock])
    return 0


if __name__ == "__main__":
    sys.exit(main())
