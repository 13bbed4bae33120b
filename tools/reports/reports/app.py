"""The HTTP side: the two report endpoints, the dashboard and its JSON API.

A report is answered as soon as it is read and parsed; a writer task stores the waiting reports
in batches, so that a slow disk or database never holds the program's request. A report the
store refuses stays queued and is tried again: nothing that was answered is dropped.
"""
import asyncio
import base64
import csv
import hmac
import datetime
import io
import logging
import os
import re

from starlette.applications import Starlette
from starlette.responses import FileResponse, JSONResponse, PlainTextResponse, Response
from starlette.routing import Mount, Route
from starlette.staticfiles import StaticFiles

from .parse import decode_ansi, read_report
from .store import Store, open_store

STATIC = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "static")
MAX_BODY = 1 << 20
BATCH = 2000
log = logging.getLogger("reports")


class Writer:
    def __init__(self, store):
        self.store = store
        self.queue = asyncio.Queue()
        self.stored = 0
        self.waiting = 0  # answered and not yet stored: in the queue or in the batch being stored
        self.task = None

    def put(self, row):
        self.queue.put_nowait(row)
        self.waiting += 1

    def start(self):
        self.task = asyncio.get_running_loop().create_task(self.run())

    async def run(self):
        while True:
            batch = [await self.queue.get()]
            while len(batch) < BATCH and not self.queue.empty():
                batch.append(self.queue.get_nowait())
            await self.store_batch(batch)

    async def store_batch(self, batch):
        delay = 0.1
        while True:
            try:
                await asyncio.to_thread(self.store.insert, batch)
                self.stored += len(batch)
                self.waiting -= len(batch)
                for _ in batch:
                    self.queue.task_done()
                return
            except Exception as e:  # the store is away or refuses: keep the batch and try again
                log.warning("storing %d events failed, trying again: %s", len(batch), e)
                await asyncio.sleep(delay)
                delay = min(delay * 2, 5)

    async def drain(self):
        await self.queue.join()
        if self.task:
            self.task.cancel()


def received(channel, body, content_type, codepage):
    now = datetime.datetime.utcnow()
    over = len(body) > MAX_BODY
    raw = body[:MAX_BODY]
    try:
        row = read_report(channel, raw, codepage) if not over else {"parse_ok": False, "parse_error": "body over 1 MiB"}
    except Exception as e:  # whatever the parser meets, the body is kept
        row = {"parse_ok": False, "parse_error": ("parser failure: %s" % e)[:200]}
    row.update(received_at=now, day=now.strftime("%Y-%m-%d"), channel=channel,
               content_type=(content_type or "")[:100] or None, raw=raw, raw_size=len(body))
    return row


_DAY = re.compile(r"\d{4}-\d{2}-\d{2}\Z")


def query_filters(request):
    q = {k: request.query_params.get(k, "") for k in ("from", "to", "brand", "variant")}
    for k in ("from", "to"):
        if q[k] and not _DAY.match(q[k]):
            raise ValueError("%s is not YYYY-MM-DD" % k)
    for k in ("brand", "variant"):
        if q[k]:
            int(q[k])
    return q


def event_json(row, codepage):
    raw = row["raw"]
    return {
        "id": row["id"], "event": row["event"], "installationId": row["installation_id"], "channel": row["channel"],
        "receivedAt": row["received_at"].isoformat(timespec="milliseconds") + "Z",
        "errorCode": row["error_code"], "errorDetail": row["error_detail"], "errorText": row["error_text"], "errorStep": row["error_step"],
        "parsed": row["parse_ok"], "parseError": row["parse_error"],
        "machineGuid": row["machine_guid"], "machineId": row["machine_id"], "brandId": row["brand_id"],
        "language": row["language"], "country": row["country"], "testVersion": row["test_version"],
        "clientVersion": row["client_version"], "updateVersion": row["update_version"], "stage": row["stage"],
        "duration": row["duration"], "downloadTime": row["download_time"], "isDirect": row["is_direct"],
        "installerVersion": row["installer_version"], "setupUrl": row["setup_url"],
        "uninstallReason": row["uninstall_reason"], "startTime": row["start_time"], "target": row["target"],
        "sentAt": row["sent_at"], "contentType": row["content_type"],
        "raw": None if raw is None else decode_ansi(bytes(raw), codepage),
        "rawBase64": None if raw is None else base64.b64encode(bytes(raw)).decode("ascii"),
    }


TABLES = {
    "daily": ["day", "variant", "started", "downloadStarted", "downloaded", "installed", "uninstalls", "updatesStarted", "updated"],
    "giveUps": ["stage", "runs"],
    "failures": ["event", "step", "code", "runs", "latestError"],
    "versions": ["version", "installed", "updatedFrom", "updatedTo"],
    "languages": ["language", "events"],
    "events": ["event", "report", "collect", "runs"],
    "downloads": ["count", "median", "p90"],
}


def table_rows(summary, name):
    if name == "events":
        return [{"event": e, **c} for e, c in summary["counts"].items()]
    if name == "downloads":
        return [summary["downloads"]]
    return summary[name]


def csv_cell(value):
    """A table cell as text; a text that a spreadsheet would run as a formula gets a leading
    quote (failure texts and versions come from the machines)."""
    if isinstance(value, str) and value[:1] in ("=", "+", "-", "@", "\t", "\r") and not _NUMBER.match(value):
        return "'" + value
    return value


_NUMBER = re.compile(r"-?\d+(\.\d+)?\Z")


def allowed(request, password):
    """Whether the request may read the dashboard: any, without a password; else HTTP Basic with it."""
    if not password:
        return True
    kind, _, value = request.headers.get("authorization", "").partition(" ")
    if kind.lower() != "basic":
        return False
    try:
        _, _, given = base64.b64decode(value, validate=True).decode("utf-8").partition(":")
    except (ValueError, UnicodeDecodeError):
        return False
    return hmac.compare_digest(given.encode("utf-8"), password.encode("utf-8"))


def create_app(db, codepage="cp1252", raw_days=30, expiry_every=3600, password=None):
    """The application over db (a Store, or a database to open when the application starts).
    With a password, the dashboard and its API ask for it (HTTP Basic); the report endpoints
    never do: the program sends without one."""
    state = {}

    async def startup():
        state["store"] = db if isinstance(db, Store) else await asyncio.to_thread(open_store, db)
        state["writer"] = Writer(state["store"])
        state["writer"].start()
        state["expiry"] = asyncio.get_running_loop().create_task(expire(state["store"]))

    async def shutdown():
        state["expiry"].cancel()
        await state["writer"].drain()

    async def expire(store):
        while True:
            try:
                n = await asyncio.to_thread(store.expire_raw, raw_days)
                if n:
                    log.info("raw bodies of %d events older than %d days dropped", n, raw_days)
            except Exception as e:
                log.warning("expiring raw bodies failed: %s", e)
            await asyncio.sleep(expiry_every)

    def endpoint(channel):
        async def take(request):
            try:
                body = await request.body()
                state["writer"].put(received(channel, body, request.headers.get("content-type"), codepage))
            except Exception as e:  # a cut connection, a failure of our own: the program is never told
                log.warning("a report could not be read: %s", e)
            return PlainTextResponse("ok")
        return take

    async def dashboard(_request):
        return FileResponse(os.path.join(STATIC, "index.html"), headers={"Cache-Control": "no-store"})

    async def summary(request):
        try:
            q = query_filters(request)
        except ValueError as e:
            return JSONResponse({"error": str(e)}, status_code=400)
        return JSONResponse(await asyncio.to_thread(state["store"].summary, q))

    async def table_csv(request):
        name = request.path_params["name"]
        if name not in TABLES:
            return JSONResponse({"error": "no table %s" % name}, status_code=404)
        try:
            q = query_filters(request)
        except ValueError as e:
            return JSONResponse({"error": str(e)}, status_code=400)
        s = await asyncio.to_thread(state["store"].summary, q)
        out = io.StringIO()
        w = csv.DictWriter(out, TABLES[name], extrasaction="ignore", lineterminator="\r\n")
        w.writeheader()
        for row in table_rows(s, name):
            w.writerow({k: csv_cell(v) for k, v in row.items()})
        return Response(out.getvalue(), media_type="text/csv; charset=utf-8",
                        headers={"Content-Disposition": 'attachment; filename="%s.csv"' % name})

    async def installation(request):
        wanted = request.query_params.get("installation", "")
        if not wanted:
            return JSONResponse({"error": "installation=ID is required"}, status_code=400)
        rows = await asyncio.to_thread(state["store"].installation_events, wanted)
        return JSONResponse([event_json(r, codepage) for r in rows])

    async def stats(_request):
        store = state["store"]
        out = {"queued": state["writer"].waiting, "database": store.dialect, "stored": None, "schema": None}
        try:
            out["stored"] = await asyncio.to_thread(store.count)
            out["schema"] = await asyncio.to_thread(store.version)
        except Exception as e:  # the database is away: the queue still tells what waits
            out["error"] = str(e).splitlines()[0][:200]
        return JSONResponse(out)

    routes = [
        Route("/report", endpoint("report"), methods=["POST"]),
        Route("/collect", endpoint("collect"), methods=["POST"]),
        Route("/", dashboard),
        Route("/api/summary", summary),
        Route("/api/events", installation),
        Route("/api/stats", stats),
        Route("/api/table/{name}.csv", table_csv),
        Mount("/static", StaticFiles(directory=STATIC), name="static"),
    ]
    app = Starlette(routes=routes, on_startup=[startup], on_shutdown=[shutdown])

    @app.middleware("http")
    async def guard(request, call_next):
        if request.url.path not in ("/report", "/collect") and not allowed(request, password):
            return PlainTextResponse("the dashboard asks for its password", status_code=401,
                                     headers={"WWW-Authenticate": 'Basic realm="reports"'})
        return await call_next(request)

    return app
