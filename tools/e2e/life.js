#!/usr/bin/env node
'use strict';
// The lifecycle driver (see docs/e2e.md); tools/e2e/life.sh builds what is missing and starts it.
//   life.js MODE (--tail FILE | --exe FILE) --prefix DIR --summary FILE.json [--host URL] [--client DIR] [--folder PATH]
//           [--package FILE] [--cut N] [--https] [--show]
// --cut N: every answer with the package breaks off after a Nth of it (the server gives ranges).
// --https: the server speaks only HTTPS, with a certificate of the tests' own CA, which the prefix
// and the browser trust.
// One mode of the relay build runs under Wine in the prefix, against one local server (the pages,
// the package at every address ending in /bundle.zip, the reports at /report and /collect), with
// the pages in Chromium driven as a user would. What the run left behind goes to the summary.
const { execFileSync, spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { startRelay } = require('../../tests/e2e/lib/relay');
const { readRegistry, linkTarget } = require('./prefix-state');

const ROOT = path.resolve(__dirname, '..', '..');
const MINGW = path.resolve(process.env.QUENLO_MINGW_BUILD || path.join(ROOT, 'build', 'mingw'));
const NATIVE = path.resolve(process.env.QUENLO_NATIVE_BUILD || path.join(ROOT, 'build', 'native'));
const DEPS = path.resolve(process.env.QUENLO_DEPS || path.join(ROOT, '.deps'));
const MODES = {
  install: { word: null, route: 'install' },
  update: { word: 'MODE_UPDATE', route: 'update' },
  'update-blocked': { word: 'MODE_UPDATE_BLOCKED', route: 'update' },
  uninstall: { word: 'MODE_UNINSTALL', route: 'uninstall' },
};
const PAGE = 1000;
// The longest a mode may take before it counts as hung.
const LIMIT_MS = Number(process.env.QUENLO_LIFE_LIMIT || 240) * 1000;
// The longest the driver waits, after the program, for the prefix's other processes (the started
// client, the self-delete copy) to end.
const SETTLE_MS = Number(process.env.QUENLO_LIFE_SETTLE || 60) * 1000;

const USAGE = 'life.sh MODE (--tail FILE | --exe FILE) --prefix DIR --summary FILE.json [--host URL] [--client DIR] [--folder PATH] [--package FILE] [--cut N] [--https] [--show]';

// A wrong command line: the usage and what was wrong, no stack.
class UsageError extends Error {}

function parseArgs(argv) {
  const mode = argv[0];
  const options = { mode, show: false };
  for (let i = 1; i < argv.length; i += 1) {
    const name = argv[i];
    if (name === '--show' || name === '--https') { options[name.slice(2)] = true; continue; }
    const value = argv[i + 1];
    const known = ['--tail', '--exe', '--host', '--prefix', '--summary', '--client', '--folder', '--package', '--cut'].includes(name);
    if (!known || value === undefined) throw new UsageError(known ? `${name} needs a value` : `unexpected argument ${name}`);
    options[name.slice(2)] = value;
    i += 1;
  }
  if (!MODES[mode]) throw new UsageError(`MODE is one of ${Object.keys(MODES).join(', ')}${mode ? `, not ${mode}` : ''}`);
  if (!options.tail === !options.exe) throw new UsageError('one of --tail and --exe is required');
  for (const needed of ['prefix', 'summary']) if (!options[needed]) throw new UsageError(`--${needed} is required`);
  if (options.host && !/^https?:\/\/[^/]+/.test(options.host)) throw new UsageError(`--host ${options.host}: not an http or https address`);
  if (options.host && options.https) throw new UsageError('--https is for the driver\'s server, not with --host');
  for (const file of ['tail', 'exe', 'client', 'package']) {
    if (options[file] && !fs.existsSync(options[file])) throw new UsageError(`--${file} ${options[file]}: no such file or folder`);
  }
  return options;
}

// ---------------------------------------------------------------- the tail

// The INI lookup of the program, enough for the names the driver needs: first section, first key.
function iniValue(text, section, key) {
  let inSection = false;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    const open = /^\[([^\]]*)\]/.exec(line);
    if (open) { inSection = open[1].trim().toLowerCase() === section.toLowerCase(); continue; }
    const at = line.indexOf('=');
    if (inSection && at > 0 && line.slice(0, at).trim().toLowerCase() === key.toLowerCase()) {
      return line.slice(at + 1).trim().replace(/^"(.*)"$/, '$1').replace(/^'(.*)'$/, '$1');
    }
  }
  return '';
}

// The tail given, with the server for {{host}} and the relay's section added. The program reads
// tails in its ANSI code page: Windows-1252 under the test prefix's locale. A program file is
// taken whole, as the program reads its own tail (the block among the file's bytes).
function driverTail(text, relay, host, whole) {
  const withHost = text.replace(/\{\{host\}\}/g, host);
  const body = whole ? `${withHost}\r\n` : withHost.replace(/\r?\n/g, '\r\n').replace(/(\r\n)?$/, '\r\n');
  return Buffer.from(`${body}[RELAY]\r\nPORT=${relay.port}\r\n`, 'latin1');
}

// The names the driver needs from a program file's tail, as the program reads them (the tail
// tool's "show" is the program's own reader), in the INI form the driver looks them up in.
function tailOfProgram(exe) {
  const shown = execFileSync(path.join(NATIVE, 'bin', 'quenlo-tail'), ['show', exe], { encoding: 'utf8' });
  const value = {};
  for (const line of shown.split(/\r?\n/)) {
    const at = line.indexOf('=');
    if (at > 0) value[line.slice(0, at)] = line.slice(at + 1);
  }
  const keys = [['BRAND_NAME', 'value'], ['BRAND_BACKEND_NAME', 'value'], ['SDL_NAME', 'value'], ['INSTALLER_HOST_URL', 'value'],
    ['INSTALLER_HOST_VER', 'value'], ['INSTALLER_HOST_URL_AB', 'value1', 'INSTALLER_HOST_URL_AB_value1'],
    ['INSTALLER_HOST_URL_AB', 'value2', 'INSTALLER_HOST_URL_AB_value2'], ['REPORTING_URL', 'value'],
    ['ELASTIC_REPORTS', 'url', 'ELASTIC_REPORTS_url'], ['DEFAULTS', 'Default_INSTALLER_HOST_URL', 'Default_INSTALLER_HOST_URL']];
  return keys.map(([section, key, name]) => `[${section}]\r\n${key}=${value[name || section] ?? ''}\r\n`).join('');
}

// The folders of the server where the program looks for its pages: the root, and the page
// address the tail gives (host, version folder, brand, A/B variant) when it names the server,
// as the program names them (the page host compares them with requests unescaped).
function pageMounts(text, base) {
  const mounts = ['/'];
  const host = iniValue(text, 'INSTALLER_HOST_URL', 'value') || iniValue(text, 'DEFAULTS', 'Default_INSTALLER_HOST_URL');
  const resolved = host.replace(/\{\{host\}\}/g, base);
  if (!resolved.startsWith(base)) return mounts;
  let folder = `/${resolved.slice(base.length)}`.replace(/\/?$/, '/');
  const version = iniValue(text, 'INSTALLER_HOST_VER', 'value');
  if (version) folder += `${version}/`;
  folder += `${iniValue(text, 'BRAND_NAME', 'value')}/`;
  mounts.push(folder);
  const a = iniValue(text, 'INSTALLER_HOST_URL_AB', 'value1');
  const b = iniValue(text, 'INSTALLER_HOST_URL_AB', 'value2');
  if (a && b) mounts.push(`${folder}${a}/`, `${folder}${b}/`);
  return mounts;
}

// ---------------------------------------------------------------- the prefix

class Prefix {
  constructor(dir) {
    this.dir = path.resolve(dir);
    this.work = path.join(this.dir, 'quenlo-life');
    this.stateFile = path.join(this.work, 'state.json');
  }

  ensure() {
    execFileSync(path.join(ROOT, 'tools', 'wine', 'prefix.sh'), [this.dir, path.join(MINGW, 'wineprefix')], { stdio: 'inherit' });
    fs.mkdirSync(this.work, { recursive: true });
    const users = path.join(this.dir, 'drive_c', 'users');
    this.user = fs.readdirSync(users).find((u) => u !== 'Public');
    this.home = path.join(users, this.user);
    this.state = fs.existsSync(this.stateFile) ? JSON.parse(fs.readFileSync(this.stateFile, 'utf8')) : {};
    // Shortcuts of the prefix itself are not the brand's.
    if (!this.state.baselineLinks) this.state.baselineLinks = this.links().map((l) => l.unix);
  }

  save() { fs.writeFileSync(this.stateFile, JSON.stringify(this.state, null, 1)); }

  winPath(unix) { return `C:\\${path.relative(path.join(this.dir, 'drive_c'), unix).split(path.sep).join('\\')}`; }

  // A Windows path of the prefix as a Unix path, letter case resolved as Windows would.
  unixPath(win) {
    const parts = win.replace(/^[A-Za-z]:\\?/, '').split(/[\\/]+/).filter(Boolean);
    let at = path.join(this.dir, 'drive_c');
    for (const part of parts) {
      let next = path.join(at, part);
      if (!fs.existsSync(next) && fs.existsSync(at)) {
        const found = fs.readdirSync(at).find((n) => n.toLowerCase() === part.toLowerCase());
        if (found) next = path.join(at, found);
      }
      at = next;
    }
    return at;
  }

  get appData() { return path.join(this.home, 'AppData', 'Roaming'); }
  get logFile() { return path.join(this.home, 'Documents', 'VeskoInstallerLogs', 'Installer.log'); }

  logSize() { try { return fs.statSync(this.logFile).size; } catch { return 0; } }

  logLinesFrom(offset) {
    let bytes;
    try { bytes = fs.readFileSync(this.logFile); } catch { return []; }
    return bytes.subarray(offset - (offset % 2)).toString('utf16le').split(/\r?\n/).filter((l) => l.length > 0);
  }

  links() {
    const found = [];
    const walk = (dir) => {
      let entries = [];
      try { entries = fs.readdirSync(dir, { withFileTypes: true }); } catch { return; }
      for (const e of entries) {
        const p = path.join(dir, e.name);
        if (e.isDirectory()) walk(p);
        else if (e.name.toLowerCase().endsWith('.lnk')) found.push({ unix: p });
      }
    };
    walk(path.join(this.dir, 'drive_c', 'users'));
    return found;
  }

  // Every process of the prefix has ended and the registry is on disk.
  settle() {
    try {
      execFileSync('wineserver', ['-w'], { env: { ...process.env, WINEPREFIX: this.dir }, stdio: 'ignore', timeout: SETTLE_MS });
    } catch { /* no server running */ }
  }

  kill() {
    try { execFileSync('wineserver', ['-k'], { env: { ...process.env, WINEPREFIX: this.dir }, stdio: 'ignore', timeout: 30000 }); } catch { /* gone */ }
  }
}

// ---------------------------------------------------------------- the package

function run(command, args, what) {
  try {
    return execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (e) {
    throw new Error(`${what} failed: ${(e.stderr || e.message || '').toString().trim()}`);
  }
}

function sampleClient() {
  const built = path.join(MINGW, 'bin', 'sample_client.exe');
  if (!fs.existsSync(built)) throw new Error(`${built} is not built`);
  return built;
}

// The smallest icon file: one 1x1 image of 32 bits.
function tinyIcon() {
  const image = Buffer.alloc(40 + 4 + 4);
  image.writeUInt32LE(40, 0); image.writeInt32LE(1, 4); image.writeInt32LE(2, 8);
  image.writeUInt16LE(1, 12); image.writeUInt16LE(32, 14);
  image.writeUInt32LE(0xff2080c0, 40);
  const head = Buffer.alloc(22);
  head.writeUInt16LE(1, 2); head.writeUInt16LE(1, 4);
  head[6] = 1; head[7] = 1; head.writeUInt16LE(1, 10); head.writeUInt16LE(32, 12);
  head.writeUInt32LE(image.length, 14); head.writeUInt32LE(22, 18);
  return Buffer.concat([head, image]);
}

// The client folder of this call (a copy: the caller's folder is never changed), with the sample
// client as the launcher when bin/ has none.
function clientFolder(prefix, options, sdlName) {
  const folder = path.join(prefix.work, `client-${options.mode}`);
  fs.rmSync(folder, { recursive: true, force: true });
  if (options.client) {
    fs.cpSync(path.resolve(options.client), folder, { recursive: true });
  } else {
    fs.mkdirSync(path.join(folder, 'media', 'Utils'), { recursive: true });
    fs.writeFileSync(path.join(folder, 'media', 'Utils', 'logo.ico'), tinyIcon());
    fs.writeFileSync(path.join(folder, 'media', 'version.txt'), `${options.mode} ${new Date().toISOString()}\r\n`);
  }
  fs.mkdirSync(path.join(folder, 'bin'), { recursive: true });
  const launcher = path.join(folder, 'bin', `${sdlName}.exe`);
  const present = fs.readdirSync(path.join(folder, 'bin')).some((n) => n.toLowerCase() === `${sdlName}.exe`.toLowerCase());
  if (!present) fs.copyFileSync(sampleClient(), launcher);
  return folder;
}

function testCertificate(prefix) {
  const cert = path.join(prefix.work, 'cert.pem');
  const key = path.join(prefix.work, 'key.pem');
  if (!fs.existsSync(cert) || !fs.existsSync(key)) {
    run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
      '-subj', '/CN=Quenlo Life Test', '-days', '30'], 'making the test certificate');
  }
  return { cert, key };
}

function pack(prefix, options, sdlName) {
  const folder = clientFolder(prefix, options, sdlName);
  const { cert, key } = testCertificate(prefix);
  const out = path.join(prefix.work, `bundle-${options.mode}.zip`);
  // A brand that pins its package key signs the package's manifest with it, for the client
  // version the program asks for.
  const brandKey = process.env.QUENLO_LIFE_PACKAGE_KEY;
  const manifest = brandKey ? ['--package-key', brandKey, '--version', process.env.QUENLO_LIFE_PACKAGE_VERSION || ''] : [];
  run(path.join(NATIVE, 'bin', 'quenlo-pack'), ['build', '--bin', path.join(folder, 'bin'), '--media', path.join(folder, 'media'),
    '--extractor', path.join(DEPS, '7zip', '7za.exe'), '--launcher', sdlName, '--sign', cert, key, ...manifest, '-o', out], 'quenlo-pack');
  return out;
}

// ---------------------------------------------------------------- HTTPS

const ROOT_STORE = 'HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates';

// The tests' CA and a localhost certificate signed by it (made once per prefix), trusted as a
// user's machine trusts a root: in the prefix's root store and in an NSS database for the
// browser. No check of the program or the browser is loosened.
function httpsServer(prefix) {
  const dir = path.join(prefix.work, 'tls');
  const ca = path.join(dir, 'ca.der');
  const pem = path.join(dir, 'good.pem');
  if (!fs.existsSync(ca) || !fs.existsSync(pem)) run(path.join(ROOT, 'tools', 'package_server', 'make_test_certs.sh'), [dir], 'making the test certificates');
  const der = fs.readFileSync(ca);
  const thumbprint = crypto.createHash('sha1').update(der).digest('hex').toUpperCase();
  if (prefix.state.trustedCa !== thumbprint) {
    trustInPrefix(prefix, der, thumbprint);
    prefix.state.trustedCa = thumbprint;
  }
  const browserHome = path.join(dir, 'browser-home');
  const nss = path.join(browserHome, '.pki', 'nssdb');
  if (!fs.existsSync(path.join(nss, 'cert9.db'))) {
    fs.mkdirSync(nss, { recursive: true });
    run('certutil', ['-d', `sql:${nss}`, '-N', '--empty-password'], 'making the browser\'s certificate database');
    run('certutil', ['-d', `sql:${nss}`, '-A', '-t', 'C,,', '-n', 'Package Tests CA', '-i', ca], 'trusting the tests\' CA in the browser');
  }
  const both = fs.readFileSync(pem, 'utf8');
  return { cert: both, key: both, browserHome, thumbprint };
}

// The CA as the system keeps a trusted root: its certificate property (id 32) under its SHA-1 name.
function trustInPrefix(prefix, der, thumbprint) {
  const header = Buffer.alloc(12);
  header.writeUInt32LE(32, 0); header.writeUInt32LE(1, 4); header.writeUInt32LE(der.length, 8);
  const blob = Buffer.concat([header, der]).toString('hex');
  const env = { ...process.env, WINEPREFIX: prefix.dir, WINEARCH: 'win32', WINEDEBUG: '-all', WINEDLLOVERRIDES: 'winemenubuilder.exe=d' };
  try {
    execFileSync('wine', ['reg', 'add', `${ROOT_STORE}\\${thumbprint}`, '/v', 'Blob', '/t', 'REG_BINARY', '/d', blob, '/f'],
      { env, stdio: ['ignore', 'pipe', 'pipe'], timeout: 120000 });
  } catch (e) {
    throw new Error(`trusting the tests' CA in the prefix failed: ${(e.stderr || e.message || '').toString().trim()}`);
  }
  prefix.settle();
}

// ---------------------------------------------------------------- what a run left

function filesUnder(prefix, winFolder) {
  const files = {};
  if (!winFolder) return files;
  const walk = (dir) => {
    let entries = [];
    try { entries = fs.readdirSync(dir, { withFileTypes: true }); } catch { return; }
    for (const e of entries.sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else files[prefix.winPath(p)] = fs.statSync(p).size;
    }
  };
  walk(prefix.unixPath(winFolder));
  return files;
}

function brandRegistry(prefix, backend, brand) {
  const wanted = [`Software\\${backend}\\vesko\\INIT`, `Software\\${backend}\\vesko\\SDL`,
    `Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${brand}`];
  const all = readRegistry(path.join(prefix.dir, 'user.reg'));
  const out = {};
  for (const want of wanted) {
    const key = Object.keys(all).find((k) => k.toLowerCase() === want.toLowerCase());
    if (key) out[`HKCU\\${key}`] = all[key];
  }
  return out;
}

// Each report the program sent through its two report channels (1003 the form, 1004 the JSON
// document), wherever the tail points them: at the driver's server or at a reports service.
const REPORT_CHANNELS = { 1003: 'report', 1004: 'collect' };

function reportEvents(relay) {
  const events = [];
  for (const e of relay.log) {
    const channel = e.kind === 'in' && e.msg.op === 'navigate' && e.msg.post !== undefined && REPORT_CHANNELS[e.msg.browser];
    if (!channel) continue;
    const body = Buffer.from(e.msg.post, 'hex').toString('utf8');
    let fields = {};
    if (channel === 'collect') {
      try { fields = JSON.parse(body); } catch { fields = { unreadable: body }; }
    } else {
      // The service splits the form on its layout: name=value pairs, the JSON parts whole.
      for (const m of body.matchAll(/(?:^|&)(InstallationId|EventTypeID|InstallationData|EventData)=((?:(?!&(?:InstallationId|EventTypeID|InstallationData|EventData)=).)*)/gs)) {
        let value = m[2];
        if (value.startsWith('{')) { try { value = JSON.parse(value); } catch { /* kept as text */ } }
        fields[m[1]] = value;
      }
    }
    events.push({ id: Number(fields.EventTypeID), channel, fields });
  }
  return events;
}

// The sample client appends one record per start beside itself: "command=..." and "folder=...".
function clientStarts(prefix, binFolder, sdlName) {
  if (!binFolder) return [];
  let text = '';
  try { text = fs.readFileSync(path.join(prefix.unixPath(binFolder), `${sdlName}.record.txt`), 'utf8'); } catch { return []; }
  return text.split(/\r?\n/).filter((l) => l.startsWith('command=')).map((l) => l.slice('command='.length));
}

// ---------------------------------------------------------------- driving one mode

class Run {
  constructor(options) {
    this.options = options;
    this.waitingFor = 'the start';
    this.screenshots = [];
    this.shotDir = path.join(path.dirname(path.resolve(options.summary)), `${path.basename(options.summary, '.json')}-shots`);
    fs.rmSync(this.shotDir, { recursive: true, force: true });
    fs.mkdirSync(this.shotDir, { recursive: true });
  }

  async step(what, promise) {
    this.waitingFor = what;
    return promise;
  }

  async shot(relay, name) {
    const page = relay.pages.get(PAGE);
    if (!page) return;
    const file = path.join(this.shotDir, `${String(this.screenshots.length + 1).padStart(2, '0')}-${name}.png`);
    await page.screenshot({ path: file }).then(() => this.screenshots.push(file), () => {});
  }

  async screen(relay, wanted, ms = 120000) {
    await this.step('the interface to be opened', relay.waitFor((e) => e.kind === 'in' && e.msg.op === 'navigate' && e.msg.browser === PAGE, ms, 'the interface'));
    while (!relay.pages.get(PAGE)) await new Promise((r) => setTimeout(r, 100));
    const handle = await this.step(`the ${wanted.join(' or ')} screen`, relay.pages.get(PAGE).waitForFunction(
      (names) => window.QuenloPage && names.indexOf(window.QuenloPage.screen()) >= 0 && window.QuenloPage.screen(), wanted,
      { timeout: ms, polling: 250 }));
    return handle.jsonValue();
  }

  // The error screen: its message is the run's failure, and its Close ends the program.
  async closeError(relay) {
    const page = relay.pages.get(PAGE);
    this.failure = `the error screen: ${await page.textContent('#errorMessage')} [${await page.textContent('#errorCode')}]`;
    await page.click('#errorClose');
    return false;
  }

  // After the page's request: the finish screen (clicked with its launch box as it should be) or
  // the error screen.
  async finish(relay, launch) {
    const end = await this.screen(relay, ['finish', 'error'], LIMIT_MS);
    await this.shot(relay, end);
    if (end !== 'finish') return this.closeError(relay);
    if (launch) await relay.pages.get(PAGE).check('#launchCheck');
    await relay.pages.get(PAGE).click('#finishButton');
    return true;
  }

  // The page, as a user uses it in each mode; true when the mode's last screen was reached.
  async drive(relay, exited) {
    const { mode, folder } = this.options;
    const page = () => relay.pages.get(PAGE);
    if (mode === 'install') {
      await this.screen(relay, ['install-options']);
      if (folder) await page().fill('#installPath', folder);
      await this.shot(relay, 'options');
      await page().click('#installButton');
      return this.finish(relay, true);
    }
    if (mode === 'uninstall') {
      await this.screen(relay, ['uninstall-reason']);
      await page().check('#reasons input[type=radio] >> nth=0');
      await this.shot(relay, 'reason');
      await page().click('#uninstallButton');
      return this.finish(relay, false);
    }
    // The updates: nothing to click; a picture of the progress, then the end of the program, or
    // the error screen, which waits for its Close.
    await this.screen(relay, ['progress', 'error']);
    await this.shot(relay, 'progress');
    this.waitingFor = 'the update to end';
    this.endExpected = true;
    const end = await Promise.race([exited.then(() => 'ended'),
      relay.pages.get(PAGE).waitForFunction(() => window.QuenloPage.screen() === 'error', null, { timeout: LIMIT_MS, polling: 500 })
        .then(() => 'error', () => 'ended')]);
    if (end === 'error') {
      await this.shot(relay, 'error');
      return this.closeError(relay);
    }
    return true;
  }
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const mode = MODES[options.mode];
  // With --exe the names come from the program's own reading of its tail, and the program runs
  // with that file's bytes as its tail.
  const tailText = options.exe ? tailOfProgram(options.exe) : fs.readFileSync(options.tail, 'latin1');
  const programTail = options.exe ? fs.readFileSync(options.exe, 'latin1') : tailText;
  const brand = iniValue(tailText, 'BRAND_NAME', 'value');
  const backend = iniValue(tailText, 'BRAND_BACKEND_NAME', 'value');
  const sdlName = iniValue(tailText, 'SDL_NAME', 'value');
  const prefix = new Prefix(options.prefix);
  prefix.ensure();
  const runState = new Run(options);
  const mediaFolder = prefix.winPath(path.join(prefix.appData, backend));

  let packageFile = null;
  // A package given is served as it is (a damaged or hostile one included); else the client is packed.
  // With --host an installation and a blocked update take their package from the brand's server.
  if (options.package) packageFile = path.resolve(options.package);
  else if (options.mode === 'update' || (options.mode !== 'uninstall' && !options.host)) {
    packageFile = pack(prefix, options, sdlName);
  }
  const tls = options.https ? httpsServer(prefix) : null;
  const relay = await startRelay({ headless: !(options.show && process.env.DISPLAY), mount: (base) => pageMounts(tailText, base),
    packageFile: () => (options.mode === 'install' || options.mode === 'update-blocked' ? packageFile : null),
    cutParts: Number(options.cut || 0), tls });
  // The server of the pages, packages and reports: the brand's own with --host, else the driver's.
  const host = options.host ? options.host.replace(/\/?$/, '/') : relay.base;

  // Where the program runs: the download folder for an installation, else the cached copy.
  let programDir;
  let program;
  if (options.mode === 'install') {
    programDir = path.join(prefix.home, 'Downloads');
    fs.mkdirSync(programDir, { recursive: true });
    program = path.join(programDir, 'Quenlo.exe');
    fs.copyFileSync(path.join(MINGW, 'bin', 'Quenlo-relay.exe'), program);
  } else {
    programDir = prefix.unixPath(mediaFolder);
    program = path.join(programDir, 'Quenlo.exe');
  }
  const started = Date.now();
  const logStart = prefix.logSize();
  const linksBefore = new Set(prefix.state.baselineLinks);
  let exitCode = null;
  let reached = false;
  try {
    if (!fs.existsSync(program)) throw new Error(`no program at ${prefix.winPath(program)} (install first)`);
    fs.writeFileSync(path.join(programDir, 'tail.ini'), driverTail(programTail, relay, host, Boolean(options.exe)));
    if (options.mode === 'update') fs.copyFileSync(packageFile, path.join(programDir, 'bundle.zip'));

    const args = [prefix.dir, program];
    if (mode.word) args.push(mode.word);
    const child = spawn(path.join(ROOT, 'tools', 'wine', 'run.sh'), args, { detached: true, stdio: ['ignore', 'ignore', 'pipe'],
      env: { ...process.env, QUENLO_WINE_TEMPLATE: path.join(MINGW, 'wineprefix') } });
    child.stderr.resume();
    const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    const limit = new Promise((resolve) => setTimeout(() => resolve('limit'), LIMIT_MS));
    const driven = (async () => {
      await runState.step('the program to connect to the relay', relay.waitFor((e) => e.kind === 'connected', 120000, 'the connection'));
      reached = await runState.drive(relay, exited);
      runState.endExpected = true;
      runState.waitingFor = 'the program to end';
      return exited;
    })();
    // A program that ends before the page was gone through never reaches what the driver waits for.
    const early = exited.then((code) => (runState.endExpected ? new Promise(() => {}) : { early: true, code }));
    const outcome = await Promise.race([driven.then((code) => ({ code }), (e) => ({ error: e })), early,
      limit.then(() => ({ limit: true }))]);
    if (outcome.early) {
      // Not a failure by itself: a quick update ends before its screen is seen. What the run
      // left and reported decides.
      exitCode = outcome.code;
      runState.endedEarly = `the program ended (exit code ${outcome.code}) while the driver was waiting for ${runState.waitingFor}`;
    } else if (outcome.limit || outcome.error) {
      runState.failure = runState.failure || `${outcome.limit ? 'stopped after the limit' : String(outcome.error.message)}, waiting for ${runState.waitingFor}`;
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
      prefix.kill();
    } else {
      exitCode = outcome.code;
    }
    // The self-delete copy of an uninstallation and the started client end on their own.
    runState.waitingFor = 'every process of the prefix to end';
    prefix.settle();
  } catch (e) {
    runState.failure = runState.failure || String(e.message || e);
  }
  const seconds = (Date.now() - started) / 1000;

  // What the run left behind.
  const registry = brandRegistry(prefix, backend, brand);
  const init = registry[`HKCU\\Software\\${backend}\\vesko\\INIT`] || Object.entries(registry).find(([k]) => k.toLowerCase().endsWith('\\vesko\\init'))?.[1];
  if (init && init.BINPATH) prefix.state.installFolder = init.BINPATH.data;
  if (!prefix.state.installFolder && options.mode === 'install') {
    prefix.state.installFolder = options.folder || `${prefix.winPath(prefix.appData)}\\Vesko\\${backend}`;
  }
  const installFolder = prefix.state.installFolder;
  const binFolder = installFolder ? `${installFolder.replace(/\\+$/, '')}\\bin` : null;
  const starts = clientStarts(prefix, binFolder, sdlName);
  const seen = prefix.state.clientStarts || 0;
  const log = prefix.logLinesFrom(logStart);
  const shortcuts = {};
  for (const link of prefix.links()) {
    if (!linksBefore.has(link.unix)) shortcuts[prefix.winPath(link.unix)] = linkTarget(fs.readFileSync(link.unix));
  }
  const summary = {
    mode: options.mode,
    exitCode,
    seconds,
    failure: runState.failure || null,
    log,
    events: reportEvents(relay),
    registry,
    files: { ...filesUnder(prefix, installFolder), ...filesUnder(prefix, mediaFolder) },
    shortcuts,
    clientCommandLines: launchedCommandLines(log),
    // The sample client's own record of its starts, a second witness (a new installation starts
    // a new record).
    clientRecord: starts.slice(starts.length >= seen ? seen : 0),
    screenshots: runState.screenshots,
    // What the program asked for the package: the address and the range of each request.
    packageRequests: relay.requests.filter((r) => r.method === 'GET' && r.path.endsWith('/bundle.zip'))
      .map((r) => ({ url: r.url, range: r.headers.range || null, tls: r.tls })),
    // Every request the driver's server took, by how it came: over TLS, plain, or a connection
    // whose TLS handshake failed.
    serverRequests: {
      tls: relay.requests.filter((r) => r.tls).length,
      plain: relay.requests.filter((r) => !r.tls && r.method !== 'TLS-FAILED').length,
      tlsFailed: relay.requests.filter((r) => r.method === 'TLS-FAILED').map((r) => r.body),
    },
  };
  prefix.state.clientStarts = starts.length;
  prefix.save();
  await relay.stop();

  const judged = verdict(options.mode, summary, {
    backend,
    reportsSeen: !options.host && reportsReachDriver(tailText),
    client: options.mode.startsWith('update') && !options.package ? path.join(prefix.work, `client-${options.mode}`) : null,
    // The launcher is packed signed: only its presence is compared.
    inPlace: (rel, unix) => filesMatch(unix, prefix.unixPath(rel === 'bin' ? binFolder : mediaFolder), rel === 'bin' ? `${sdlName}.exe` : null),
  });
  summary.evidence = judged.evidence;
  if (runState.endedEarly) summary.evidence.push(runState.endedEarly);
  // An update needs no one at the page, so one that ends before its screen was seen may be
  // done; an installation or an uninstallation that ends before its choices were made is not
  // (what the prefix holds may be an earlier run's).
  const unattended = options.mode.startsWith('update') && Boolean(runState.endedEarly);
  summary.ok = !summary.failure && exitCode === 0 && (reached || unattended) && judged.done;
  if (!summary.ok && !summary.failure) {
    summary.failure = runState.endedEarly && (exitCode !== 0 || !unattended) ? runState.endedEarly
      : `the run ended without what ${options.mode} should leave (exit code ${exitCode}; ${judged.missing})`;
  }
  fs.writeFileSync(options.summary, `${JSON.stringify(summary, null, 1)}\n`);
  console.error(summary.ok ? `life: ${options.mode} ok in ${seconds.toFixed(1)} s (${summary.evidence.join('; ')})`
    : `life: ${options.mode} failed: ${summary.failure}`);
  return summary.ok ? 0 : 1;
}

// The command lines the program started the client with, from its own log: each launch it
// announced and did not report as failed.
function launchedCommandLines(log) {
  const launched = [];
  for (const line of log) {
    const announced = /\] About to launch Vesko SDL: (.*)$/.exec(line);
    if (announced) launched.push(announced[1]);
    const failed = /\] Unable to launch Vesko : (.*)$/.exec(line);
    if (failed && launched.lastIndexOf(failed[1]) >= 0) launched.splice(launched.lastIndexOf(failed[1]), 1);
  }
  return launched;
}

// Whether the reports of the tail come to the driver's server (else they go to the brand's own).
function reportsReachDriver(tailText) {
  return [iniValue(tailText, 'REPORTING_URL', 'value'), iniValue(tailText, 'ELASTIC_REPORTS', 'url')].some((u) => u.includes('{{host}}'));
}

// Every file of a client folder is in place, byte for byte (presentOnly: there at all); the
// first that is not, or null.
function filesMatch(fromUnix, toUnix, presentOnly) {
  const walk = (rel) => {
    for (const e of fs.readdirSync(path.join(fromUnix, rel), { withFileTypes: true })) {
      const name = path.join(rel, e.name);
      if (e.isDirectory()) {
        const inner = walk(name);
        if (inner) return inner;
        continue;
      }
      let there = null;
      try { there = fs.readFileSync(path.join(toUnix, name)); } catch { return name; }
      if (name !== presentOnly && !there.equals(fs.readFileSync(path.join(fromUnix, name)))) return name;
    }
    return null;
  };
  return fs.existsSync(fromUnix) ? walk('') : null;
}

// Whether the mode did its work, and the evidence that says so: an installation is registered,
// an update finalised (event 12 received; when the reports go to the brand's own server, the
// program's log of sending it and the client's files in place), an uninstallation leaves no
// key of the brand and no file.
function verdict(mode, summary, { backend, reportsSeen, client, inPlace }) {
  const hasInit = Object.keys(summary.registry).some((k) => k.toLowerCase() === `hkcu\\software\\${backend}\\vesko\\init`.toLowerCase());
  const evidence = ['exit code'];
  if (mode === 'install') return { done: hasInit, evidence: [...evidence, 'registry'], missing: 'no INIT key' };
  if (mode === 'uninstall') {
    return { done: !hasInit && Object.keys(summary.files).length === 0, evidence: [...evidence, 'registry', 'files'],
      missing: 'the INIT key or files are left' };
  }
  if (reportsSeen) {
    return { done: summary.events.some((e) => e.id === 12), evidence: [...evidence, 'events received'], missing: 'no event 12 received' };
  }
  const logged = summary.log.some((l) => /\] Reporting event: 12,/.test(l));
  const misplaced = client ? ['bin', 'media'].map((rel) => inPlace(rel, path.join(client, rel))).find((f) => f) : null;
  evidence.push('the log (the reports go to the brand\'s own server)');
  if (client) evidence.push('the files in place');
  return { done: logged && !misplaced, evidence,
    missing: !logged ? 'the log has no event 12 sent' : `${misplaced} is not in place` };
}

// The fault suites (tools/reliability/life-faults.js) make their clients with the same icon; the
// relay harness's tests check the page mounts.
module.exports = { tinyIcon, pageMounts };

if (require.main === module) {
  main().then((code) => process.exit(code), (e) => {
    if (e instanceof UsageError) console.error(`usage: ${USAGE}\nlife: ${e.message}`);
    else console.error(`life: ${e.message || e}`);
    process.exit(2);
  });
}
