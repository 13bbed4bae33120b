"""The service as the program meets it (its own process, HTTP on the loopback), on SQLite and on
a PostgreSQL of the suite's own: the same cases for both."""
import base64
import collections
import csv
import datetime
import io
import json
import os
import shutil
import subprocess
import tempfile
import threading
import unittest
import uuid

import sqlalchemy as sa

from load import load
from reports.app import received
from reports.store import EVENT_COLUMNS, MIGRATIONS, TYPES, events, open_store, raw_bodies, schema_version
from support import RUN, Postgres, Service, life_bodies

# What the recorded life is: install, two updates, uninstall, an installation whose download failed.
LIFE_FUNNEL = {"started": 2, "downloadStarted": 2, "downloaded": 1, "installed": 1, "uninstalls": 1,
               "updatesStarted": 2, "updated": 2}


def sent_counts(bodies):
    counts = collections.defaultdict(lambda: {"report": 0, "collect": 0})
    for channel, body in bodies:
        if channel == "collect":
            event = json.loads(body)["EventTypeID"]
        else:
            event = body.split(b"&EventTypeID=", 1)[1].split(b"&", 1)[0].decode()
        counts[str(int(event))][channel] += 1
    return counts


def relabel(bodies, brand, variant):
    """The life's bodies as another brand's, with another setup variant and installation ids of
    their own (both channels write these as quoted text)."""
    ids = {json.loads(b)["InstallationId"].encode() for c, b in bodies if c == "collect"}
    fresh = {i: str(uuid.uuid4()).upper().encode() for i in ids}
    out = []
    for channel, body in bodies:
        for old, new in fresh.items():
            body = body.replace(old, new)
        for sep in (b'": "', b'":"'):
            body = body.replace(b'"brandId' + sep + b'31"', b'"brandId' + sep + b'%d"' % brand)
            body = body.replace(b'"testVersion' + sep + b'5"', b'"testVersion' + sep + b'%d"' % variant)
        out.append((channel, body))
    return out


class ServiceCases:
    """Each case gets an empty database of its own (make_db)."""

    def start(self, *extra, db=None):
        db = db or self.make_db()
        service = Service(db, *extra)
        self.addCleanup(service.stop)
        return service, db

    def send_all(self, service, bodies):
        for channel, body in bodies:
            status, answer = service.send(channel, body)
            self.assertEqual((200, b"ok"), (status, answer))

    def test_a_whole_life_is_stored_and_counted(self):
        service, db = self.start()
        bodies = life_bodies()
        self.send_all(service, bodies)
        self.assertEqual(len(bodies), service.settle(len(bodies))["stored"])
        s = service.json("/api/summary")
        self.assertEqual(0, s["unparsable"])
        self.assertEqual(LIFE_FUNNEL, s["funnel"])
        self.assertEqual({e: {"report": c["report"], "collect": c["collect"]} for e, c in sent_counts(bodies).items()},
                         {e: {"report": c["report"], "collect": c["collect"]} for e, c in s["counts"].items()})
        self.assertEqual([(7, "download", 1)], [(f["event"], f["step"], f["runs"]) for f in s["failures"]])
        self.assertIn("Downloading installation package file has failed", s["failures"][0]["latestError"])
        self.assertEqual(1, s["downloads"]["count"])
        self.assertEqual([31], s["brands"])
        self.assertEqual([5], s["variants"])
        # The version installed is the one both updates started from.
        self.assertEqual([{"version": "p-3-en-4-2.0-0-40", "installed": 1, "updatedFrom": 2, "updatedTo": 0}], s["versions"])
        self.assertEqual(len(bodies), sum(l["events"] for l in s["languages"]))
        self.assertEqual(["0"], [l["language"] for l in s["languages"]])
        # Every stored event of the installations, its raw body the one sent.
        ids = {json.loads(b)["InstallationId"] for c, b in bodies if c == "collect"}
        stored = [e for i in sorted(ids) for e in service.json("/api/events?installation=" + i)]
        self.assertEqual(sorted(b for _, b in bodies), sorted(base64.b64decode(e["rawBase64"]) for e in stored))
        for e in stored:
            self.assertTrue({"event", "installationId", "channel", "receivedAt", "errorCode", "raw"} <= set(e))

    def test_each_table_exports_as_csv(self):
        service, _ = self.start()
        bodies = life_bodies()
        self.send_all(service, bodies)
        service.settle(len(bodies))
        s = service.json("/api/summary")
        for name, rows in (("daily", s["daily"]), ("giveUps", s["giveUps"]), ("failures", s["failures"]),
                           ("versions", s["versions"]), ("languages", s["languages"])):
            with self.subTest(table=name):
                status, body, headers = service.get("/api/table/%s.csv" % name)
                self.assertEqual(200, status)
                self.assertTrue(headers["Content-Type"].startswith("text/csv"))
                got = list(csv.DictReader(io.StringIO(body.decode("utf-8"))))
                self.assertEqual([{k: "" if v is None else str(v) for k, v in r.items()} for r in rows],
                                 [{k: v for k, v in r.items() if k in rows[0]} for r in got] if rows else got)
        self.assertEqual(404, service.get("/api/table/nothing.csv")[0])

    def test_the_dashboard_asks_for_its_password_and_the_reports_do_not(self):
        db = self.make_db()
        os.environ["REPORTS_DASHBOARD_PASSWORD"] = "s3cret:ish"
        try:
            service = Service(db)
        finally:
            del os.environ["REPORTS_DASHBOARD_PASSWORD"]
        self.addCleanup(service.stop)
        channel, body = life_bodies()[0]
        self.assertEqual((200, b"ok"), service.send(channel, body))
        for path in ("/", "/api/summary", "/api/events?installation=x", "/api/table/daily.csv", "/static/dashboard.js"):
            with self.subTest(path=path):
                self.assertEqual(401, service.get(path)[0])
                for wrong in ("x:s3cret", "x:s3cret:is", "garbage"):
                    self.assertEqual(401, service.get(path, auth=wrong)[0])
                self.assertEqual(200, service.get(path, auth="brand:s3cret:ish")[0])
        # Off the loopback without a password it does not start.
        refused = subprocess.run([RUN, "--db", db, "--host", "0.0.0.0", "--port", "0"], capture_output=True, text=True, timeout=60)
        self.assertEqual(2, refused.returncode)
        self.assertIn("REPORTS_DASHBOARD_PASSWORD", refused.stderr)

    def test_csv_cells_that_a_spreadsheet_would_run_are_quoted(self):
        service, _ = self.start()
        form = next(b for c, b in life_bodies() if c == "report" and b"&EventTypeID=7&" in b)
        head, rest = form.split(b'"Error": "', 1)
        self.assertEqual((200, b"ok"), service.send("report", head + b'"Error": "=HYPERLINK(1)", "CID": ' + rest.split(b'", "CID": ', 1)[1]))
        service.settle(1)
        rows = list(csv.DictReader(io.StringIO(service.get("/api/table/failures.csv")[1].decode())))
        self.assertEqual(["'=HYPERLINK(1)"], [r["latestError"] for r in rows])

    def test_unreadable_bodies_are_kept_raw_answered_and_counted(self):
        service, db = self.start()
        form = next(b for c, b in life_bodies() if c == "report")
        cases = [
            ("report", b""),
            ("report", b"garbage&&=="),
            ("report", form[:len(form) // 2]),
            ("report", form.split(b"&EventData=")[0]),
            ("report", form.replace(b"EventTypeID=", b"EventTypeID=x")),
            ("collect", b"{not json"),
            ("collect", b"[1, 2]"),
            ("collect", b'{"EventTypeID": "3", "EventData": "text"}'),
            ("collect", b'{"EventTypeID": "three", "InstallationId": "x"}'),
            ("collect", b"\xff\xfe{}"),
            ("collect", b"x" * (1536 * 1024)),
        ]
        for channel, body in cases:
            with self.subTest(channel=channel, body=body[:40]):
                self.assertEqual((200, b"ok"), service.send(channel, body))
        # A wrong content type is still the program's report.
        self.assertEqual((200, b"ok"), service.post("/report", form, "text/plain"))
        self.assertEqual(len(cases) + 1, service.settle(len(cases) + 1)["stored"])
        s = service.json("/api/summary")
        self.assertEqual(len(cases), s["unparsable"])
        store = open_store(db)
        with store.engine.connect() as conn:
            kept = conn.execute(sa.select(raw_bodies.c.raw, events.c.raw_size, events.c.parse_error)
                                .select_from(events.join(raw_bodies, raw_bodies.c.event_key == events.c.event_key))
                                .where(events.c.parse_ok.is_(False)).order_by(events.c.id)).all()
        self.assertEqual([b[:1 << 20] for _, b in cases], [bytes(r) for r, _, _ in kept])
        self.assertEqual(1536 * 1024, kept[-1][1])
        self.assertEqual("body over 1 MiB", kept[-1][2])

    def test_filters_by_date_brand_and_variant(self):
        service, db = self.start()
        bodies = life_bodies()
        other = relabel(bodies, 44, 6)
        self.send_all(service, bodies + other)
        service.settle(2 * len(bodies))
        # Last year's reports of brand 31, put straight into the store.
        old = datetime.datetime(2025, 3, 2, 10, 0, 0)
        rows = [dict(received(c, b, None, "cp1252"), received_at=old, day="2025-03-02") for c, b in relabel(bodies, 31, 5)]
        open_store(db).insert(rows)
        everything = service.json("/api/summary")
        self.assertEqual(3 * len(bodies), everything["stored"])
        self.assertEqual([31, 44], everything["brands"])
        self.assertEqual([5, 6], everything["variants"])
        today = datetime.datetime.utcnow().strftime("%Y-%m-%d")
        for query, funnel, stored in (
                ("brand=44", LIFE_FUNNEL, len(bodies)),
                ("variant=5", {k: 2 * v for k, v in LIFE_FUNNEL.items()}, 2 * len(bodies)),
                ("brand=31&variant=5&from=" + today, LIFE_FUNNEL, len(bodies)),
                ("to=2025-12-31", LIFE_FUNNEL, len(bodies)),
                ("from=2025-03-02&to=2025-03-02&brand=31", LIFE_FUNNEL, len(bodies)),
                ("from=2025-03-03&to=2025-12-31", {k: 0 for k in LIFE_FUNNEL}, 0),
                ("brand=44&variant=5", {k: 0 for k in LIFE_FUNNEL}, 0)):
            with self.subTest(query=query):
                s = service.json("/api/summary?" + query)
                self.assertEqual(funnel, s["funnel"])
                self.assertEqual(stored, s["stored"])
        self.assertEqual(["2025-03-02", today], sorted({d["day"] for d in everything["daily"]}))
        for bad in ("from=yesterday", "to=2025-1-1", "brand=x", "variant=1.5", "from=2025-01-01'--"):
            with self.subTest(bad=bad):
                self.assertEqual(400, service.get("/api/summary?" + bad)[0])

    def test_raw_bodies_expire_and_the_counts_stay(self):
        db = self.make_db()
        bodies = life_bodies()
        old = datetime.datetime.utcnow() - datetime.timedelta(days=40)
        store = open_store(db)
        store.insert([dict(received(c, b, None, "cp1252"), received_at=old, day=old.strftime("%Y-%m-%d")) for c, b in bodies])
        store.insert([received(c, b, None, "cp1252") for c, b in bodies[:3]])
        before = json.loads(json.dumps(store.summary({})))
        self.assertEqual(LIFE_FUNNEL, before["funnel"])
        service, _ = self.start("--raw-days", "30", db=db)

        def kept():
            with store.engine.connect() as conn:
                return conn.execute(sa.select(sa.func.count()).select_from(raw_bodies)).scalar_one()
        for _ in range(400):
            if kept() == 3:
                break
            threading.Event().wait(0.05)
        self.assertEqual(3, kept(), "only the three recent bodies are kept")
        self.assertEqual(before, service.json("/api/summary"))
        self.assertEqual(0, store.expire_raw(30))

    def test_the_schema_of_an_older_service_is_brought_up_to_date(self):
        db = self.make_db()
        engine = sa.create_engine(to_url(db), future=True)
        bodies = life_bodies()
        with engine.begin() as conn:
            schema_version.create(conn)
            conn.execute(schema_version.insert().values(version=1))
            for statement in MIGRATIONS[0]:
                conn.exec_driver_sql(statement.format(**TYPES[engine.dialect.name]))
            conn.execute(events.insert(), [dict({c: r.get(c) for c in EVENT_COLUMNS}, event_key=uuid.uuid4().hex)
                                           for r in (received(c, b, None, "cp1252") for c, b in bodies)])
        engine.dispose()
        # Three processes start at once on the old database: one migrates, all serve.
        services = [None] * 3
        threads = [threading.Thread(target=lambda i=i: services.__setitem__(i, Service(db))) for i in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for s in services:
            self.addCleanup(s.stop)
        for s in services:
            stats = s.json("/api/stats")
            self.assertEqual(len(MIGRATIONS), stats["schema"])
            self.assertEqual(len(bodies), stats["stored"])
        names = {i["name"] for i in sa.inspect(sa.create_engine(to_url(db))).get_indexes("events")}
        self.assertTrue({"events_dashboard", "events_installation", "events_run"} <= names, names)
        # What the older service stored counts as if the latest had stored it.
        s = services[0].json("/api/summary")
        self.assertEqual(LIFE_FUNNEL, s["funnel"])
        self.assertEqual(([31], [5]), (s["brands"], s["variants"]))
        self.assertEqual(LIFE_FUNNEL, services[1].json("/api/summary?variant=5")["funnel"])

    def test_several_processes_write_to_one_database(self):
        db = self.make_db()
        a, _ = self.start(db=db)
        b, _ = self.start(db=db)
        bodies = life_bodies()
        other = relabel(bodies, 44, 5)
        threads = [threading.Thread(target=self.send_all, args=(s, part)) for s, part in ((a, bodies), (b, other))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(2 * len(bodies), a.settle(2 * len(bodies))["stored"])
        b.settle(2 * len(bodies))
        self.assertEqual(a.json("/api/summary"), b.json("/api/summary"))
        self.assertEqual({k: 2 * v for k, v in LIFE_FUNNEL.items()}, a.json("/api/summary")["funnel"])

    def test_bounded_load_loses_nothing(self):
        service, _ = self.start()
        events = int(os.environ.get("QUENLO_REPORTS_LOAD_EVENTS", "20000"))
        figures = load([service.url], senders=200, events=events, clients=4)
        print("\nload on %s: %s" % (self.backend, json.dumps(figures)))
        self.assertEqual(0, figures["failed"])
        self.assertEqual(events, figures["sent"])
        self.assertEqual(events, figures["stored"])


def to_url(db):
    return db if "://" in db else "sqlite:///" + db


class SQLite(ServiceCases, unittest.TestCase):
    backend = "SQLite"

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="reports-sqlite-")
        cls.n = 0

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def make_db(self):
        type(self).n += 1
        return os.path.join(self.dir, "reports-%d.sqlite" % self.n)


class PostgreSQL(ServiceCases, unittest.TestCase):
    backend = "PostgreSQL"

    @classmethod
    def setUpClass(cls):
        cls.pg = Postgres()
        cls.n = 0

    @classmethod
    def tearDownClass(cls):
        cls.pg.stop()

    def make_db(self):
        type(self).n += 1
        return self.pg.database("reports_%d" % self.n)

    def test_reports_wait_while_the_database_is_away(self):
        service, db = self.start()
        bodies = life_bodies()
        self.assertEqual(0, service.json("/api/stats")["stored"])
        self.pg.pause()
        try:
            self.send_all(service, bodies)
            stats = service.json("/api/stats")
            self.assertEqual(len(bodies), stats["queued"])
            self.assertIsNone(stats["stored"])
        finally:
            self.pg.resume()
        self.assertEqual(len(bodies), service.settle(len(bodies))["stored"])


if __name__ == "__main__":
    unittest.main()
