"""The events table and the dashboard's queries, on SQLite or PostgreSQL (SQLAlchemy Core).

Nothing is kept in the process: every service process writing to one PostgreSQL sees the same
data, and the schema is brought to the current version under a lock by whichever process starts
first.
"""
import datetime
import statistics
import uuid

import sqlalchemy as sa
from sqlalchemy.dialects import postgresql, sqlite

metadata = sa.MetaData()

events = sa.Table(
    "events", metadata,
    sa.Column("id", sa.BigInteger().with_variant(sa.Integer, "sqlite"), primary_key=True, autoincrement=True),
    sa.Column("received_at", sa.DateTime, nullable=False),
    sa.Column("day", sa.String(10), nullable=False),
    sa.Column("channel", sa.String(8), nullable=False),
    sa.Column("content_type", sa.String(100)),
    sa.Column("parse_ok", sa.Boolean, nullable=False),
    sa.Column("parse_error", sa.String(200)),
    sa.Column("event", sa.Integer),
    sa.Column("installation_id", sa.String(64)),
    sa.Column("run_key", sa.String(100)),
    sa.Column("machine_guid", sa.String(64)),
    sa.Column("machine_id", sa.String(20)),
    sa.Column("brand_id", sa.Integer),
    sa.Column("language", sa.String(20)),
    sa.Column("country", sa.String(20)),
    sa.Column("target", sa.String(100)),
    sa.Column("test_version", sa.Integer),
    sa.Column("client_version", sa.String(100)),
    sa.Column("update_version", sa.String(100)),
    sa.Column("stage", sa.String(20)),
    sa.Column("error_code", sa.String(20)),
    sa.Column("error_detail", sa.String(20)),
    sa.Column("error_step", sa.String(60)),
    sa.Column("error_text", sa.Text),
    sa.Column("duration", sa.BigInteger),
    sa.Column("download_time", sa.BigInteger),
    sa.Column("is_direct", sa.Integer),
    sa.Column("installer_version", sa.String(40)),
    sa.Column("setup_url", sa.Text),
    sa.Column("uninstall_reason", sa.Text),
    sa.Column("start_time", sa.String(20)),
    sa.Column("sent_at", sa.String(30)),
    sa.Column("raw_size", sa.Integer, nullable=False),
    sa.Column("event_key", sa.String(32), nullable=False),
)

# The bodies as they came, apart from the events: the dashboard's scans stay small, and an
# expired body leaves its event whole.
raw_bodies = sa.Table(
    "raw_bodies", metadata,
    sa.Column("event_key", sa.String(32), primary_key=True),
    sa.Column("received_at", sa.DateTime, nullable=False),
    sa.Column("raw", sa.LargeBinary, nullable=False),
)

# The language and country of an installation come only with its machine-data report (1), its
# setup variant (testVersion) only with the reports after the setup was chosen (from 2 on; the
# updater and the uninstaller choose none and report -1): every event of the installation finds
# them here.
installations = sa.Table(
    "installations", metadata,
    sa.Column("installation_id", sa.String(64), primary_key=True),
    sa.Column("language", sa.String(20)),
    sa.Column("country", sa.String(20)),
    sa.Column("brand_id", sa.Integer),
    sa.Column("first_seen", sa.DateTime, nullable=False),
    sa.Column("variant", sa.Integer),
)

schema_version = sa.Table("schema_version", metadata, sa.Column("version", sa.Integer, nullable=False))


# The schema's steps, written out (not derived from the tables above, which are the latest):
# a database of any earlier version is brought to the latest by the steps it lacks.
_EVENTS_V1 = """CREATE TABLE events (
    id {id},
    received_at TIMESTAMP NOT NULL, day VARCHAR(10) NOT NULL, channel VARCHAR(8) NOT NULL,
    content_type VARCHAR(100), parse_ok BOOLEAN NOT NULL, parse_error VARCHAR(200),
    event INTEGER, installation_id VARCHAR(64), run_key VARCHAR(100), machine_guid VARCHAR(64),
    machine_id VARCHAR(20), brand_id INTEGER, language VARCHAR(20), country VARCHAR(20), target VARCHAR(100),
    test_version INTEGER, client_version VARCHAR(100), update_version VARCHAR(100), stage VARCHAR(20),
    error_code VARCHAR(20), error_detail VARCHAR(20), error_step VARCHAR(60), error_text TEXT, duration BIGINT, download_time BIGINT,
    is_direct INTEGER, installer_version VARCHAR(40), setup_url TEXT, uninstall_reason TEXT,
    start_time VARCHAR(20), sent_at VARCHAR(30), raw_size INTEGER NOT NULL, event_key VARCHAR(32) NOT NULL)"""
_RAW_V1 = """CREATE TABLE raw_bodies (
    event_key VARCHAR(32) PRIMARY KEY, received_at TIMESTAMP NOT NULL, raw {blob} NOT NULL)"""
_INSTALLATIONS_V1 = """CREATE TABLE installations (
    installation_id VARCHAR(64) PRIMARY KEY, language VARCHAR(20), country VARCHAR(20), brand_id INTEGER,
    first_seen TIMESTAMP NOT NULL)"""

MIGRATIONS = [
    # 1: the events and the installations.
    [_EVENTS_V1, _RAW_V1, _INSTALLATIONS_V1],
    # 2: the dashboard's filters and groupings, and the expiry of raw bodies.
    # The dashboard's scans read this index alone, never the wide rows.
    ["CREATE INDEX events_dashboard ON events (event, parse_ok, day, brand_id, channel, run_key, installation_id)",
     "CREATE INDEX events_day ON events (day)",
     "CREATE INDEX events_installation ON events (installation_id, id)",
     "CREATE INDEX raw_bodies_received ON raw_bodies (received_at)",
     "CREATE INDEX events_key ON events (event_key)",
     "CREATE INDEX events_run ON events (run_key, event)",
     "CREATE INDEX events_unparsed ON events (parse_ok)"],
    # 3: the setup variant of an installation, for the A/B comparison of every later event.
    ["ALTER TABLE installations ADD COLUMN variant INTEGER",
     """INSERT INTO installations (installation_id, brand_id, first_seen)
        SELECT installation_id, max(brand_id), min(received_at) FROM events
        WHERE installation_id IS NOT NULL AND installation_id NOT IN (SELECT installation_id FROM installations)
        GROUP BY installation_id""",
     """UPDATE installations SET
        variant = (SELECT max(test_version) FROM events e WHERE e.installation_id = installations.installation_id
                   AND e.test_version >= 0),
        brand_id = coalesce(brand_id, (SELECT max(brand_id) FROM events e WHERE e.installation_id = installations.installation_id))""",
     "CREATE INDEX installations_variant ON installations (variant)"],
]
TYPES = {"sqlite": {"id": "INTEGER PRIMARY KEY AUTOINCREMENT", "blob": "BLOB"},
          "postgresql": {"id": "BIGSERIAL PRIMARY KEY", "blob": "BYTEA"}}


EVENT_COLUMNS = [c.name for c in events.columns if c.name != "id"]


def open_store(url):
    if "://" not in url:
        url = "sqlite:///" + url
    if url.startswith("postgresql://"):
        url = "postgresql+psycopg2://" + url[len("postgresql://"):]
    if url.startswith("sqlite"):
        engine = sa.create_engine(url, future=True, connect_args={"timeout": 30, "check_same_thread": False})

        @sa.event.listens_for(engine, "connect")
        def _pragmas(dbapi, _record):
            dbapi.isolation_level = None
            cur = dbapi.cursor()
            cur.execute("PRAGMA journal_mode=WAL")
            cur.execute("PRAGMA synchronous=NORMAL")
            cur.close()

        @sa.event.listens_for(engine, "begin")
        def _begin(conn):
            # A transaction that reads before it writes takes the write lock first, so that two
            # processes doing so never wait on each other.
            conn.exec_driver_sql("BEGIN IMMEDIATE" if conn.get_execution_options().get("immediate") else "BEGIN")
    else:
        engine = sa.create_engine(url, future=True, pool_size=4, max_overflow=4, pool_pre_ping=True)
    store = Store(engine)
    store.migrate()
    return store


class Store:
    def __init__(self, engine):
        self.engine = engine
        self.dialect = engine.dialect.name

    # ------------------------------------------------------------------ schema

    def migrate(self):
        with self.engine.connect() as plain, plain.execution_options(immediate=True).begin():
            conn = plain
            if self.dialect == "postgresql":
                conn.exec_driver_sql("SELECT pg_advisory_xact_lock(86000029)")
            if not sa.inspect(conn).has_table("schema_version"):
                schema_version.create(conn)
                conn.execute(schema_version.insert().values(version=0))
            current = conn.execute(sa.select(schema_version.c.version)).scalar_one()
            for number, step in enumerate(MIGRATIONS[current:], start=current + 1):
                for statement in step:
                    conn.exec_driver_sql(statement.format(**TYPES[self.dialect]))
                conn.execute(schema_version.update().values(version=number))
        return len(MIGRATIONS)

    def version(self):
        with self.engine.connect() as conn:
            return conn.execute(sa.select(schema_version.c.version)).scalar_one()

    # ------------------------------------------------------------------ writing

    def insert(self, rows):
        """Stores a batch of events (dicts with the columns of events) and what they tell of their
        installations: language and country (event 1), brand, setup variant."""
        if not rows:
            return
        full = [{c: r.get(c) for c in EVENT_COLUMNS} for r in rows]
        for r in full:
            r["event_key"] = r["event_key"] or uuid.uuid4().hex
        bodies = [{"event_key": f["event_key"], "received_at": f["received_at"], "raw": r["raw"]}
                  for f, r in zip(full, rows) if r.get("raw") is not None]
        known = {}
        for r in full:
            if not r["installation_id"]:
                continue
            i = known.setdefault(r["installation_id"], {"installation_id": r["installation_id"], "language": None,
                                                        "country": None, "brand_id": None, "first_seen": r["received_at"],
                                                        "variant": None})
            if r["event"] == 1:
                i["language"], i["country"] = r["language"], r["country"]
            if r["brand_id"] is not None:
                i["brand_id"] = r["brand_id"]
            if r["test_version"] is not None and r["test_version"] >= 0:
                i["variant"] = r["test_version"]
        with self.engine.begin() as conn:
            conn.execute(events.insert(), full)
            if bodies:
                conn.execute(raw_bodies.insert(), bodies)
            if known:
                ins = (postgresql.insert if self.dialect == "postgresql" else sqlite.insert)(installations)
                keep = lambda c: sa.func.coalesce(ins.excluded[c], installations.c[c])  # noqa: E731
                conn.execute(ins.on_conflict_do_update(
                    index_elements=["installation_id"],
                    set_={"language": keep("language"), "country": keep("country"), "brand_id": keep("brand_id"),
                          "variant": keep("variant")}), sorted(known.values(), key=lambda i: i["installation_id"]))

    def expire_raw(self, days, now=None):
        """Drops the raw bodies older than days; the parsed fields stay. Returns how many."""
        cutoff = (now or datetime.datetime.utcnow()) - datetime.timedelta(days=days)
        with self.engine.begin() as conn:
            return conn.execute(raw_bodies.delete().where(raw_bodies.c.received_at < cutoff)).rowcount

    # ------------------------------------------------------------------ reading

    def count(self):
        with self.engine.connect() as conn:
            return conn.execute(sa.select(sa.func.count()).select_from(events)).scalar_one()

    def installation_events(self, installation_id, limit=1000):
        with self.engine.connect() as conn:
            rows = conn.execute(sa.select(events, raw_bodies.c.raw)
                                .select_from(events.outerjoin(raw_bodies, raw_bodies.c.event_key == events.c.event_key))
                                .where(events.c.installation_id == installation_id)
                                .order_by(events.c.id).limit(limit)).mappings().all()
        return [dict(r) for r in rows]

    def filters(self, q):
        """The conditions of the filters in q, over events joined with their installations."""
        conds = []
        if q.get("from"):
            conds.append(events.c.day >= q["from"])
        if q.get("to"):
            conds.append(events.c.day <= q["to"])
        if q.get("brand") not in (None, ""):
            conds.append(events.c.brand_id == int(q["brand"]))
        if q.get("variant") not in (None, ""):
            conds.append(installations.c.variant == int(q["variant"]))
        return conds

    def summary(self, q):
        """Everything the dashboard shows, for the filters in q (from, to, brand, variant).

        Counts are of runs (an installation id with the start time of the program's run), so
        that a report that came on both channels counts once; the variant of an event is its
        installation's."""
        conds = self.filters(q)
        ok = conds + [events.c.parse_ok.is_(True)]
        src = events.outerjoin(installations, installations.c.installation_id == events.c.installation_id)
        variant = installations.c.variant
        runs = sa.func.count(sa.distinct(events.c.run_key))

        # The join costs a lookup per event: only where a figure needs the installation.
        by_installation = q.get("variant") not in (None, "")

        def select(*cols, joined=False):
            return sa.select(*cols).select_from(src if joined or by_installation else events)

        out = {"filters": {k: q.get(k) or None for k in ("from", "to", "brand", "variant")}}
        with self.engine.connect() as conn:
            counts = {}
            for event, channel, n in conn.execute(select(events.c.event, events.c.channel, sa.func.count())
                                                  .where(*ok).group_by(events.c.event, events.c.channel)).all():
                counts.setdefault(str(event), {"report": 0, "collect": 0, "runs": 0})[channel] = n
            for event, r in conn.execute(select(events.c.event, runs).where(*ok).group_by(events.c.event)).all():
                counts[str(event)]["runs"] = r
            out["counts"] = dict(sorted(counts.items(), key=lambda kv: int(kv[0])))
            stored = conn.execute(select(events.c.parse_ok, sa.func.count()).where(*conds).group_by(events.c.parse_ok)).all()
            out["stored"] = sum(n for _, n in stored)
            out["unparsable"] = sum(n for p, n in stored if not p)

            # Every mode sends 0; an installation starts in a run that is no update (11 follows
            # its 0 at once) and no uninstallation (9). One pass over those three events per run.
            per_run = select(
                sa.func.min(events.c.day).label("day"), sa.func.max(variant).label("variant"),
                sa.func.max(sa.case((events.c.event == 0, 1), else_=0)).label("started"),
                sa.func.max(sa.case((events.c.event.in_([9, 11]), 1), else_=0)).label("other"), joined=True,
            ).where(*ok, events.c.event.in_([0, 9, 11]), events.c.run_key.isnot(None)).group_by(events.c.run_key).subquery()
            installer_starts = conn.execute(
                sa.select(per_run.c.day, per_run.c.variant, sa.func.count())
                .where(per_run.c.started == 1, per_run.c.other == 0).group_by(per_run.c.day, per_run.c.variant)).all()
            daily = {}

            def row(day, v):
                return daily.setdefault((day, v), {"day": day, "variant": v, **{n: 0 for n, _ in FUNNEL}})
            for day, v, r in installer_starts:
                row(day, v)["started"] = r
            for day, v, event, r in conn.execute(
                    select(events.c.day, variant, events.c.event, runs, joined=True)
                    .where(*ok, events.c.event.in_([e for _, e in FUNNEL if e != 0]))
                    .group_by(events.c.day, variant, events.c.event)).all():
                row(day, v)[FUNNEL_NAME[event]] = r
            out["daily"] = [daily[k] for k in sorted(daily, key=lambda k: (k[0], -999 if k[1] is None else k[1]))]
            out["funnel"] = {name: counts.get(str(e), {}).get("runs", 0) for name, e in FUNNEL}
            out["funnel"]["started"] = sum(r for _, _, r in installer_starts)

            out["giveUps"] = [{"stage": st, "runs": r} for st, r in conn.execute(
                select(events.c.stage, runs).where(*ok, events.c.event == 6)
                .group_by(events.c.stage).order_by(events.c.stage)).all()]

            fails = conn.execute(
                select(events.c.event, events.c.error_step, events.c.error_code, runs, sa.func.max(events.c.id))
                .where(*ok, events.c.event.in_([7, 10]))
                .group_by(events.c.event, events.c.error_step, events.c.error_code)).all()
            latest = {}
            if fails:
                latest = dict(conn.execute(sa.select(events.c.id, events.c.error_text)
                                           .where(events.c.id.in_([f[4] for f in fails]))).all())
            out["failures"] = sorted(({"event": e, "step": st, "code": c, "runs": r, "latestError": latest.get(i)}
                                      for e, st, c, r, i in fails), key=lambda f: (-f["runs"], f["event"], f["step"] or ""))

            times = [t for (t,) in conn.execute(
                select(sa.func.max(events.c.download_time))
                .where(*ok, events.c.event == 3, events.c.download_time.isnot(None)).group_by(events.c.run_key)).all()]
            out["downloads"] = {"count": len(times), "median": _quantile(times, 0.5), "p90": _quantile(times, 0.9)}

            versions = {}

            def version(name):
                return versions.setdefault(name, {"version": name, "installed": 0, "updatedFrom": 0, "updatedTo": 0})
            for event, current, update, r in conn.execute(
                    select(events.c.event, events.c.client_version, events.c.update_version, runs)
                    .where(*ok, events.c.event.in_([8, 11]))
                    .group_by(events.c.event, events.c.client_version, events.c.update_version)).all():
                if current:
                    version(current)["installed" if event == 8 else "updatedFrom"] += r
                if event == 11 and update:
                    version(update)["updatedTo"] += r
            out["versions"] = sorted(versions.values(), key=lambda v: v["version"])

            # Counted per installation first: one lookup of its language per installation.
            per_installation = select(events.c.installation_id, sa.func.count().label("n")).where(*ok) \
                .group_by(events.c.installation_id).subquery()
            lang = sa.func.coalesce(installations.c.language, "unknown")
            out["languages"] = [{"language": la, "events": int(n)} for la, n in conn.execute(
                sa.select(lang, sa.func.sum(per_installation.c.n))
                .select_from(per_installation.outerjoin(installations, installations.c.installation_id == per_installation.c.installation_id))
                .group_by(lang).order_by(lang)).all()]

            out["brands"] = [b for (b,) in conn.execute(
                sa.select(sa.distinct(installations.c.brand_id)).where(installations.c.brand_id.isnot(None))
                .order_by(installations.c.brand_id)).all()]
            out["variants"] = [v for (v,) in conn.execute(
                sa.select(sa.distinct(variant)).where(variant.isnot(None)).order_by(variant)).all()]
        return out


FUNNEL = (("started", 0), ("downloadStarted", 2), ("downloaded", 3), ("installed", 8),
          ("uninstalls", 9), ("updatesStarted", 11), ("updated", 12))
FUNNEL_NAME = {e: n for n, e in FUNNEL}


def _quantile(values, q):
    """The q-quantile of values by linear interpolation (None when there are none)."""
    if not values:
        return None
    values = sorted(values)
    if len(values) == 1:
        return float(values[0])
    return float(statistics.quantiles(values, n=100, method="inclusive")[round(q * 100) - 1]) if 0 < q < 1 else None
