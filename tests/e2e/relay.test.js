'use strict';
// Quenlo-relay.exe under Wine with a test tail, its pages in Chromium through the relay: the
// loading page first, then the install route of web/ at the address built from the tail,
// "ShowMe", the switch to the interface at the page's size, and the start reports posted by
// the report channels.
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { startRelay, relayTail, spawnUnderWine, ROOT, NAVIGATE_COMPLETE2 } = require('./lib/relay');

const BUILD = path.resolve(process.env.QUENLO_MINGW_BUILD || path.join(ROOT, 'build', 'mingw'));
const OUT = path.resolve(process.env.QUENLO_E2E_OUT || path.join(BUILD, 'e2e'));
const PREFIX = path.join(BUILD, 'wineprefix-e2e');
const PAGE = 1000;
const PRELOADER = 1001;
const REPORT_A = 1003;
const REPORT_B = 1004;

const isIn = (op, browser) => (e) => e.kind === 'in' && e.msg.op === op && (browser === undefined || e.msg.browser === browser);
const isOut = (pred) => (e) => e.kind === 'out' && pred(e.msg);

function readLog() {
  const users = path.join(PREFIX, 'drive_c', 'users');
  for (const user of fs.readdirSync(users)) {
    const file = path.join(users, user, 'Documents', 'VeskoInstallerLogs', 'Installer.log');
    if (fs.existsSync(file)) return fs.readFileSync(file).toString('utf16le');
  }
  return '';
}

test('Quenlo-relay.exe shows the loading page, then the install route, and switches to it on ShowMe', { timeout: 240000 }, async (t) => {
  const relay = await startRelay({ headless: true, mount: '/Glimmer/' });
  t.after(() => relay.stop());

  const run = await startConnected(t, relay);
  const { exited } = run;

  // The loading page: a file of the prefix, shown from its Unix path, completed before anything else.
  const preload = await relay.waitFor(isIn('navigate', PRELOADER), 30000, 'the loading page');
  assert.match(preload.msg.url, /^[A-Za-z]:\\.*\\preload\.html$/i);
  assert.ok(preload.msg.file && fs.existsSync(preload.msg.file), `the loading page ${preload.msg.file} is not a file of the prefix`);
  assert.ok(preload.msg.file.startsWith(PREFIX + path.sep));
  await relay.waitFor(isOut((m) => m.op === 'event' && m.browser === PRELOADER && m.event === NAVIGATE_COMPLETE2), 30000, 'the loading page to complete');
  // The completion comes as the document arrives, as the control's does: its image follows.
  const loader = await relay.pages.get(PRELOADER).waitForFunction(() => {
    const img = document.querySelector('img');
    return img && img.complete && img.naturalWidth > 0 && img.getAttribute('src');
  }, null, { timeout: 15000 }).then((h) => h.jsonValue(), () => 'no loaded image');
  assert.equal(loader, 'loader.gif');
  await relay.pages.get(PRELOADER).screenshot({ path: path.join(OUT, 'relay-loading-page.png') });
  // View 1: the loading page fills the window at the default size.
  await relay.waitFor((e) => isIn('place', PRELOADER)(e) && e.msg.rect.join() === '0,0,750,590', 30000, 'the loading page to be shown');

  // The interface at the address built from the tail, with the no-cache header.
  const nav = await relay.waitFor(isIn('navigate', PAGE), 30000, 'the interface');
  const prefix = `${relay.base}Glimmer/index.html?config=`;
  assert.ok(nav.msg.url.startsWith(prefix), nav.msg.url);
  const [configText, testData] = nav.msg.url.slice(prefix.length).split('&testData=');
  const config = JSON.parse(configText);
  assert.equal(config.brand, 'Glimmer');
  assert.equal(config.displayName, 'Glimmer Cards');
  assert.equal(config.defaultLang, 'en');
  assert.deepEqual(config.languages.map((l) => l.id), ['en', 'cns', 'jp']);
  assert.match(config.defaultInstallPath, /\\Vesko\\GlimmerBE$/);
  assert.equal(testData, 'src%3De2e%26c%3D7');
  const served = await relay.waitFor((e) => e.kind === 'request' && e.request.path === '/Glimmer/index.html', 30000, 'the page request');
  assert.equal(served.request.headers.pragma, 'No-cache');

  // "ShowMe" from the page, then view 3: the page's size asked for, the page filling the window
  // and the loading page put away.
  const showMe = await relay.waitFor(isOut((m) => m.op === 'action' && m.browser === PAGE && m.text === 'ShowMe'), 30000, 'ShowMe');
  const width = await relay.waitFor((e) => isIn('call', PAGE)(e) && e.msg.name === 'getPageWidth', 30000, 'getPageWidth');
  const height = await relay.waitFor((e) => isIn('call', PAGE)(e) && e.msg.name === 'getPageHight', 30000, 'getPageHight');
  assert.ok(showMe.t <= width.t && width.t <= height.t);
  for (const call of [width, height]) {
    assert.deepEqual(call.msg.args, []);
    const answer = await relay.waitFor(isOut((m) => m.op === 'result' && m.id === call.msg.id), 30000, 'the answer');
    assert.equal(answer.msg.ok, true);
  }
  const answers = relay.log.filter(isOut((m) => m.op === 'result')).map((e) => e.msg.value);
  assert.deepEqual(answers.slice(0, 2), ['750', '590']);
  const shown = await relay.waitFor((e) => isIn('place', PAGE)(e) && e.t >= height.t && e.msg.rect.join() === '0,0,750,590', 30000, 'the interface to fill the window');
  await relay.waitFor((e) => isIn('place', PRELOADER)(e) && e.t >= shown.t && e.msg.rect.join() === '0,0,0,0', 30000, 'the loading page to be put away');
  const screen = await relay.pages.get(PAGE).evaluate(() => window.QuenloPage.screen());
  assert.equal(screen, 'install-options');
  await relay.pages.get(PAGE).screenshot({ path: path.join(OUT, 'relay-install-route.png') });

  // The start reports went out through the report channels as POST navigations, and each
  // channel was told that its navigation completed.
  const report = await relay.waitFor((e) => e.kind === 'request' && e.request.method === 'POST' && e.request.path === '/report', 30000, 'event 1');
  assert.equal(report.request.headers['content-type'], 'application/x-www-form-urlencoded');
  assert.match(report.request.body, /^InstallationId=[^&]+&EventTypeID=1&InstallationData=\{/);
  const collected = await relay.waitFor((e) => e.kind === 'request' && e.request.method === 'POST' && e.request.path === '/collect', 30000, 'event 0');
  assert.equal(collected.request.headers['content-type'], 'application/json');
  assert.equal(String(JSON.parse(collected.request.body).EventTypeID), '0');
  for (const id of [REPORT_A, REPORT_B]) {
    await relay.waitFor(isOut((m) => m.op === 'event' && m.browser === id && m.event === NAVIGATE_COMPLETE2), 30000, `channel ${id} to complete`);
  }
  assert.deepEqual(relay.log.filter((e) => e.kind === 'failure' || e.kind === 'pageerror'), []);

  // Without its relay the program has nothing to show: it closes its dialog and ends.
  relay.disconnect();
  const code = await Promise.race([exited, new Promise((r) => setTimeout(() => r('still running'), 30000))]);
  assert.equal(code, 0, `exit: ${code}\n${run.stderr()}`);
  const log = readLog().slice(run.logBefore);
  assert.match(log, new RegExp(`Relay: connected to 127\\.0\\.0\\.1:${relay.port}`));
  assert.match(log, /About to browse to: http:\/\/127\.0\.0\.1:\d+\/Glimmer\/index\.html\?config=/);
  assert.match(log, /Relay: the harness closed the connection/);
  fs.writeFileSync(path.join(OUT, 'relay-transcript.json'), JSON.stringify(relay.log, null, 1));
});

// Quenlo-relay.exe with its tail beside it, in a folder of the test's prefix, started under Wine.
// The program ends once the relay goes away; a run that hangs is ended with its process group.
function startProgram(t, relay, { args = [], tail = relayTail(relay), tailExtra = '' } = {}) {
  const exe = path.join(BUILD, 'bin', 'Quenlo-relay.exe');
  assert.ok(fs.existsSync(exe), `${exe} is not built`);
  fs.mkdirSync(OUT, { recursive: true });
  makePrefix();
  const folder = path.join(PREFIX, 'drive_c', 'quenlo-e2e');
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  fs.copyFileSync(exe, path.join(folder, 'Quenlo-relay.exe'));
  fs.writeFileSync(path.join(folder, 'tail.ini'), tail + tailExtra, 'latin1');
  const logBefore = readLog().length;
  const run = spawnUnderWine(t, PREFIX, path.join(BUILD, 'wineprefix'), path.join(folder, 'Quenlo-relay.exe'), args);
  return { ...run, logBefore };
}

// Starts the program and waits for its connection. Under load a start under Wine has been seen,
// rarely, to hang before the program writes its first log line; such a start is ended and made
// once more, with a line on stderr, so one stuck start does not fail the suite. A program that
// wrote to its log and did not connect fails the test at once.
async function startConnected(t, relay, options) {
  for (let attempt = 1; ; attempt++) {
    const run = startProgram(t, relay, options);
    const outcome = await Promise.race([
      relay.waitFor((e) => e.kind === 'connected', 60000, 'the program to connect').then(() => 'connected', () => 'silent for 60 s'),
      run.exited.then((code) => `ended with ${code}`),
    ]);
    if (outcome === 'connected') return run;
    const logged = readLog().length > run.logBefore;
    if (attempt === 2 || logged) {
      throw new Error(`the program did not connect: ${outcome}, ${logged ? 'after writing to its log' : 'without a log line'}\n${run.stderr()}`);
    }
    process.stderr.write(`relay test: the program's start ${outcome} without a log line; starting it again\n${run.stderr()}`);
    run.kill();
  }
}

// The prefix of this test, copied from the build's on first use.
function makePrefix() {
  execFileSync(path.join(ROOT, 'tools', 'wine', 'prefix.sh'), [PREFIX, path.join(BUILD, 'wineprefix')], { stdio: 'inherit' });
}

test('an interface that cannot be loaded is recorded as a navigation error and shown after the ShowMe wait', { timeout: 240000 }, async (t) => {
  // The page host serves the pages under another folder than the tail's brand: the address answers 404.
  const relay = await startRelay({ headless: true, mount: '/Elsewhere/' });
  t.after(() => relay.stop());
  const run = await startConnected(t, relay);
  const nav = await relay.waitFor(isIn('navigate', PAGE), 60000, 'the interface');
  const error = await relay.waitFor(isOut((m) => m.op === 'event' && m.browser === PAGE && m.event === 271), 30000, 'the navigation error');
  assert.deepEqual([error.msg.url, error.msg.status], [nav.msg.url, 404]);
  const complete = await relay.waitFor(isOut((m) => m.op === 'event' && m.browser === PAGE && m.event === NAVIGATE_COMPLETE2), 30000, 'the error document');
  assert.ok(error.t <= complete.t);
  // No ShowMe: the dialog shows what there is after its 7-second wait, and the error document has
  // no size to give.
  const width = await relay.waitFor((e) => isIn('call', PAGE)(e) && e.msg.name === 'getPageWidth', 30000, 'view 3');
  assert.ok(width.t - complete.t >= 6500, `view 3 came ${width.t - complete.t} ms after the first completion`);
  assert.equal(relay.log.filter(isOut((m) => m.op === 'action')).length, 0);
  const answer = await relay.waitFor(isOut((m) => m.op === 'result' && m.id === width.msg.id), 30000, 'the answer');
  assert.equal(answer.msg.ok, false);
  await relay.waitFor((e) => isIn('place', PAGE)(e) && e.t >= width.t && e.msg.rect.join() === '0,0,750,590', 30000, 'the interface to fill the window');

  relay.disconnect();
  const code = await Promise.race([run.exited, new Promise((r) => setTimeout(() => r('still running'), 30000))]);
  assert.equal(code, 0, `exit: ${code}\n${run.stderr()}`);
  const log = readLog().slice(run.logBefore);
  assert.match(log, /NavigateErrorExplorer1/);
  assert.match(log, /Did not get "ShowMe" Timer expired!!!/);
});

test('a brand named with "%", "#" and a letter outside ASCII gets its own pages, at the escaped address', { timeout: 240000 }, async (t) => {
  const brand = '100% Pok\u00e8r #1';
  const relay = await startRelay({ headless: true, mount: `/${brand}/` });
  t.after(() => relay.stop());
  const run = await startConnected(t, relay, { tail: relayTail(relay, { brand, displayName: 'Poker Night' }) });
  const nav = await relay.waitFor(isIn('navigate', PAGE), 60000, 'the interface');
  const folder = '/100%25%20Pok%C3%A8r%20%231/';
  assert.ok(nav.msg.url.startsWith(`${relay.base}${folder.slice(1)}index.html?config=`), nav.msg.url);
  const served = await relay.waitFor((e) => e.kind === 'request' && e.request.path === `${folder}index.html`, 30000, 'the page request');
  assert.equal(served.request.status, 200);
  // The page itself loaded, read its config and asked to be shown.
  await relay.waitFor(isOut((m) => m.op === 'action' && m.browser === PAGE && m.text === 'ShowMe'), 30000, 'ShowMe');
  const page = relay.pages.get(PAGE);
  assert.equal(await page.evaluate(() => window.QuenloPage.config().brand), brand);
  assert.equal(await page.evaluate(() => window.QuenloPage.screen()), 'install-options');
  assert.deepEqual(relay.requests.filter((r) => r.status !== 200).map((r) => r.url), []);

  relay.disconnect();
  const code = await Promise.race([run.exited, new Promise((r) => setTimeout(() => r('still running'), 30000))]);
  assert.equal(code, 0, `exit: ${code}\n${run.stderr()}`);
});

// The user's folder of the test prefix: drive_c/users/<name>.
function userFolder() {
  const users = path.join(PREFIX, 'drive_c', 'users');
  return path.join(users, fs.readdirSync(users).find((u) => u !== 'Public'));
}

test('the uninstall route: a reason, Uninstall, the progress, the finish page, Close, and the folders gone', { timeout: 240000 }, async (t) => {
  const relay = await startRelay({ headless: true, mount: '/Umbra/' });
  t.after(() => relay.stop());
  makePrefix();
  // What an installation of the brand leaves: its registry state, the media folder and the
  // install folder's bin.
  const media = path.join(userFolder(), 'AppData', 'Roaming', 'UmbraBE');
  const install = path.join(PREFIX, 'drive_c', 'quenlo-e2e-umbra');
  for (const dir of [media, path.join(install, 'bin')]) {
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'file.dat'), 'installed');
  }
  execFileSync('wine', ['reg', 'add', 'HKCU\\Software\\UmbraBE\\vesko\\INIT', '/v', 'BINPATH', '/d', 'C:\\quenlo-e2e-umbra', '/f'],
    { env: { ...process.env, WINEPREFIX: PREFIX, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'winemenubuilder.exe=d' }, stdio: 'ignore' });

  const run = await startConnected(t, relay, { args: ['MODE_UNINSTALL'], tail: relayTail(relay, { brand: 'Umbra', displayName: 'Umbra Cards' }) });
  const nav = await relay.waitFor(isIn('navigate', PAGE), 60000, 'the interface');
  assert.ok(nav.msg.url.startsWith(`${relay.base}Umbra/index.html#/uninstallReason?config=`), nav.msg.url);
  // The uninstaller's size: the page's own for this route.
  await relay.waitFor((e) => isIn('place', PAGE)(e) && e.msg.rect.join() === '0,0,700,570', 30000, 'the reason page to be shown');
  const page = relay.pages.get(PAGE);
  assert.equal(await page.evaluate(() => window.QuenloPage.screen()), 'uninstall-reason');
  await page.screenshot({ path: path.join(OUT, 'relay-uninstall-reason.png') });

  await page.check('input[value="I found a different program"]');
  await page.fill('#reasonText', 'e2e run');
  await page.click('#uninstallButton');
  await relay.waitFor(isOut((m) => m.op === 'action' && m.text === 'goToUnInstall'), 30000, 'goToUnInstall');
  const reason = await relay.waitFor((e) => isIn('call', PAGE)(e) && e.msg.name === 'GetUserReason', 30000, 'GetUserReason');
  const answer = await relay.waitFor(isOut((m) => m.op === 'result' && m.id === reason.msg.id), 30000, 'the reason');
  assert.equal(answer.msg.value, 'I found a different program: e2e run');
  await relay.waitFor((e) => isIn('call', PAGE)(e) && e.msg.name === 'NavigateUnInstallProgress', 30000, 'the progress page');
  const finish = await relay.waitFor((e) => isIn('call', PAGE)(e) && e.msg.name === 'NavigateUnInstallFinish', 90000, 'the finish page');
  // The percentage only grows and reaches 100 before the finish page.
  const percents = relay.log.filter((e) => isIn('call', PAGE)(e) && e.msg.name === 'UnInstallProgressPercent').map((e) => Number(e.msg.args[0]));
  assert.equal(percents[0], 0);
  assert.equal(percents[percents.length - 1], 100);
  for (let i = 1; i < percents.length; i += 1) assert.ok(percents[i] >= percents[i - 1], percents.join());
  const last = relay.log.filter((e) => isIn('call', PAGE)(e) && e.msg.name === 'UnInstallProgressPercent').pop();
  assert.ok(last.t <= finish.t);
  await page.waitForFunction(() => window.QuenloPage.screen() === 'finish', null, { timeout: 15000 });
  await page.screenshot({ path: path.join(OUT, 'relay-uninstall-finish.png') });

  // Event 9 carried the reason.
  const started = await relay.waitFor((e) => e.kind === 'request' && e.request.path === '/report' && /EventTypeID=9&/.test(e.request.body), 30000, 'event 9');
  assert.match(decodeURIComponent(started.request.body.replace(/\+/g, ' ')), /I found a different program: e2e run/);

  await page.click('#finishButton');
  await relay.waitFor(isOut((m) => m.op === 'action' && m.text === 'Quit'), 30000, 'Quit');
  const code = await Promise.race([run.exited, new Promise((r) => setTimeout(() => r('still running'), 30000))]);
  assert.equal(code, 0, `exit: ${code}\n${run.stderr()}`);
  // The cleanup run deletes them once more after the uninstaller has gone.
  const deadline = Date.now() + 30000;
  while ((fs.existsSync(media) || fs.existsSync(path.join(install, 'bin'))) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 250));
  }
  assert.equal(fs.existsSync(media), false, `${media} is still there`);
  assert.equal(fs.existsSync(path.join(install, 'bin')), false);
  let log = readLog().slice(run.logBefore);
  while (!/\[Deleter\] QuenloSD\.exe has finished!/.test(log) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 250));
    log = readLog().slice(run.logBefore);
  }
  assert.match(log, /OnGoToUnInstallPage - saving installation path: C:\\quenlo-e2e-umbra/);
  assert.match(log, /doCleanupBeforeExit - About to execute: "[^"]*\\QuenloSD-[0-9a-f]{32}\\QuenloSD\.exe" SD_OE \d+ UmbraBE "C:\\quenlo-e2e-umbra"/);
  assert.match(log, /\[Deleter\] QuenloSD\.exe has finished!/);
  fs.rmSync(install, { recursive: true, force: true });
});

// ---- The install route: from the page's Install button to the package on disk.

// The test package server (tools/package_server) on a free loopback port, for this test only.
async function startPackageServer(t, root) {
  const args = [path.join(ROOT, 'tools', 'package_server', 'package_server.py'), ...(root ? ['--root', root] : [])];
  const server = spawn('python3', args, { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => server.kill('SIGKILL'));
  const port = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (c) => { text += c; if (text.includes('\n')) resolve(Number(text.trim())); });
    server.on('exit', () => reject(new Error('the package server ended')));
  });
  return `http://127.0.0.1:${port}`;
}

// The program with the tail's extra lines, up to its first screen of the install route.
async function startInstallRoute(t, relay, tailExtra, tail = relayTail(relay)) {
  const run = await startConnected(t, relay, { tailExtra, tail });
  t.after(() => run.kill());
  await relay.waitFor(isOut((m) => m.op === 'action' && m.browser === PAGE && m.text === 'ShowMe'), 60000, 'ShowMe');
  const page = relay.pages.get(PAGE);
  await page.waitForFunction(() => window.QuenloPage && window.QuenloPage.screen() === 'install-options', null, { timeout: 30000 });
  return { run, page };
}

function documentsFile(name) {
  const users = path.join(PREFIX, 'drive_c', 'users');
  for (const user of fs.readdirSync(users)) {
    const file = path.join(users, user, 'Documents', name);
    if (fs.existsSync(file)) return file;
  }
  return null;
}

test('Install in the page downloads the package from the package server and the page shows its progress', { timeout: 240000 }, async (t) => {
  const packages = await startPackageServer(t);
  const size = 2 * 1024 * 1024;
  // A slow body, so that the page sees the download move.
  const tailExtra = `[TEST_URL_4_DEBUG]\r\nvalue=${packages}/e2e/bundle.zip?size=${size}&chunk=16384&delay=25\r\n`;
  const relay = await startRelay({ headless: true, mount: '/Glimmer/' });
  t.after(() => relay.stop());
  for (const user of fs.existsSync(path.join(PREFIX, 'drive_c', 'users')) ? fs.readdirSync(path.join(PREFIX, 'drive_c', 'users')) : []) {
    fs.rmSync(path.join(PREFIX, 'drive_c', 'users', user, 'Documents', 'Glimmerbundle.zip'), { force: true });
  }
  const { run, page } = await startInstallRoute(t, relay, tailExtra);

  await page.click('#installButton');
  await relay.waitFor(isOut((m) => m.op === 'action' && m.browser === PAGE && m.text === 'goToInstall'), 30000, 'goToInstall');
  const params = await relay.waitFor((e) => isIn('call', PAGE)(e) && e.msg.name === 'GetUserParams', 30000, 'GetUserParams');
  const answer = await relay.waitFor(isOut((m) => m.op === 'result' && m.id === params.msg.id), 30000, 'the choice');
  assert.match(JSON.parse(answer.msg.value).defaultInstallPath, /\\Vesko\\GlimmerBE$/);
  await relay.waitFor((e) => isIn('call', PAGE)(e) && e.msg.name === 'NavigateInstallProgress', 30000, 'the progress page');
  await relay.waitFor((e) => isIn('call', PAGE)(e) && e.msg.name === 'DisableCancel', 30000, 'DisableCancel');

  // The download's percentages reach the page while it runs, then 100.
  const isPercent = (e) => isIn('call', PAGE)(e) && e.msg.name === 'InstallProgressPercent';
  const part = await relay.waitFor((e) => isPercent(e) && Number(e.msg.args[0]) > 0 && Number(e.msg.args[0]) < 100, 60000, 'a part of the download');
  const shown = await page.evaluate(() => document.getElementById('progressValue').textContent);
  assert.match(shown, /^\d+%$/);
  assert.ok(Number.parseInt(shown, 10) >= Number(part.msg.args[0]), `the page shows ${shown}`);
  assert.equal(await page.evaluate(() => window.QuenloPage.screen()), 'progress');
  assert.equal(await page.evaluate(() => document.body.getAttribute('data-stage')), 'P2DOWNLOAD');
  await page.screenshot({ path: path.join(OUT, 'relay-install-download.png') });
  await relay.waitFor((e) => isPercent(e) && e.msg.args[0] === '100', 90000, 'the end of the download');
  await page.waitForFunction(() => document.getElementById('progressValue').textContent === '100%', null, { timeout: 15000 });

  // The package is in the documents folder of the prefix, whole.
  const file = documentsFile('Glimmerbundle.zip');
  assert.ok(file, 'no package in the documents folder');
  assert.equal(fs.statSync(file).size, size);
  const collected = (id) => relay.log.filter((e) => e.kind === 'request' && e.request.path === '/collect' &&
    String(JSON.parse(e.request.body).EventTypeID) === String(id));
  await relay.waitFor(() => collected(3).length > 0, 30000, 'event 3');
  assert.match(JSON.parse(collected(2)[0].request.body).EventData.setupUrl, /\/e2e\/bundle\.zip\?size=/);
  assert.equal(String(JSON.parse(collected(3)[0].request.body).EventData.isDirect), '0');
  assert.deepEqual(relay.log.filter((e) => e.kind === 'failure' || e.kind === 'pageerror'), []);
  const log = readLog().slice(run.logBefore);
  assert.match(log, /InitiateDownloadThread: Setup to download: http:\/\/127\.0\.0\.1:\d+\/e2e\/bundle\.zip/);

  // With the package on disk the window cannot be closed until the unpacking takes over.
  run.kill();
  await run.exited;
});

// ---- The whole install route: from the page's Install button to the started client.

// Presses Tab until the control with the id has the focus, as a user without a mouse would.
async function tabTo(page, id) {
  const passed = [];
  for (let k = 0; k < 20; k++) {
    await page.keyboard.press('Tab');
    const at = await page.evaluate(() => document.activeElement && document.activeElement.id);
    if (at === id) return passed;
    passed.push(at);
  }
  throw new Error(`Tab never reached #${id}: ${passed.join(', ')}`);
}

test('a whole installation in German with the keyboard alone: Install, the progress, the finish page, and Finish starts the client', { timeout: 300000 }, async (t) => {
  const packages = await startPackageServer(t, path.join(BUILD, 'bin', 'package'));
  const tailExtra = `[TEST_URL_4_DEBUG]\r\nvalue=${packages}/e2e/bundle.zip?file=bundle.zip\r\n[SDL_NAME]\r\nvalue=vesko_sample\r\n`;
  const relay = await startRelay({ headless: true, mount: '/Glimmer/' });
  t.after(() => relay.stop());
  makePrefix();
  // What an earlier run of this prefix installed goes first.
  const roaming = path.join(userFolder(), 'AppData', 'Roaming');
  for (const folder of [path.join(roaming, 'Vesko', 'GlimmerBE'), path.join(roaming, 'GlimmerBE')]) {
    fs.rmSync(folder, { recursive: true, force: true });
  }
  // German and French only: the English that an earlier installation of this prefix stored
  // is not listed, so the tail's LANG decides.
  const { run, page } = await startInstallRoute(t, relay, tailExtra, relayTail(relay, { lang: 'de', languages: '7,5' }));
  // The page speaks the tail's language from its first screen on.
  assert.equal(await page.evaluate(() => window.QuenloPage.language()), 'de');
  assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.getElementById('optionsTitle').textContent,
    document.getElementById('installButton').textContent]), ['de', 'Glimmer Cards installieren', 'Installieren']);
  await tabTo(page, 'installButton');
  await page.keyboard.press('Enter');
  const params = await relay.waitFor((e) => isIn('call', PAGE)(e) && e.msg.name === 'GetUserParams', 30000, 'GetUserParams');
  const choice = await relay.waitFor(isOut((m) => m.op === 'result' && m.id === params.msg.id), 30000, 'the choice');
  assert.equal(JSON.parse(choice.msg.value).defaultLang, 'de');

  // Every stage of the progress reaches the page, in order, and the finish page follows.
  const stageOf = (word) => relay.waitFor((e) => isIn('call', PAGE)(e) && e.msg.name === 'InstallProgressText' && e.msg.args[0] === word,
    120000, word);
  let last = 0;
  for (const word of ['P2DOWNLOAD', 'P2UNPACK', 'P2EXTRACT', 'P2INSTALL', 'P2FINALIZE']) {
    const seen = await stageOf(word);
    assert.ok(seen.t >= last, `${word} came out of order`);
    last = seen.t;
  }
  await relay.waitFor((e) => isIn('call', PAGE)(e) && e.msg.name === 'NavigateInstallFinish', 60000, 'the finish page');
  await page.waitForFunction(() => window.QuenloPage.screen() === 'finish', null, { timeout: 15000 });
  assert.equal(await page.isChecked('#launchCheck'), true);
  assert.equal(await page.textContent('#finishTitle'), 'Installation abgeschlossen');
  await page.screenshot({ path: path.join(OUT, 'relay-install-finish.png') });

  // Finish with the launch box ticked: the client records how it was started. The finish page
  // took the focus to its heading, so Tab starts from there.
  assert.deepEqual(await tabTo(page, 'finishButton'), ['launchCheck', 'finishAgreement', 'finishSupport']);
  await page.keyboard.press('Enter');
  await relay.waitFor(isOut((m) => m.op === 'action' && m.browser === PAGE && m.text === 'FinishInstallation'), 30000, 'FinishInstallation');
  const asked = await relay.waitFor((e) => isIn('call', PAGE)(e) && e.msg.name === 'LaunchApplication', 30000, 'LaunchApplication');
  const launch = await relay.waitFor(isOut((m) => m.op === 'result' && m.id === asked.msg.id), 30000, 'the launch answer');
  assert.equal(launch.msg.value, '1');
  const bin = path.join(roaming, 'Vesko', 'GlimmerBE', 'bin');
  const record = path.join(bin, 'vesko_sample.record.txt');
  // The client creates the record and then writes it: wait for the whole record, not the file.
  const recorded = () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8') : '');
  for (let i = 0; i < 150 && !/\r\nfolder=.*\r\n/.test(recorded()); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(fs.existsSync(record), 'the client did not start');
  const text = recorded();
  assert.match(text, /^command="[A-Z]:\\users\\[^\\]+\\AppData\\Roaming\\Vesko\\GlimmerBE\\bin\\vesko_sample\.exe" -installer Install -installerTimeStamp \d+\.\d{6}\r\n/);

  // What the installation left: the media, the cached program, the events 8 and 3.
  assert.ok(fs.existsSync(path.join(roaming, 'GlimmerBE', 'Utils', 'logo.ico')), 'the media were not extracted');
  assert.ok(fs.existsSync(path.join(roaming, 'GlimmerBE', 'Quenlo.exe')), 'the installer was not cached');
  const collected = (id) => relay.log.filter((e) => e.kind === 'request' && e.request.path === '/collect' &&
    String(JSON.parse(e.request.body).EventTypeID) === String(id));
  await relay.waitFor(() => collected(8).length > 0, 30000, 'event 8');
  assert.equal(collected(7).length, 0, 'a failure was reported');

  // The window closes four seconds after Finish and the program ends.
  const code = await Promise.race([run.exited, new Promise((r) => setTimeout(() => r('still running'), 40000))]);
  assert.equal(code, 0, `exit: ${code}\n${run.stderr()}`);
  const log = readLog().slice(run.logBefore);
  assert.match(log, /Extraction to MEDIA folder has finished!/);
  assert.match(log, /About to launch Vesko SDL: "/);
  assert.deepEqual(relay.log.filter((e) => e.kind === 'failure' || e.kind === 'pageerror'), []);
});
