'use strict';
// Quenlo-relay.exe in MODE_UPDATE: an installation laid down in the test's prefix, a new package
// beside the cached program, the update route of web/ in Chromium through the relay. Afterwards
// the bin and media folders hold the new files, the version record and the program-list entry
// are rewritten, the client was started for the update, and the package is gone.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { startRelay, spawnUnderWine, ROOT } = require('./lib/relay');
const { tinyIcon } = require('../../tools/e2e/life');

const BUILD = path.resolve(process.env.QUENLO_MINGW_BUILD || path.join(ROOT, 'build', 'mingw'));
const NATIVE = path.join(path.dirname(BUILD), 'native');
// The set-up's folder, where 7za.exe is built: the one the build was configured with.
function depsFolder() {
  if (process.env.QUENLO_DEPS) return path.resolve(process.env.QUENLO_DEPS);
  const cache = fs.readFileSync(path.join(BUILD, 'CMakeCache.txt'), 'utf8').match(/^QUENLO_DEPS:PATH=(.*)$/m);
  return cache ? cache[1] : path.join(ROOT, '.deps');
}
const DEPS = depsFolder();
const OUT = path.resolve(process.env.QUENLO_E2E_OUT || path.join(BUILD, 'e2e'));
const PREFIX = path.join(BUILD, 'wineprefix-e2e-update');
const PAGE = 1000;
const BRAND = 'Glimmer';
const BACKEND = 'GlimmerBE';
const CLIENT = 'glimmer_client';
const CURR_VER = 'ver=p-1-en-4-7.30-0;bin=31;';

const isIn = (op, browser) => (e) => e.kind === 'in' && e.msg.op === op && (browser === undefined || e.msg.browser === browser);
const isOut = (pred) => (e) => e.kind === 'out' && pred(e.msg);
const calledWith = (name, arg) => (e) => isIn('call', PAGE)(e) && e.msg.name === name && (arg === undefined || e.msg.args[0] === arg);

function wine(...args) {
  return execFileSync(path.join(ROOT, 'tools', 'wine', 'run.sh'), [PREFIX, ...args],
    { encoding: 'utf8', env: { ...process.env, QUENLO_WINE_TEMPLATE: path.join(BUILD, 'wineprefix') } });
}

function userFolder() {
  const users = path.join(PREFIX, 'drive_c', 'users');
  const name = fs.readdirSync(users).find((u) => u !== 'Public' && fs.existsSync(path.join(users, u, 'AppData')));
  return { unix: path.join(users, name), windows: `C:\\users\\${name}` };
}

// A value as `reg query` prints it: "    NAME    REG_SZ    data".
function regValue(key, name) {
  let out = '';
  try { out = wine('reg', 'query', key, '/v', name); } catch { return undefined; }
  const line = out.split(/\r?\n/).find((l) => l.trim().startsWith(`${name} `));
  return line === undefined ? undefined : line.trim().split(/\s{2,}|\t/).slice(2).join(' ');
}

// The new version of the client: the sample client as its launcher, signed with a certificate
// made here, packed with the brand's package tool.
function makePackage(work, target) {
  const bin = path.join(work, 'client', 'bin');
  const media = path.join(work, 'client', 'media');
  fs.mkdirSync(path.join(bin, 'data'), { recursive: true });
  fs.mkdirSync(path.join(media, 'Utils'), { recursive: true });
  fs.mkdirSync(path.join(media, 'cards'), { recursive: true });
  fs.copyFileSync(path.join(BUILD, 'bin', 'sample_client.exe'), path.join(bin, `${CLIENT}.exe`));
  fs.writeFileSync(path.join(bin, 'data', 'rules.txt'), 'new rules\r\n');
  fs.writeFileSync(path.join(media, 'Utils', 'logo.ico'), tinyIcon());
  fs.writeFileSync(path.join(media, 'cards', 'deck.dat'), 'new deck');
  const key = path.join(work, 'key.pem');
  const cert = path.join(work, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
    '-subj', '/CN=Quenlo Update Test', '-days', '2'], { stdio: 'ignore' });
  execFileSync(path.join(NATIVE, 'bin', 'quenlo-pack'), ['build', '--bin', bin, '--media', media,
    '--extractor', path.join(DEPS, '7zip', '7za.exe'), '--launcher', CLIENT, '-o', target, '--sign', cert, key],
  { stdio: 'pipe' });
}

function updateTail(relay) {
  // The update read takes the page host from the defaults and the rest from the registry.
  const lines = [
    '[DEFAULTS]', `Default_INSTALLER_HOST_URL=${relay.base}`, 'Default_LANG=0', 'Default_SKIN=4',
    '[REPORTING_URL]', `value=${relay.base}report`,
    '[ELASTIC_REPORTS]', `url=${relay.base}collect`, 'target=e2e',
    '[BRAND_ID]', 'value=17', '[BRAND_NAME]', `value=${BRAND}`, '[BRAND_BACKEND_NAME]', `value=${BACKEND}`,
    '[BRAND_DISPLAY_NAME]', 'value=Glimmer Cards', '[SDL_NAME]', `value=${CLIENT}`, '[LANGUAGES]', 'value=0,2,3',
    '[Curr_Ver]', `value="${CURR_VER}"`,
    '[RELAY]', `PORT=${relay.port}`,
  ];
  return `${lines.join('\r\n')}\r\n`;
}

test('MODE_UPDATE replaces the client with the package beside the cached program and starts it again', { timeout: 300000 }, async (t) => {
  fs.mkdirSync(OUT, { recursive: true });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quenlo-update-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  execFileSync(path.join(ROOT, 'tools', 'wine', 'prefix.sh'), [PREFIX, path.join(BUILD, 'wineprefix')], { stdio: 'inherit' });

  // The installation as the installer leaves it: its bin folder, the media folder with the cached
  // program and the client's update folder, and its registry state.
  const user = userFolder();
  const roaming = path.join(user.unix, 'AppData', 'Roaming');
  const installUnix = path.join(roaming, 'Vesko', BACKEND);
  const mediaUnix = path.join(roaming, BACKEND);
  for (const f of [installUnix, mediaUnix]) fs.rmSync(f, { recursive: true, force: true });
  fs.mkdirSync(path.join(installUnix, 'bin', 'data'), { recursive: true });
  fs.mkdirSync(path.join(mediaUnix, 'Update'), { recursive: true });
  fs.writeFileSync(path.join(installUnix, 'bin', `${CLIENT}.exe`), 'the old launcher');
  fs.writeFileSync(path.join(installUnix, 'bin', 'data', 'rules.txt'), 'old rules\r\n');
  fs.writeFileSync(path.join(mediaUnix, 'Update', 'client-update.zip'), 'downloaded by the client');
  fs.writeFileSync(path.join(mediaUnix, 'Update', 'notes.txt'), 'kept');
  const installWin = `${user.windows}\\AppData\\Roaming\\Vesko\\${BACKEND}\\`;
  const mediaWin = `${user.windows}\\AppData\\Roaming\\${BACKEND}\\`;
  const initKey = `HKCU\\Software\\${BACKEND}\\vesko\\INIT`;
  const sdlKey = `HKCU\\Software\\${BACKEND}\\vesko\\SDL`;
  const listKey = `HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${BRAND}`;
  const regFile = path.join(work, 'installation.reg');
  const regText = (p) => p.replace(/\\/g, '\\\\');
  fs.writeFileSync(regFile, [
    'REGEDIT4', '',
    `[${initKey.replace('HKCU', 'HKEY_CURRENT_USER')}]`,
    `"BINPATH"="${regText(installWin)}"`, `"MEDIAPATH"="${regText(mediaWin)}"`, '"SKIN_ID"=dword:00000004',
    '"CURRENT_LANG_ID"=dword:00000000', '',
    `[${sdlKey.replace('HKCU', 'HKEY_CURRENT_USER')}]`, '"Curr_Ver"="ver=p-1-en-4-7.24-0;bin=26;"', '"Upd_Ver"="7.30"', '',
    `[${listKey.replace('HKCU', 'HKEY_CURRENT_USER')}]`, `"DisplayName"="${BRAND}"`, '"DisplayVersion"="0.0.0.1"', '',
  ].join('\r\n'), 'latin1');
  wine('regedit', '/S', `Z:${regFile.replace(/\//g, '\\')}`);
  assert.equal(regValue(initKey, 'BINPATH'), installWin);

  const relay = await startRelay({ headless: true, mount: `/${BRAND}/` });
  t.after(() => relay.stop());
  const exe = path.join(mediaUnix, 'Quenlo-relay.exe');
  fs.copyFileSync(path.join(BUILD, 'bin', 'Quenlo-relay.exe'), exe);
  fs.writeFileSync(path.join(mediaUnix, 'tail.ini'), updateTail(relay), 'latin1');
  makePackage(work, path.join(mediaUnix, 'bundle.zip'));

  const { exited, stderr } = spawnUnderWine(t, PREFIX, path.join(BUILD, 'wineprefix'), exe, ['MODE_UPDATE']);

  await relay.waitFor((e) => e.kind === 'connected', 90000, 'the program to connect');
  const nav = await relay.waitFor(isIn('navigate', PAGE), 60000, 'the update route');
  const prefix = `${relay.base}${BRAND}/index.html#/updateProgress?config=`;
  assert.ok(nav.msg.url.startsWith(prefix), nav.msg.url);
  const config = JSON.parse(decodeURIComponent(nav.msg.url.slice(prefix.length)));
  assert.equal(config.brand, BRAND);
  assert.equal(config.defaultInstallPath, undefined);
  await relay.waitFor(isOut((m) => m.op === 'action' && m.browser === PAGE && m.text === 'ShowMe'), 30000, 'ShowMe');
  // The small progress window, the bar from the unzip through the extractor to the end.
  await relay.waitFor((e) => isIn('place', PAGE)(e) && e.msg.rect.join() === '0,0,700,196', 30000, 'the progress window');
  await relay.waitFor(calledWith('UpdateProgressText', 'P2INSTALL'), 60000, 'the media extraction');
  await relay.pages.get(PAGE).screenshot({ path: path.join(OUT, 'relay-update-route.png') });
  await relay.waitFor(calledWith('UpdateProgressPercent', '100'), 90000, 'the end of the update');
  const code = await Promise.race([exited, new Promise((r) => setTimeout(() => r('still running'), 30000))]);
  assert.equal(code, 0, `exit: ${code}\n${stderr()}`);
  const percents = relay.log.filter(calledWith('UpdateProgressPercent')).map((e) => Number(e.msg.args[0]));
  assert.ok(percents.every((p) => p >= 0 && p <= 100), percents.join());
  assert.equal(relay.log.filter(calledWith('NavigateUpdateErrorPage')).length, 0);

  // The new program files and media, the old files the package does not replace left alone.
  assert.equal(fs.readFileSync(path.join(installUnix, 'bin', 'data', 'rules.txt'), 'utf8'), 'new rules\r\n');
  assert.notEqual(fs.readFileSync(path.join(installUnix, 'bin', `${CLIENT}.exe`), 'latin1'), 'the old launcher');
  assert.equal(fs.readFileSync(path.join(mediaUnix, 'cards', 'deck.dat'), 'utf8'), 'new deck');
  assert.ok(fs.existsSync(path.join(mediaUnix, 'Utils', 'logo.ico')));
  // The package and what it held are gone, and so are the client's own update archives.
  assert.ok(!fs.existsSync(path.join(mediaUnix, 'bundle.zip')));
  assert.ok(!fs.existsSync(path.join(mediaUnix, 'bundle')));
  assert.ok(!fs.existsSync(path.join(mediaUnix, 'Update', 'client-update.zip')));
  assert.ok(fs.existsSync(path.join(mediaUnix, 'Update', 'notes.txt')));

  // The client started from its bin folder for the update.
  const record = fs.readFileSync(path.join(installUnix, 'bin', `${CLIENT}.record.txt`), 'utf8');
  assert.match(record, new RegExp(`^command="${installWin.replace(/\\/g, '\\\\')}bin\\\\${CLIENT}\\.exe" -installer Update -installerTimeStamp \\d+\\.\\d{6}\\r?$`, 'm'));

  // The version record and the program-list entry, rewritten; the installation stays where it was.
  assert.equal(regValue(sdlKey, 'Curr_Ver'), CURR_VER);
  assert.equal(regValue(sdlKey, 'Upd_Flag'), '0x0');
  assert.equal(regValue(listKey, 'UninstallString'), `"${mediaWin}\\Quenlo.exe" MODE_UNINSTALL`);
  assert.equal(regValue(listKey, 'Publisher'), '573');
  assert.equal(regValue(initKey, 'BINPATH'), installWin);

  // Events 0 and 11 at the start, 12 at the finalisation.
  const events = relay.requests.filter((r) => r.method === 'POST' && r.path === '/collect').map((r) => String(JSON.parse(r.body).EventTypeID));
  assert.deepEqual(events, ['0', '11', '12']);
  fs.writeFileSync(path.join(OUT, 'relay-update-transcript.json'), JSON.stringify(relay.log, null, 1));
});
