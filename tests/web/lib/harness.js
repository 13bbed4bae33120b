'use strict';
// What the page tests share: a loopback server for web/, a headless Chromium that this
// process starts and owns, a window.external stand-in that records the page's actions the
// way the program receives them, and the program's way of calling page functions.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { before, after } = require('node:test');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const WEB = path.join(ROOT, 'web');
const OUT = path.resolve(process.env.QUENLO_WEB_OUT || path.join(ROOT, 'build', 'web'));
const SHOTS = path.join(OUT, 'screenshots');

let axeText;
function axeSource() {
  if (!axeText) axeText = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  return axeText;
}

// The action names each dialog knows, in the order its dispatcher tests them: the first
// name found anywhere in the text decides.
const ACTIONS = {
  install: ['ShowMe', 'BrowsePath', 'goToInstall', 'AbortInstallation', 'Quit', 'AbortedCancel',
    'KillProcesses', 'FinishInstallation', 'NavAgreement', 'NavSupport'],
  uninstall: ['ShowMe', 'AbortInstallation', 'Quit', 'goToUnInstall', 'NavSupport'],
  update: ['ShowMe', 'Quit', 'NavSupport'],
};

// Window sizes of the dialogs (the installer's default, the uninstaller's and updater's own).
const SIZES = {
  install: { width: 750, height: 590 },
  uninstall: { width: 700, height: 570 },
  update: { width: 700, height: 196 },
};

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'application/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.png': 'image/png', '.ico': 'image/x-icon',
};

function startServer() {
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const rel = decodeURIComponent(url.pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.resolve(WEB, rel);
    let status = 200;
    let body;
    if (req.method !== 'GET' || !file.startsWith(WEB + path.sep)) {
      status = 403;
    } else {
      try { body = fs.readFileSync(file); } catch { status = 404; }
    }
    requests.push({ path: url.pathname, status });
    if (status !== 200) { res.writeHead(status); res.end(); return; }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store' });
    res.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ server, requests, base: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

// Chromium is started here rather than by playwright so that the flags are exactly these
// and the profile is a new, empty folder; playwright attaches over the DevTools socket.
async function startBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quenlo-web-profile-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, '--remote-debugging-port=0', '--remote-debugging-address=127.0.0.1'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  args.push('about:blank');
  const proc = spawn('/usr/bin/chromium', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  const endpoint = await new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`chromium did not start:\n${seen}`)), 30000);
    proc.on('error', (e) => { clearTimeout(timer); reject(e); });
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`chromium exited (${code}):\n${seen}`)); });
    proc.stderr.on('data', (chunk) => {
      seen += chunk;
      const m = /DevTools listening on (ws:\/\/\S+)/.exec(seen);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
  });
  proc.stderr.resume();
  const browser = await chromium.connectOverCDP(endpoint);
  const exited = new Promise((r) => { if (proc.exitCode !== null) r(); else proc.on('exit', r); });
  const waitExit = (ms) => Promise.race([exited.then(() => true), new Promise((r) => setTimeout(() => r(false), ms))]);
  return {
    browser,
    async stop() {
      await browser.close().catch(() => {});
      if (!(await waitExit(5000))) {
        proc.kill('SIGTERM');
        if (!(await waitExit(5000))) proc.kill('SIGKILL');
      }
      try {
        fs.rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
      } catch (e) {
        console.warn(`left the profile folder ${profile}: ${e.message}`);
      }
    },
  };
}

// Injected before any script of the page. The program's script object takes the last
// argument of the call when it is a string, so every call is kept whole to be checked.
function standIn() {
  const calls = [];
  const external = {
    ExecuteOCXAction() { calls.push(Array.prototype.map.call(arguments, (a) => ({ type: typeof a, value: String(a) }))); },
  };
  Object.defineProperty(window, 'external', { configurable: true, get: () => external });
  Object.defineProperty(window, '__quenloCalls', { value: calls });
}

// The dialog's address formats: the config object as compact JSON text, not URL-encoded,
// and the campaign data exactly as the tail holds it.
function pageAddress(base, route, config, testData) {
  const c = config === undefined ? '' : (typeof config === 'string' ? config : JSON.stringify(config));
  const page = `${base}index.html`;
  if (route === 'uninstall') return `${page}#/uninstallReason?config=${c}&testData=${testData}`;
  if (route === 'update') return `${page}#/updateProgress?config=${c}`;
  return `${page}?config=${c}&testData=${testData}`;
}

function defaultConfig(route) {
  const config = {
    brand: 'lumen', displayName: 'Lumen Poker', defaultLang: 'en',
    languages: [{ id: 'en', value: 'English' }, { id: 'de', value: 'German' }, { id: '', value: '' },
      { id: 'ru', value: 'Russian' }],
  };
  if (route === 'install') config.defaultInstallPath = 'C:\\Users\\ana\\AppData\\Roaming\\Vesko\\lumen';
  if (route === 'uninstall') config.defaultInstallPath = 'C:\\Program Files\\lumen';
  return config;
}

// The conversion of a page function's result into the text the program reads: a string
// is its text, a bool -1 or 0, nothing "0", an integer its digits. Anything else has no
// reliable text on the program's side and fails the call here.
async function callPage(page, name, ...args) {
  for (const a of args) if (typeof a !== 'string') throw new Error('page functions take strings');
  return page.evaluate(([fn, list]) => {
    const f = window[fn];
    if (typeof f !== 'function') return { ok: false, why: `${fn} is not a global function` };
    let r;
    try { r = f.apply(window, list); } catch (e) { return { ok: false, why: `${fn} threw ${e}` }; }
    if (typeof r === 'string') return { ok: true, text: r };
    if (typeof r === 'boolean') return { ok: true, text: r ? '-1' : '0' };
    if (r === undefined || r === null) return { ok: true, text: '0' };
    if (typeof r === 'number' && Number.isInteger(r) && Math.abs(r) < 2 ** 31) return { ok: true, text: String(r) };
    return { ok: false, why: `${fn} returned a ${typeof r}, which the program cannot read as text` };
  }, [name, args]);
}

// A page open at one route, as the dialog opens it.
// prepare(context) runs before the page is opened, to change what the host serves.
async function openRoute(env, route, { config = defaultConfig(route), testData = 'src%3Dtest%26c%3D7', address, host = true, prepare } = {}) {
  const context = await env.browser.newContext({ viewport: SIZES[route], deviceScaleFactor: 1 });
  await context.addInitScript(host ? standIn : () => { Object.defineProperty(window, '__quenloCalls', { value: [] }); });
  if (prepare) await prepare(context);
  const page = await context.newPage();
  const errors = [];
  const foreign = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('request', (r) => { if (!r.url().startsWith(env.base) && !r.url().startsWith('data:')) foreign.push(r.url()); });
  const firstRequest = env.requests.length;
  await page.goto(address || pageAddress(env.base, route, config, testData), { waitUntil: 'load' });
  const session = {
    route, page, context, errors, foreign, firstRequest,
    url: page.url(),
    call: (name, ...args) => callPage(page, name, ...args),
    async value(name, ...args) {
      const r = await callPage(page, name, ...args);
      if (!r.ok) throw new Error(r.why);
      return r.text;
    },
    // The actions as the dialog would take them: the last argument when it is a string.
    async actions() {
      const calls = await page.evaluate(() => window.__quenloCalls.slice());
      return calls.map((args) => {
        if (args.length !== 1 || args[0].type !== 'string') return { bad: JSON.stringify(args) };
        return args[0].value;
      });
    },
    async actionsAfter(fn) {
      const before = (await session.actions()).length;
      await fn();
      return (await session.actions()).slice(before);
    },
    screen: () => page.evaluate(() => window.QuenloPage.screen()),
    visible: (selector) => page.isVisible(selector),
    text: (selector) => page.innerText(selector),
    // A screenshot of the window as the user sees it, kept as an artefact of the run, and
    // the check that the screen fits the window: nothing cut off, nothing to scroll.
    async shot(name, options) {
      fs.mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
      return session.fits(options);
    },
    // What does not fit: the page larger than the window, a control or text outside it or cut
    // off by a box that hides what overflows, a text wider or taller than its own box, and
    // controls or texts drawn over each other. With ellipsis, a text the styles shorten with
    // an ellipsis (a brand name too long for its heading) is allowed.
    fits({ ellipsis = false } = {}) {
      return page.evaluate((allowEllipsis) => {
        const problems = [];
        const doc = document.documentElement;
        if (doc.scrollWidth > window.innerWidth || doc.scrollHeight > window.innerHeight) {
          problems.push(`page ${doc.scrollWidth}x${doc.scrollHeight} exceeds the window`);
        }
        const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden' && !el.closest('.assistive');
        const name = (el) => el.id || `${el.tagName}${el.className ? `.${String(el.className).split(' ')[0]}` : ''}`;
        const boxes = '.content, .footer, .dialog, .dialog-buttons, .path-row, .checks, .reasons, .steps';
        for (const el of document.querySelectorAll(`button, input, select, textarea, h1, h2, p, label, li, .bar-value, .notice, .field-error, ${boxes}`)) {
          if (!shown(el)) continue;
          const r = el.getBoundingClientRect();
          if (r.width === 0 && r.height === 0) continue;
          if (r.left < 0 || r.top < 0 || r.right > window.innerWidth + 0.5 || r.bottom > window.innerHeight + 0.5) {
            problems.push(`${name(el)} is outside the window`);
          }
          // contents clipped by an ancestor that hides overflow
          for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
            const s = getComputedStyle(p);
            if (s.overflow === 'hidden' || s.overflowY === 'hidden') {
              const q = p.getBoundingClientRect();
              if (r.bottom > q.bottom + 0.5 || r.right > q.right + 0.5) problems.push(`${name(el)} is cut off`);
              break;
            }
          }
          // a text or a row of controls larger than its own box: wider than a button or a
          // dialog, or shortened by an ellipsis
          const style = getComputedStyle(el);
          const text = !['INPUT', 'SELECT', 'TEXTAREA'].includes(el.tagName) && style.display !== 'inline';
          const shortened = style.textOverflow === 'ellipsis';
          if (text && !(shortened && allowEllipsis) && (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1)) {
            problems.push(`the text of ${name(el)} does not fit its box (${el.scrollWidth}x${el.scrollHeight} in ${el.clientWidth}x${el.clientHeight}): "${el.textContent.trim().slice(0, 60)}"`);
          }
        }
        // controls and text drawn over each other, within one dialog or one screen
        const containers = [...document.querySelectorAll('.overlay.open .dialog')];
        if (!containers.length) containers.push(...document.querySelectorAll('.screen.active'));
        for (const box of containers) {
          const items = [...box.querySelectorAll('button, input, select, textarea, h1, h2, p, label, li, .bar, .bar-value')]
            .filter(shown);
          for (let i = 0; i < items.length; i += 1) {
            for (let j = i + 1; j < items.length; j += 1) {
              const a = items[i];
              const b = items[j];
              if (a.contains(b) || b.contains(a)) continue;
              const r = a.getBoundingClientRect();
              const q = b.getBoundingClientRect();
              if (r.left < q.right - 1 && q.left < r.right - 1 && r.top < q.bottom - 1 && q.top < r.bottom - 1) {
                problems.push(`${name(a)} overlaps ${name(b)}`);
              }
            }
          }
        }
        return problems;
      }, ellipsis);
    },
    // axe-core's WCAG 2.1 A and AA rules on the page as it is now, as one line per violation.
    async axe() {
      if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: axeSource() });
      const result = await page.evaluate(() => window.axe.run(document, {
        runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
        resultTypes: ['violations'],
      }));
      return result.violations.map((v) => `${v.id} (${v.help}): ${v.nodes.map((n) => `${n.target.join(' ')}${n.failureSummary ? ` [${n.failureSummary.replace(/\s+/g, ' ').trim()}]` : ''}`).join('; ')}`);
    },
  };
  return session;
}

// What must hold at the end of every test: the page said only what its dialog understands,
// each action as one string that the dialog's substring dispatch maps to itself; it never
// navigated; it loaded nothing from elsewhere and raised no script error.
async function closeRoute(env, session) {
  const actions = await session.actions();
  const known = ACTIONS[session.route];
  const problems = [];
  for (const a of actions) {
    if (typeof a !== 'string') { problems.push(`action call with arguments ${a.bad}`); continue; }
    const decided = known.find((n) => a.includes(n));
    if (decided !== a) problems.push(`action "${a}" reaches the dialog as ${decided ? `"${decided}"` : 'nothing'}`);
  }
  if (session.page.url() !== session.url) problems.push(`page navigated to ${session.page.url()}`);
  problems.push(...session.errors.map((e) => `script error: ${e}`));
  problems.push(...session.foreign.map((u) => `request outside the pages: ${u}`));
  problems.push(...env.requests.slice(session.firstRequest).filter((r) => r.status !== 200)
    .map((r) => `request for ${r.path} answered ${r.status}`));
  await session.context.close();
  if (problems.length) throw new Error(problems.join('\n'));
}

// The server and the browser of one test file: started before its tests, stopped after them.
// The members of the object returned are there once the tests run.
function useSuite() {
  const env = {};
  let srv;
  let chrome;
  before(async () => {
    srv = await startServer();
    chrome = await startBrowser();
    Object.assign(env, { browser: chrome.browser, base: srv.base, requests: srv.requests });
  });
  after(async () => {
    if (chrome) await chrome.stop();
    if (srv) { srv.server.closeAllConnections(); srv.server.close(); }
  });
  return env;
}

// Runs body with a page open at the route and applies the end-of-test checks.
async function withRoute(env, route, options, body) {
  if (typeof options === 'function') { body = options; options = {}; }
  const s = await openRoute(env, route, options);
  try {
    await body(s);
  } catch (e) {
    await s.context.close().catch(() => {});
    throw e;
  }
  await closeRoute(env, s);
}

module.exports = { useSuite, withRoute, ACTIONS, SIZES, WEB, OUT, SHOTS, startServer, startBrowser, openRoute, closeRoute, pageAddress, defaultConfig };
