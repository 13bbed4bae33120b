#!/usr/bin/python3
"""Load on the reports service over the loopback: SENDERS connections at once (keep-alive, one
request after the other each), EVENTS reports in all, spread over the given service addresses;
then waits until the service has stored every one and prints the figures.

  load.py URL[,URL...] [--senders 200] [--events 100000] [--clients 4]

The bodies are the program's own (the recorded life), each with an installation id of its own.
Prints one line of JSON: sent, stored, seconds, events/s answered and stored, p50/p99 answer time."""
import argparse
import asyncio
import json
import multiprocessing
import os
import sys
import time
import urllib.request
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support import life_bodies  # noqa: E402


def bodies(count, seed):
    """count (path, body) pairs: the life's bodies in turn, a new installation id every life."""
    life = life_bodies()
    old = life[0][1].split(b"&", 1)[0].split(b"=", 1)[1] if life[0][0] == "report" else None
    if old is None:
        doc = json.loads(life[0][1])
        old = doc["InstallationId"].encode()
    out = []
    while len(out) < count:
        new = str(uuid.UUID(int=(seed << 64) + len(out))).upper().encode()
        for channel, body in life:
            out.append(("/" + channel, body.replace(old, new)))
            if len(out) == count:
                break
    return out


async def sender(host, port, work, latencies, failures):
    reader, writer = await asyncio.open_connection(host, port)
    for path, body in work:
        kind = b"application/x-www-form-urlencoded" if path == "/report" else b"application/json"
        head = b"POST %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (
            path.encode(), host.encode(), port, kind, len(body))
        t = time.perf_counter()
        writer.write(head + body)
        status = await reader.readline()
        length = 0
        while True:
            line = await reader.readline()
            if line in (b"\r\n", b""):
                break
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        await reader.readexactly(length)
        latencies.append(time.perf_counter() - t)
        if not status.startswith(b"HTTP/1.1 200"):
            failures.append(status.decode(errors="replace").strip())
    writer.close()


def client(args):
    urls, senders, events, seed, start_at = args
    work = bodies(events, seed)
    latencies, failures = [], []

    async def run():
        tasks = []
        for i in range(senders):
            host, port = urls[i % len(urls)]
            tasks.append(sender(host, port, work[i::senders], latencies, failures))
        await asyncio.gather(*tasks)

    while time.time() < start_at:
        time.sleep(0.005)
    asyncio.run(run())
    return latencies, failures, time.time()


def stored(url):
    with urllib.request.urlopen(url + "/api/stats", timeout=60) as r:
        return json.loads(r.read())


def load(urls, senders=200, events=100000, clients=4, wait=600):
    """Runs the load; the dict of figures (sent, stored, seconds, rates, p50/p99 in ms)."""
    parsed = [(u.split("//", 1)[1].rsplit(":", 1)[0], int(u.rsplit(":", 1)[1])) for u in urls]
    before = stored(urls[0])["stored"]
    clients = max(1, min(clients, senders))
    start_at = time.time() + 1.0
    jobs = [(parsed, senders // clients + (1 if i < senders % clients else 0),
             events // clients + (1 if i < events % clients else 0), i + 1, start_at) for i in range(clients)]
    with multiprocessing.get_context("fork").Pool(clients) as pool:
        results = pool.map(client, jobs)
    answered = max(r[2] for r in results) - start_at
    latencies = sorted(x for r in results for x in r[0])
    failures = [f for r in results for f in r[1]]
    end = time.monotonic() + wait
    while True:
        s = stored(urls[0])
        if (s["stored"] - before >= events and s["queued"] == 0) or time.monotonic() > end:
            break
        time.sleep(0.05)
    all_stored = time.time() - start_at
    n = len(latencies)
    return {
        "sent": n, "stored": s["stored"] - before, "failed": len(failures), "senders": senders, "processes": len(urls),
        "database": s["database"], "answerSeconds": round(answered, 2), "storeSeconds": round(all_stored, 2),
        "answeredPerSecond": round(n / answered), "storedPerSecond": round((s["stored"] - before) / all_stored),
        "p50ms": round(latencies[n // 2] * 1000, 2), "p99ms": round(latencies[min(n - 1, int(n * 0.99))] * 1000, 2),
    }


def main():
    p = argparse.ArgumentParser()
    p.add_argument("urls")
    p.add_argument("--senders", type=int, default=200)
    p.add_argument("--events", type=int, default=100000)
    p.add_argument("--clients", type=int, default=4, help="client processes the senders are spread over")
    a = p.parse_args()
    print(json.dumps(load(a.urls.split(","), a.senders, a.events, a.clients)))


if __name__ == "__main__":
    main()
