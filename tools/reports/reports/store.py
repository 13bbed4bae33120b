"""The events table and the dashboard's queries, on SQLite or PostgreSQL (SQLAlchemy Core).

Nothing is kept in the process: every service process writing to one PostgreSQL sees the same
data, and the schema is brought to the current version under a lock by whichever process starts
first.
"""
import datetime
import statistics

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
    sa.Column("raw", sa.LargeBinary),
)

# The language and country of an installation come only with its machine-data report (1): the
# other events find them here.
installations = sa.Table(
    "installations", metadata,
    sa.Column("installation_id", sa.String(64), primary_key=True),
    sa.Column("language", sa.String(20)),
    sa.Column("country", sa.String(20)),
    sa.Column("brand_id", sa.Integer),
    sa.Column("first_seen", sa.DateTime, nullable=False),
)

other_runs = events.alias("other_runs")

schema_version = sa.Table("schema_version", metadata, sa.Column("version", sa.Integer, nullable=False))


def _v1(conn):
    events.create(conn)
    installations.create(conn)


def _v2(conn):
    # The dashboard's filters and groupings, and the expiry of raw bodies.
    for name, cols in (("events_day_event", ["day", "event"]), ("events_event_day", ["event", "day", "run_key"]),
                       ("events_installation", ["installation_id", "id"]), ("events_received", ["received_at"]),
                       ("events_run", ["run_key", "event"]),
                       ("events_unparsed", ["parse_ok"])):
        sa.Index(name, *[events.c[c] for c in cols]).create(conn)


MIGRATIONS = [_v1, _v2]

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
                step(conn)
                conn.execute(schema_version.update().values(version=number))
        return len(MIGRATIONS)

    def version(self):
        with self.engine.connect() as conn:
            return conn.execute(sa.select(schema_version.c.version)).scalar_one()

    # ------------------------------------------------------------------ writing

    def insert(self, rows):
        """Stores a batch of events (dicts with the columns of events); event 1 names its installation."""
        if not rows:
            return
        full = [{c: r.get(c) for c in EVENT_COLUMNS} for r in rows]
        firsts = {}
        for r in full:
            if r["event"] == 1 and r["installation_id"] and r["installation_id"] not in firsts:
                firsts[r["installation_id"]] = {"installation_id": r["installation_id"], "language": r["language"],
                                                "country": r["country"], "brand_id": r["brand_id"],
                                                "first_seen": r["received_at"]}
        with self.engine.begin() as conn:
            conn.execute(events.insert(), full)
            if firsts:
                ins = (postgresql.insert if self.dialect == "postgresql" else sqlite.insert)(installations)
                conn.execute(ins.on_conflict_do_nothing(index_elements=["installation_id"]), list(firsts.values()))

    def expire_raw(self, days, now=None):
        """Drops the raw bodies older than days; the parsed fields stay. Returns how many."""
        cutoff = (now or datetime.datetime.utcnow()) - datetime.timedelta(days=days)
        with self.engine.begin() as conn:
            return conn.execute(events.update().where(events.c.received_at < cutoff, events.c.raw.isnot(None))
                                .values(raw=None)).rowcount

    # ------------------------------------------------------------------ reading

    def count(self):
        with self.engine.connect() as conn:
            return conn.execute(sa.select(sa.func.count()).select_from(events)).scalar_one()

    def installation_events(self, installation_id, limit=1000):
        with self.engine.connect() as conn:
            rows = conn.execute(sa.select(events).where(events.c.installation_id == installation_id)
                                .order_by(events.c.id).limit(limit)).mappings().all()
        return [dict(r) for r in rows]

    def filters(self, q):
        conds = []
        if q.get("from"):
            conds.append(events.c.day >= q["from"])
        if q.get("to"):
            conds.append(events.c.day <= q["to"])
        if q.get("brand") not in (None, ""):
            conds.append(events.c.brand_id == int(q["brand"]))
        if q.get("variant") not in (None, ""):
            conds.append(events.c.test_version == int(q["variant"]))
        return conds

    def summary(self, q):
        """Everything the dashboard shows, for the filters in q (from, to, brand, variant)."""
        conds = self.filters(q)
        ok = conds + [events.c.parse_ok.is_(True)]
        runs = sa.func.count(sa.distinct(events.c.run_key))
        out = {"filters": {k: q.get(k) or None for k in ("from", "to", "brand", "variant")}}
        with self.engine.connect() as conn:
            per_type = conn.execute(sa.select(events.c.event, events.c.channel, sa.func.count(), runs)
                                    .where(*ok).group_by(events.c.event, events.c.channel)).all()
            counts = {}
            for event, channel, n, r in per_type:
                c = counts.setdefault(str(event), {"report": 0, "collect": 0, "runs": 0})
                c[channel] = n
            for event, r in conn.execute(sa.select(events.c.event, runs).where(*ok).group_by(events.c.event)).all():
                counts[str(event)]["runs"] = r
            out["counts"] = dict(sorted(counts.items(), key=lambda kv: int(kv[0])))
            stored = conn.execute(sa.select(events.c.parse_ok, sa.func.count()).where(*conds).group_by(events.c.parse_ok)).all()
            out["stored"] = sum(n for _, n in stored)
            out["unparsable"] = sum(n for p, n in stored if not p)
            out["funnel"] = {name: counts.get(str(e), {}).get("runs", 0) for name, e in FUNNEL}
            # Every mode sends 0; an installation starts in a run that is no update (11 follows
            # its 0 at once) and no uninstallation (9).
            other = sa.select(sa.literal(1)).select_from(other_runs).where(
                other_runs.c.run_key == events.c.run_key, other_runs.c.event.in_([9, 11]), other_runs.c.parse_ok.is_(True))
            started = {}
            for day, variant, r in conn.execute(
                    sa.select(events.c.day, events.c.test_version, runs)
                    .where(*ok, events.c.event == 0, ~other.exists())
                    .group_by(events.c.day, events.c.test_version)).all():
                started[(day, variant)] = r
            out["funnel"]["started"] = conn.execute(
                sa.select(runs).where(*ok, events.c.event == 0, ~other.exists())).scalar_one()

            daily = {}
            for day, variant, event, r in conn.execute(
                    sa.select(events.c.day, events.c.test_version, events.c.event, runs)
                    .where(*ok, events.c.event.in_([e for _, e in FUNNEL]))
                    .group_by(events.c.day, events.c.test_version, events.c.event)).all():
                row = daily.setdefault((day, variant), {"day": day, "variant": variant, **{n: 0 for n, _ in FUNNEL}})
                if event != 0:
                    row[FUNNEL_NAME[event]] = r
            for key, r in started.items():
                daily.setdefault(key, {"day": key[0], "variant": key[1], **{n: 0 for n, _ in FUNNEL}})["started"] = r
            out["daily"] = [daily[k] for k in sorted(daily, key=lambda k: (k[0], -999 if k[1] is None else k[1]))]

            out["giveUps"] = [{"stage": s, "runs": r} for s, r in conn.execute(
                sa.select(events.c.stage, runs).where(*ok, events.c.event == 6)
                .group_by(events.c.stage).order_by(events.c.stage)).all()]

            fails = conn.execute(
                sa.select(events.c.event, events.c.error_step, events.c.error_code, runs, sa.func.max(events.c.id))
                .where(*ok, events.c.event.in_([7, 10]))
                .group_by(events.c.event, events.c.error_step, events.c.error_code)).all()
            latest = {}
            if fails:
                ids = [f[4] for f in fails]
                latest = dict(conn.execute(sa.select(events.c.id, events.c.error_text).where(events.c.id.in_(ids))).all())
            out["failures"] = sorted(({"event": e, "step": s, "code": c, "runs": r, "latestError": latest.get(i)}
                                      for e, s, c, r, i in fails), key=lambda f: (-f["runs"], f["event"], f["step"] or ""))

            times = [t for (t,) in conn.execute(
                sa.select(sa.func.max(events.c.download_time)).where(*ok, events.c.event == 3, events.c.download_time.isnot(None))
                .group_by(events.c.run_key)).all()]
            out["downloads"] = {"count": len(times), "median": _quantile(times, 0.5), "p90": _quantile(times, 0.9)}

            versions = {}
            for event, version, update, r in conn.execute(
                    sa.select(events.c.event, events.c.client_version, events.c.update_version, runs)
                    .where(*ok, events.c.event.in_([8, 11]))
                    .group_by(events.c.event, events.c.client_version, events.c.update_version)).all():
                if version:
                    v = versions.setdefault(version, {"version": version, "installed": 0, "updatedFrom": 0, "updatedTo": 0})
                    v["installed" if event == 8 else "updatedFrom"] += r
                if event == 11 and update:
                    v = versions.setdefault(update, {"version": update, "installed": 0, "updatedFrom": 0, "updatedTo": 0})
                    v["updatedTo"] += r
            out["versions"] = sorted(versions.values(), key=lambda v: v["version"])

            lang = sa.func.coalesce(installations.c.language, "unknown")
            out["languages"] = [{"language": l, "events": n} for l, n in conn.execute(
                sa.select(lang, sa.func.count()).select_from(events.outerjoin(
                    installations, installations.c.installation_id == events.c.installation_id))
                .where(*ok).group_by(lang).order_by(lang)).all()]

            out["brands"] = [b for (b,) in conn.execute(
                sa.select(sa.distinct(events.c.brand_id)).where(events.c.brand_id.isnot(None)).order_by(events.c.brand_id)).all()]
            out["variants"] = [v for (v,) in conn.execute(
                sa.select(sa.distinct(events.c.test_version)).where(events.c.test_version.isnot(None)).order_by(events.c.test_version)).all()]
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
