#!/usr/bin/env node
'use strict';
// The lifecycle driver (see docs/e2e.md); tools/e2e/life.sh builds what is missing and starts it.
//   life.js MODE --tail FILE --prefix DIR --summary FILE.json [--client DIR] [--folder PATH] [--package FILE] [--cut N] [--show]
// --cut N: every answer with the package breaks off after a Nth of it (the server gives ranges).
// One mode of the relay build runs under Wine in the prefix, against one local server (the pages,
// the package at every address ending in /bundle.zip, the reports at /report and /collect), with
// the pages in Chromium driven as a user would. What the run left behind goes to the summary.
const { execFileSync, spawn } = require('node:child_process');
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

function parseArgs(argv) {
  const mode = argv[0];
  const options = { mode, show: false };
  for (let i = 1; i < argv.length; i += 1) {
    const name = argv[i];
    if (name === '--show') { options.show = true; continue; }
    const value = argv[i + 1];
    if (!['--tail', '--prefix', '--summary', '--client', '--folder', '--package', '--cut'].includes(name) || value === undefined) {
      throw new Error(`unexpected argument ${name}`);
    }
    options[name.slice(2)] = value;
    i += 1;
  }
  if (!MODES[mode]) throw new Error(`MODE is one of ${Object.keys(MODES).join(', ')}`);
  for (const needed of ['tail', 'prefix', 'summary']) if (!options[needed]) throw new Error(`--${needed} is required`);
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

// The tail given, with the driver's server for {{host}} and the relay's section added. The
// program reads tails in its ANSI code page: Windows-1252 under the test prefix's locale.
function driverTail(text, relay) {
  const body = text.replace(/\{\{host\}\}/g, relay.base).replace(/\r?\n/g, '\r\n').replace(/(\r\n)?$/, '\r\n');
  return Buffer.from(`${body}[RELAY]\r\nPORT=${relay.port}\r\n`, 'latin1');
}

// The folders of the server where the program looks for its pages: the root, and the page
// address the tail gives (host, version folder, brand, A/B variant) when it names the server.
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
  return mounts.map((m) => encodeURI(m));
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
      execFileSync('wineserver', ['-w'], { env: { ...process.env, WINEPREFIX: this.dir }, stdio: 'ignore', timeout: 60000 });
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
  const tailText = fs.readFileSync(options.tail, 'latin1');
  const brand = iniValue(tailText, 'BRAND_NAME', 'value');
  const backend = iniValue(tailText, 'BRAND_BACKEND_NAME', 'value');
  const sdlName = iniValue(tailText, 'SDL_NAME', 'value');
  const prefix = new Prefix(options.prefix);
  prefix.ensure();
  const runState = new Run(options);
  const mediaFolder = prefix.winPath(path.join(prefix.appData, backend));

  let packageFile = null;
  // A package given is served as it is (a damaged or hostile one included); else the client is packed.
  if (options.package) packageFile = path.resolve(options.package);
  else if (options.mode !== 'uninstall') packageFile = pack(prefix, options, sdlName);
  const relay = await startRelay({ headless: !(options.show && process.env.DISPLAY), mount: (base) => pageMounts(tailText, base),
    packageFile: () => (options.mode === 'install' || options.mode === 'update-blocked' ? packageFile : null),
    cutParts: Number(options.cut || 0) });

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
    fs.writeFileSync(path.join(programDir, 'tail.ini'), driverTail(tailText, relay));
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
      exitCode = outcome.code;
      runState.failure = `the program ended (exit code ${outcome.code}) while the driver was waiting for ${runState.waitingFor}`;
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
  const shortcuts = {};
  for (const link of prefix.links()) {
    if (!linksBefore.has(link.unix)) shortcuts[prefix.winPath(link.unix)] = linkTarget(fs.readFileSync(link.unix));
  }
  const summary = {
    mode: options.mode,
    exitCode,
    seconds,
    failure: runState.failure || null,
    log: prefix.logLinesFrom(logStart),
    events: reportEvents(relay),
    registry,
    files: { ...filesUnder(prefix, installFolder), ...filesUnder(prefix, mediaFolder) },
    shortcuts,
    // A new installation starts a new record.
    clientCommandLines: starts.slice(starts.length >= seen ? seen : 0),
    screenshots: runState.screenshots,
    // What the program asked for the package: the address and the range of each request.
    packageRequests: relay.requests.filter((r) => r.method === 'GET' && r.path.endsWith('/bundle.zip'))
      .map((r) => ({ url: r.url, range: r.headers.range || null })),
  };
  prefix.state.clientStarts = starts.length;
  prefix.save();
  await relay.stop();

  summary.ok = !summary.failure && exitCode === 0 && reached && verdict(options.mode, summary, backend);
  if (!summary.ok && !summary.failure) summary.failure = `the run ended without what ${options.mode} should leave (exit code ${exitCode})`;
  fs.writeFileSync(options.summary, `${JSON.stringify(summary, null, 1)}\n`);
  return summary.ok ? 0 : 1;
}

// Whether the mode did its work: an installation is registered, an update finalised (event 12),
// an uninstallation leaves no key of the brand.
function verdict(mode, summary, backend) {
  const hasInit = Object.keys(summary.registry).some((k) => k.toLowerCase() === `hkcu\\software\\${backend}\\vesko\\init`.toLowerCase());
  if (mode === 'install') return hasInit;
  if (mode === 'uninstall') return !hasInit && Object.keys(summary.files).length === 0;
  return summary.events.some((e) => e.id === 12);
}

// The fault suites (tools/reliability/life-faults.js) make their clients with the same icon.
module.exports = { tinyIcon };

if (require.main === module) {
  main().then((code) => process.exit(code), (e) => {
    console.error(`life: ${e.stack || e}`);
    process.exit(2);
  });
}
