"""What the service's suites share: the service as its own process, a PostgreSQL of their own,
and plain HTTP calls."""
import base64
import contextlib
import json
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.dirname(HERE)
RUN = os.path.join(SERVICE, "run.sh")
BODIES = os.path.join(HERE, "bodies")


def life_bodies():
    """The bodies a whole life sent (recorded from the program under Wine): (channel, bytes)."""
    with open(os.path.join(BODIES, "life.jsonl")) as f:
        return [(r["channel"], bytes.fromhex(r["body"])) for r in map(json.loads, f)]


class Service:
    """tools/reports/run.sh on a free port; stopped with SIGTERM (which stores what is queued)."""

    def __init__(self, db, *extra):
        self.proc = subprocess.Popen([RUN, "--db", db, "--port", "0", *extra], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("listening on http://"):
            self.proc.kill()
            raise RuntimeError("the service did not start: %r %s" % (line, self.proc.stderr.read()))
        self.url = line.split(" ", 2)[2].strip()
        self.port = int(self.url.rsplit(":", 1)[1])

    def post(self, path, body, content_type=None):
        req = urllib.request.Request(self.url + path, data=body, method="POST")
        if content_type:
            req.add_header("Content-Type", content_type)
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def send(self, channel, body):
        kind = "application/x-www-form-urlencoded" if channel == "report" else "application/json"
        return self.post("/" + channel, body, kind)

    def get(self, path, auth=None):
        req = urllib.request.Request(self.url + path)
        if auth:
            req.add_header("Authorization", "Basic " + base64.b64encode(auth.encode()).decode())
        try:
            with urllib.request.urlopen(req, timeout=120) as r:
                return r.status, r.read(), r.headers
        except urllib.error.HTTPError as e:
            return e.code, e.read(), e.headers

    def json(self, path):
        status, body, _ = self.get(path)
        if status != 200:
            raise AssertionError("%s: %d %s" % (path, status, body[:200]))
        return json.loads(body)

    def settle(self, count, seconds=120):
        """Waits until count reports are stored and none waits; returns the stats."""
        end = time.monotonic() + seconds
        while True:
            stats = self.json("/api/stats")
            if (stats["stored"] >= count and stats["queued"] == 0) or time.monotonic() > end:
                return stats
            time.sleep(0.05)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.proc.stdout.close()
        self.proc.stderr.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _pg_bin(name):
    found = shutil.which(name)
    if found:
        return found
    versions = sorted(os.listdir("/usr/lib/postgresql")) if os.path.isdir("/usr/lib/postgresql") else []
    for v in reversed(versions):
        path = "/usr/lib/postgresql/%s/bin/%s" % (v, name)
        if os.path.exists(path):
            return path
    raise RuntimeError("%s is missing (Debian package postgresql)" % name)


class Postgres:
    """A PostgreSQL cluster in a temporary folder on a free loopback port, for one suite. The
    server refuses to run as root: there it runs as the postgres account."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="reports-pg-")
        self.data = os.path.join(self.dir, "data")
        self.port = free_port()
        self.as_user = []
        if os.getuid() == 0:
            account = pwd.getpwnam("postgres")
            os.chown(self.dir, account.pw_uid, account.pw_gid)
            self.as_user = ["runuser", "-u", "postgres", "--"]
        self._run(_pg_bin("initdb"), "-D", self.data, "-U", "reports", "--auth=trust", "-E", "UTF8", "--no-sync")
        self.options = "-p %d -k %s -c listen_addresses=127.0.0.1 -c max_connections=200" % (self.port, self.dir)
        self.resume()
        self.url = "postgresql://reports@127.0.0.1:%d/postgres" % self.port

    def _run(self, *cmd):
        subprocess.run(self.as_user + list(cmd), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def database(self, name):
        """A new empty database of the cluster, as a URL."""
        subprocess.run(self.as_user + [_pg_bin("createdb"), "-h", "127.0.0.1", "-p", str(self.port), "-U", "reports", name],
                       check=True, stdout=subprocess.DEVNULL)
        return "postgresql://reports@127.0.0.1:%d/%s" % (self.port, name)

    def pause(self):
        """Stops the server, keeping its data; resume starts it again on the same port."""
        self._run(_pg_bin("pg_ctl"), "-D", self.data, "-m", "fast", "-w", "stop")

    def resume(self):
        self._run(_pg_bin("pg_ctl"), "-D", self.data, "-w", "-t", "60", "-l", os.path.join(self.dir, "log"), "start",
                  "-o", self.options)

    def stop(self):
        with contextlib.suppress(subprocess.CalledProcessError):
            self._run(_pg_bin("pg_ctl"), "-D", self.data, "-m", "fast", "-w", "stop")
        shutil.rmtree(self.dir, ignore_errors=True)
