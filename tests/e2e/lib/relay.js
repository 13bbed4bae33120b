'use strict';
// The harness of the relay build: Quenlo-relay.exe connects to it over loopback TCP and it shows
// the program's four browser controls as pages of a Chromium it starts. It navigates them (the
// report channels with their POST data and headers), tells the program of completed
// navigations (252) and navigation errors (271), gives each page a window.external whose
// ExecuteOCXAction forwards the text to the program, and runs page functions on request,
// answering with the script value's kind so that the program converts it as it converts the
// hosted control's results. It also serves web/ and records what the report channels post,
// over HTTPS when given a certificate (the browser then trusts the CA of an NSS database).
const { EventEmitter } = require('node:events');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const net = require('node:net');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const WEB = path.join(ROOT, 'web');
// playwright-core is the page suite's dependency; the relay uses the same copy.
const { chromium } = require(require.resolve('playwright-core', { paths: [path.join(ROOT, 'tests', 'web')] }));

const NAVIGATE_COMPLETE2 = 252;
const NAVIGATE_ERROR = 271;
// Status codes of the failures that have no HTTP status, as the hosted control reports them.
const INET_E = {
  CANNOT_CONNECT: 0x800C0004 | 0,
  RESOURCE_NOT_FOUND: 0x800C0005 | 0,
  OBJECT_NOT_FOUND: 0x800C0006 | 0,
  DOWNLOAD_FAILURE: 0x800C0008 | 0,
  CONNECTION_TIMEOUT: 0x800C000B | 0,
};

function statusOfFailure(message) {
  if (/ERR_CONNECTION_REFUSED|ERR_CONNECTION_RESET|ERR_ADDRESS_UNREACHABLE/.test(message)) return INET_E.CANNOT_CONNECT;
  if (/ERR_NAME_NOT_RESOLVED|ERR_INVALID_URL/.test(message)) return INET_E.RESOURCE_NOT_FOUND;
  if (/ERR_FILE_NOT_FOUND/.test(message)) return INET_E.OBJECT_NOT_FOUND;
  if (/ERR_TIMED_OUT|Timeout/.test(message)) return INET_E.CONNECTION_TIMEOUT;
  return INET_E.DOWNLOAD_FAILURE;
}

// "Name: value\r\n" lines into an object.
function parseHeaders(text) {
  const headers = {};
  for (const line of String(text || '').split(/\r?\n/)) {
    const at = line.indexOf(':');
    if (at > 0) headers[line.slice(0, at).trim().toLowerCase()] = line.slice(at + 1).trim();
  }
  return headers;
}

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'application/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.png': 'image/png', '.gif': 'image/gif', '.ico': 'image/x-icon',
};

// A request path with its escapes undone as UTF-8; an escape that is not one (a "%" a brand's
// folder name may hold) stays as it is.
function decodePath(raw) {
  const bytes = [];
  for (let i = 0; i < raw.length;) {
    const escape = raw[i] === '%' && /^[0-9A-Fa-f]{2}$/.test(raw.slice(i + 1, i + 3));
    if (escape) {
      bytes.push(parseInt(raw.slice(i + 1, i + 3), 16));
      i += 3;
    } else {
      const ch = String.fromCodePoint(raw.codePointAt(i));
      bytes.push(...Buffer.from(ch, 'utf8'));
      i += ch.length;
    }
  }
  return Buffer.from(bytes).toString('utf8');
}

// The page a request path asks for under the longest mount (folders as the program names them,
// unescaped) that holds it: the rest of the path, index.html for the folder itself; null when
// no mount holds it. The request is compared unescaped, so a brand folder with blanks, letters
// outside ASCII or characters an address escapes is found however the browser wrote it; the
// mounts are taken as they are (a brand may be named "A%41").
function pageUnder(mounts, rawPath) {
  const asked = decodePath(rawPath);
  const at = [...mounts].sort((a, b) => b.length - a.length).find((m) => asked.startsWith(m));
  return at === undefined ? null : asked.slice(at.length) || 'index.html';
}

// web/ under mount (the brand folder the program's address names, or a list of folders); any POST is recorded as a
// received report and answered with 200. With packageFile (a function giving a path or null),
// every address ending in /bundle.zip gets that file, with an ETag and ranges (If-Range); with
// cutParts N every answer of it breaks off after a Nth of the file, as a network that drops the
// connection every few megabytes does. With tls ({ cert, key }) it speaks only HTTPS; each
// request records whether it came over TLS, and a connection whose handshake failed (a plain
// request, a client refusing the certificate) is recorded as a request of method "TLS-FAILED".
function startPageHost(mount, record, packageFile, cutParts = 0, tls = null) {
  const answer = (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const url = new URL(req.url, 'http://127.0.0.1');
      const entry = { method: req.method, path: url.pathname, url: req.url, headers: req.headers,
        body: Buffer.concat(chunks).toString('latin1'), status: 200, tls: Boolean(req.socket.encrypted) };
      let body = 'ok';
      let type = 'text/plain';
      if (req.method === 'GET' && packageFile && url.pathname.endsWith('/bundle.zip')) {
        let whole = null;
        try { whole = fs.readFileSync(packageFile()); } catch { entry.status = 404; }
        if (whole) {
          record(entry);
          answerPackage(req, res, whole, cutParts);
          return;
        }
      } else if (req.method === 'GET') {
        const rel = pageUnder([].concat(typeof mount === 'function' ? mount() : mount), url.pathname);
        const file = rel === null ? null : path.resolve(WEB, rel);
        if (file === null || !file.startsWith(WEB + path.sep)) entry.status = 404;
        else {
          try { body = fs.readFileSync(file); type = TYPES[path.extname(file)] || 'application/octet-stream'; } catch { entry.status = 404; }
        }
      } else if (req.method !== 'POST') {
        entry.status = 405;
      }
      record(entry);
      if (entry.status !== 200) { res.writeHead(entry.status); res.end(); return; }
      res.writeHead(200, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body), 'Cache-Control': 'no-store' });
      res.end(body);
    });
  };
  const server = tls ? https.createServer(tls, answer) : http.createServer(answer);
  if (tls) {
    server.on('tlsClientError', (error) => record({ method: 'TLS-FAILED', path: '', url: '', headers: {}, body: String(error.code || error.message),
      status: 0, tls: false }));
  }
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function answerPackage(req, res, whole, cutParts) {
  const etag = `"p${whole.length}"`;
  const asked = /^bytes=(\d+)-$/.exec(req.headers.range || '');
  const condition = req.headers['if-range'];
  let start = 0;
  if (asked && (condition === undefined || condition === etag) && Number(asked[1]) < whole.length) start = Number(asked[1]);
  const headers = { 'Content-Type': 'application/octet-stream', 'Content-Length': whole.length - start, ETag: etag,
    'Accept-Ranges': 'bytes', 'Cache-Control': 'no-store' };
  if (start > 0) headers['Content-Range'] = `bytes ${start}-${whole.length - 1}/${whole.length}`;
  res.writeHead(start > 0 ? 206 : 200, headers);
  const limit = cutParts > 0 ? Math.ceil(whole.length / cutParts) : whole.length;
  if (whole.length - start <= limit) { res.end(whole.subarray(start)); return; }
  // The peer takes in what was sent before the connection breaks.
  res.write(whole.subarray(start, start + limit), () => setTimeout(() => res.socket && res.socket.resetAndDestroy(), 500));
}

// Injected before any script of a page: window.external as the program's script object
// behaves. ExecuteOCXAction hands on its last argument when that is a string; any other
// member is a call that succeeds and does nothing.
function scriptObject() {
  const action = function () {
    const last = arguments[arguments.length - 1];
    if (typeof last === 'string') window.__quenloRelayAction(last);
  };
  const nothing = function () {};
  const external = new Proxy({}, {
    get: (target, name) => (name === 'ExecuteOCXAction' ? action : (typeof name === 'string' ? nothing : undefined)),
  });
  Object.defineProperty(window, 'external', { configurable: true, get: () => external });
}

// Runs in the page: the function's result with the kind the script engine would give it.
function runPageFunction([name, args]) {
  const f = window[name];
  if (typeof f !== 'function') return { ok: false, why: `${name} is no function of the page` };
  let r;
  try { r = f.apply(window, args); } catch (e) { return { ok: false, why: `${name} threw ${e}` }; }
  if (typeof r === 'string') return { ok: true, type: 'string', value: r };
  if (typeof r === 'boolean') return { ok: true, type: 'bool', value: r };
  if (r === undefined) return { ok: true, type: 'none' };
  if (r === null) return { ok: true, type: 'null' };
  if (typeof r === 'number') {
    if (Number.isInteger(r) && r >= -2147483648 && r <= 2147483647) return { ok: true, type: 'int', value: r };
    return { ok: true, type: 'double', value: Number.isFinite(r) ? r : null };
  }
  return { ok: true, type: 'object' };
}

class Relay extends EventEmitter {
  constructor(options) {
    super();
    this.options = options;
    this.log = [];          // every message both ways and every request of the page host
    this.requests = [];
    this.pages = new Map(); // wire id -> page
    this.queues = new Map(); // wire id -> the promise of its last navigation
    this.overrides = new Map(); // page -> method, body and headers of its next navigation
    this.sizes = new Map();
    this.socket = null;
    this.input = '';
  }

  note(kind, data) {
    const entry = { t: Date.now(), kind, ...data };
    this.log.push(entry);
    this.emit('entry', entry);
  }

  // Resolves with the first log entry (from now or already seen) that pred accepts.
  waitFor(pred, ms = 30000, what = 'an entry') {
    const found = this.log.find(pred);
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => { this.off('entry', on); reject(new Error(`timed out waiting for ${what}`)); }, ms);
      const on = (e) => { if (pred(e)) { clearTimeout(timer); this.off('entry', on); resolve(e); } };
      this.on('entry', on);
    });
  }

  async start() {
    const { headless = true, mount = '/', packageFile = null, cutParts = 0, tls = null } = this.options;
    // A mount that depends on the address is given as a function of it.
    let mounts = mount;
    this.http = await startPageHost(() => mounts, (r) => { this.requests.push(r); this.note('request', { request: r }); }, packageFile, cutParts,
      tls && { cert: tls.cert, key: tls.key });
    // The certificate names localhost.
    this.base = tls ? `https://localhost:${this.http.address().port}/` : `http://127.0.0.1:${this.http.address().port}/`;
    if (typeof mount === 'function') mounts = mount(this.base);
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--allow-file-access-from-files'];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    // Chromium takes the certificates it trusts besides the system's from the NSS database of
    // $HOME/.pki/nssdb.
    const env = tls ? { ...process.env, HOME: tls.browserHome } : process.env;
    this.browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless, args, env });
    this.context = await this.browser.newContext({ viewport: { width: 750, height: 590 }, deviceScaleFactor: 1 });
    await this.context.exposeBinding('__quenloRelayAction', ({ page }, text) => {
      for (const [id, p] of this.pages) if (p === page) this.send({ op: 'action', browser: id, text: String(text) });
    });
    await this.context.addInitScript(scriptObject);
    await this.context.route('**/*', (route, request) => {
      let page = null;
      try { page = request.frame().page(); } catch { /* a worker's request */ }
      const o = page && this.overrides.get(page);
      if (o && request.isNavigationRequest() && request.frame() === page.mainFrame()) {
        this.overrides.delete(page);
        return route.continue({ method: o.method, postData: o.postData, headers: { ...request.headers(), ...o.headers } });
      }
      return route.continue();
    });
    this.tcp = net.createServer((socket) => this.accept(socket));
    await new Promise((resolve) => this.tcp.listen(0, '127.0.0.1', resolve));
    this.port = this.tcp.address().port;
    return this;
  }

  accept(socket) {
    if (this.socket) this.socket.destroy();
    this.socket = socket;
    socket.setNoDelay(true);
    socket.setEncoding('utf8');
    this.note('connected', {});
    socket.on('data', (chunk) => {
      this.input += chunk;
      let at;
      while ((at = this.input.indexOf('\n')) >= 0) {
        const line = this.input.slice(0, at);
        this.input = this.input.slice(at + 1);
        let msg;
        try { msg = JSON.parse(line); } catch { this.note('bad', { line }); continue; }
        this.note('in', { msg });
        this.handle(msg).catch((e) => this.note('failure', { msg, error: String(e && e.stack || e) }));
      }
    });
    socket.on('close', () => { if (this.socket === socket) this.socket = null; this.note('disconnected', {}); });
    socket.on('error', () => {});
  }

  send(msg) {
    this.note('out', { msg });
    if (this.socket) this.socket.write(`${JSON.stringify(msg)}\n`);
  }

  async pageFor(id) {
    let page = this.pages.get(id);
    if (!page) {
      page = await this.context.newPage();
      this.pages.set(id, page);
      const size = this.sizes.get(id);
      if (size) await page.setViewportSize(size);
      page.on('pageerror', (e) => this.note('pageerror', { browser: id, error: String(e) }));
    }
    return page;
  }

  async handle(msg) {
    const id = msg.browser;
    if (msg.op === 'navigate') {
      // One navigation after the other per control, so that a report is not cut off by the next.
      const prev = this.queues.get(id) || Promise.resolve();
      const next = prev.then(() => this.navigate(id, msg));
      this.queues.set(id, next.catch(() => {}));
      return next;
    }
    if (msg.op === 'call') {
      const page = this.pages.get(id);
      let r = { ok: false, why: 'no page is loaded' };
      if (page) {
        try { r = await page.evaluate(runPageFunction, [msg.name, msg.args || []]); } catch (e) { r = { ok: false, why: String(e) }; }
      }
      this.send({ op: 'result', id: msg.id, browser: id, ...r });
      return undefined;
    }
    if (msg.op === 'place') {
      const [l, t, r, b] = msg.rect;
      if (r - l > 0 && b - t > 0) {
        const size = { width: r - l, height: b - t };
        this.sizes.set(id, size);
        const page = this.pages.get(id);
        if (page) { await page.setViewportSize(size); await page.bringToFront(); }
      }
      return undefined;
    }
    return undefined; // silent: the harness's pages never show dialogs of their own
  }

  target(msg) {
    if (msg.file) return pathToFileURL(msg.file).href;
    if (/^[A-Za-z]:[\\/]/.test(msg.url)) {
      // An older program without the path: ask Wine.
      return pathToFileURL(execFileSync('winepath', ['-u', msg.url], { encoding: 'utf8' }).trim()).href;
    }
    return msg.url;
  }

  async navigate(id, msg) {
    const page = await this.pageFor(id);
    const headers = parseHeaders(msg.headers);
    if (msg.post !== undefined || Object.keys(headers).length) {
      this.overrides.set(page, {
        method: msg.post !== undefined ? 'POST' : undefined,
        postData: msg.post !== undefined ? Buffer.from(msg.post, 'hex') : undefined,
        headers,
      });
    }
    let status = null;
    // Chromium refuses an error answer without a body as a failed load: its status is taken here.
    let answered = null;
    const onResponse = (r) => {
      try { if (r.request().isNavigationRequest() && r.frame() === page.mainFrame()) answered = r.status(); } catch { /* gone */ }
    };
    page.on('response', onResponse);
    try {
      const response = await page.goto(this.target(msg), { waitUntil: 'commit', timeout: 20000 });
      if (response && response.status() >= 400) status = response.status();
    } catch (e) {
      status = answered !== null && answered >= 400 ? answered : statusOfFailure(String(e.message));
      // The control shows an error document of its own, which completes as a navigation too.
      await page.setContent('<p>The page cannot be shown.</p>').catch(() => {});
    }
    page.off('response', onResponse);
    this.overrides.delete(page);
    if (status !== null) this.send({ op: 'event', browser: id, event: NAVIGATE_ERROR, url: msg.url, status });
    this.send({ op: 'event', browser: id, event: NAVIGATE_COMPLETE2, url: msg.url });
  }

  // Ends the program's connection: the program then closes its dialog.
  disconnect() {
    if (this.socket) this.socket.end();
  }

  async stop() {
    if (this.socket) this.socket.destroy();
    if (this.tcp) this.tcp.close();
    if (this.browser) await this.browser.close().catch(() => {});
    if (this.http) { this.http.closeAllConnections(); this.http.close(); }
  }
}

async function startRelay(options = {}) {
  return new Relay(options).start();
}

// A test tail for the relay build: the pages at the harness's host under the brand's folder,
// the report channels posting to the harness, and the harness's port in the relay's section.
function relayTail(relay, { brand = 'Glimmer', displayName = 'Glimmer Cards', testData = 'src%3De2e%26c%3D7', lang = 'en', languages = '0,2,3' } = {}) {
  const lines = [
    '[SKIN]', 'value=4', '[LANG]', `value=${lang}`, '[COUNTRY]', 'value=gbr',
    '[INSTALLER_HOST_URL]', `value=${relay.base}`,
    '[SETUP_HOST_URL]', `value=${relay.base}setups`,
    '[REPORTING_URL]', `value=${relay.base}report`,
    '[ELASTIC_REPORTS]', `url=${relay.base}collect`, 'target=e2e',
    '[TEST_DATA]', `value=${testData}`,
    '[BRAND_ID]', 'value=17', '[BRAND_NAME]', `value=${brand}`, '[BRAND_BACKEND_NAME]', `value=${brand}BE`,
    '[BRAND_DISPLAY_NAME]', `value=${displayName}`, '[LANGUAGES]', `value=${languages}`,
    '[RELAY]', `PORT=${relay.port}`,
  ];
  return `${lines.join('\r\n')}\r\n`;
}

// Starts a Windows program under Wine in a prefix (copied from template when missing). A run
// that has not ended 15 seconds after the test is ended with its process group.
function spawnUnderWine(t, prefix, template, exe, args = []) {
  const { spawn } = require('node:child_process');
  const program = spawn(path.join(ROOT, 'tools', 'wine', 'run.sh'), [prefix, exe, ...args],
    { detached: true, stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, QUENLO_WINE_TEMPLATE: template } });
  let stderr = '';
  program.stderr.on('data', (c) => { stderr += c; });
  const exited = new Promise((resolve) => program.on('exit', (code) => resolve(code)));
  // A killed program's wineserver can outlive it and hang the next run in the same prefix.
  const kill = () => {
    try { process.kill(-program.pid, 'SIGKILL'); } catch { /* already gone */ }
    try {
      require('node:child_process').execFileSync('wineserver', ['-k'],
        { env: { ...process.env, WINEPREFIX: path.resolve(prefix) }, stdio: 'ignore', timeout: 30000 });
    } catch { /* no server left */ }
  };
  t.after(async () => {
    const gone = await Promise.race([exited.then(() => true), new Promise((r) => setTimeout(() => r(false), 15000))]);
    if (!gone) kill();
  });
  return { exited, stderr: () => stderr, kill };
}

module.exports = { startRelay, startPageHost, pageUnder, relayTail, spawnUnderWine, parseHeaders, statusOfFailure, NAVIGATE_COMPLETE2, NAVIGATE_ERROR, INET_E, ROOT };
