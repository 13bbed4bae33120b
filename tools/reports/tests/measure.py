#!/usr/bin/python3
"""The service's figures, for its README: reports stored per second by one process on SQLite and
by four processes on one PostgreSQL (SENDERS senders, EVENTS reports, the p99 answer time), and
the dashboard's summary over a million stored reports on each.

  tools/reports/tests/measure.py [--events 100000] [--senders 200] [--stored 1000000]

Each PostgreSQL run has a cluster of its own in a temporary folder. Prints one line of JSON a figure."""
import argparse
import copy
import datetime
import json
import os
import shutil
import statistics
import sys
import tempfile
import time
import uuid

sys.path[:0] = [os.path.dirname(os.path.abspath(__file__)), os.path.dirname(os.path.dirname(os.path.abspath(__file__)))]
from load import load  # noqa: E402
from reports.app import received  # noqa: E402
from reports.store import open_store  # noqa: E402
from support import Postgres, Service, life_bodies  # noqa: E402


def throughput(db, processes, events, senders):
    services = [Service(db) for _ in range(processes)]
    try:
        return load([s.url for s in services], senders=senders, events=events, clients=4)
    finally:
        for s in services:
            s.stop()


def fill(db, count):
    """count stored reports: the recorded life again and again, over 30 days, two brands, two
    variants and three languages, each life an installation of its own."""
    store = open_store(db)
    life = [received(c, b, None, "cp1252") for c, b in life_bodies()]
    start = datetime.datetime.utcnow() - datetime.timedelta(days=30)
    batch, n, lives = [], 0, 0
    while n < count:
        lives += 1
        ident = str(uuid.UUID(int=lives)).upper()
        second = str(uuid.UUID(int=lives + (1 << 64))).upper()
        when = start + datetime.timedelta(seconds=(lives * 7919) % (30 * 86400))
        for r in life:
            row = copy.copy(r)
            old = row.get("installation_id")
            if old:
                row["installation_id"] = ident if old == life[0]["installation_id"] else second
                row["run_key"] = row["installation_id"] + "|" + (row.get("start_time") or "")
            row["received_at"] = when
            row["day"] = when.strftime("%Y-%m-%d")
            row["brand_id"] = 31 if lives % 3 else 44
            if row.get("test_version") is not None and row["test_version"] >= 0:
                row["test_version"] = 5 + lives % 2
            if row.get("event") == 1:
                row["language"] = str(lives % 3)
            batch.append(row)
            n += 1
            if n == count:
                break
        if len(batch) >= 5000:
            store.insert(batch)
            batch = []
    store.insert(batch)
    return store


def query_time(db, count):
    t = time.monotonic()
    fill(db, count)
    filled = time.monotonic() - t
    service = Service(db)
    s = None
    try:
        times = []
        for query in ("", "", "", "?brand=44&variant=6"):
            t = time.monotonic()
            got = service.json("/api/summary" + query)
            times.append(time.monotonic() - t)
            s = s if query else got
        return {"stored": service.json("/api/stats")["stored"], "fillSeconds": round(filled, 1),
                "summarySeconds": round(statistics.median(times[:3]), 2), "filteredSummarySeconds": round(times[3], 2),
                "funnel": s["funnel"]}
    finally:
        service.stop()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--events", type=int, default=100000)
    p.add_argument("--senders", type=int, default=200)
    p.add_argument("--stored", type=int, default=1000000)
    p.add_argument("--only", choices=["sqlite", "postgresql", "query"], action="append")
    a = p.parse_args()
    only = set(a.only or ["sqlite", "postgresql", "query"])
    work = tempfile.mkdtemp(prefix="reports-measure-")
    try:
        if "sqlite" in only:
            print(json.dumps({"measure": "one process, SQLite", **throughput(os.path.join(work, "load.sqlite"), 1, a.events, a.senders)}), flush=True)
        if "postgresql" in only:
            pg = Postgres()
            try:
                print(json.dumps({"measure": "four processes, PostgreSQL", **throughput(pg.database("load"), 4, a.events, a.senders)}), flush=True)
            finally:
                pg.stop()
        if "query" in only:
            print(json.dumps({"measure": "summary over stored reports, SQLite", **query_time(os.path.join(work, "query.sqlite"), a.stored)}), flush=True)
            pg = Postgres()
            try:
                print(json.dumps({"measure": "summary over stored reports, PostgreSQL", **query_time(pg.database("query"), a.stored)}), flush=True)
            finally:
                pg.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
