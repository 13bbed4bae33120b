'use strict';
// A whole life through the lifecycle driver, for a brand other than the demo's: a brand name
// with a blank and a Windows-1252 letter (its page folder is an escaped address), a display
// name outside ASCII, an SDL_NAME with an underscore, an install folder typed into the page, and
// an update whose reports go to the brand's own server. Each summary is checked against the
// exact values the installation must leave.
const assert = require('node:assert/strict');
const { execFile, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { readRegistry } = require('../../tools/e2e/prefix-state');
const { tinyIcon } = require('../../tools/e2e/life');

const ROOT = path.resolve(__dirname, '..', '..');
const BUILD = path.resolve(process.env.QUENLO_MINGW_BUILD || path.join(ROOT, 'build', 'mingw'));
const OUT = path.resolve(process.env.QUENLO_E2E_OUT || path.join(BUILD, 'e2e'), 'life');
const PREFIX = path.join(BUILD, 'wineprefix-life');
// The updater's steps run once the updater is part of the program.
const UPDATER = fs.existsSync(path.join(ROOT, 'src', 'updater', 'CMakeLists.txt'));
const VERSION = /project\(Quenlo VERSION ([0-9.]+)/.exec(fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8'))[1];

const FOLDER = 'C:\\Program Files\\Lumen Cards';
const SDL = 'Lumen_Client';
const BRAND = 'Lumen K\u00e4rten';
// Windows-1252, as a brand's tail is written: "Lumière Karten".
const TAIL = Buffer.from([
  '[SKIN]', 'value=4', '[LANG]', 'value=en', '[COUNTRY]', 'value=deu',
  '[INSTALLER_HOST_URL]', 'value={{host}}', '[SETUP_HOST_URL]', 'value={{host}}setups',
  '[SERIAL]', 'value=LUMEN-7', '[TEST_DATA]', 'value=src%3Dlife%26c%3D9',
  '[DEFAULTS]', 'Default_SKIN=4', 'Default_LANG=0', 'Default_COUNTRY=DEU', 'Default_INSTALLER_HOST_URL={{host}}',
  '[REPORTING_URL]', 'value={{host}}report', '[ELASTIC_REPORTS]', 'url={{host}}collect', 'target=life',
  '[BRAND_ID]', 'value=23', '[BRAND_NAME]', `value=${BRAND}`, '[BRAND_BACKEND_NAME]', 'value=LumenBE',
  '[BRAND_DISPLAY_NAME]', 'value=Lumi\u00e8re Karten', `[SDL_NAME]`, `value=${SDL}`, '[LANGUAGES]', 'value=0',
  '[SETUPS]', '4.en=p-2-en-4-9.1-0-31', '[ENV]', 'value=LIV',
  '[elog]', 'value=106', '[SSL]', 'value=0', '[BCPath]', 'value=Lumen\\',
  '[IP_Main]', 'value=main.lumen.test', '[IP1_Main]', 'value=main1.lumen.test', '[IP_Cache]', 'value=cache.lumen.test',
  '[IP1_Cache]', 'value=cache1.lumen.test', '[S_IP]', 'value=s.lumen.test',
  '[Curr_Ver]', 'value="ver=p-2-en-4-9.2-0;bin=32;"', '',
].join('\r\n'), 'latin1');

function life(mode, extra = [], tail = 'tail.ini', name = mode) {
  const summary = path.join(OUT, `${name}.json`);
  return new Promise((resolve) => {
    execFile(path.join(ROOT, 'tools', 'e2e', 'life.sh'), [mode, '--tail', path.join(OUT, tail), '--prefix', PREFIX,
      '--summary', summary, ...extra], { maxBuffer: 1 << 24 }, (error, stdout, stderr) => {
      const code = error ? error.code : 0;
      let s = null;
      try { s = JSON.parse(fs.readFileSync(summary, 'utf8')); } catch { /* none written */ }
      resolve({ code, summary: s, stderr });
    });
  });
}

// A client version: bin/ without the launcher (the driver adds the sample client), media/.
function client(version) {
  const dir = path.join(OUT, `client-${version}`);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(path.join(dir, 'bin', 'data'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'media', 'Utils'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'bin', 'data', `rules-${version}.txt`), `rules ${version}\r\n`);
  fs.writeFileSync(path.join(dir, 'media', 'Utils', 'logo.ico'), tinyIcon());
  fs.writeFileSync(path.join(dir, 'media', `table-${version}.txt`), 'x'.repeat(100 * version));
  return dir;
}

const collected = (s) => s.events.filter((e) => e.channel === 'collect').map((e) => e.id);
const reported = (s) => s.events.filter((e) => e.channel === 'report').map((e) => e.id);

test('a whole life: install into a typed folder, both updates, uninstall', { timeout: 900000 }, async (t) => {
  fs.rmSync(OUT, { recursive: true, force: true });
  fs.mkdirSync(OUT, { recursive: true });
  fs.writeFileSync(path.join(OUT, 'tail.ini'), TAIL);
  fs.rmSync(PREFIX, { recursive: true, force: true });
  fs.rmSync(`${PREFIX}.lock`, { force: true });
  execFileSync(path.join(ROOT, 'tools', 'wine', 'prefix.sh'), [PREFIX, path.join(BUILD, 'wineprefix')]);
  const user = fs.readdirSync(path.join(PREFIX, 'drive_c', 'users')).find((u) => u !== 'Public');
  const appData = `C:\\users\\${user}\\AppData\\Roaming`;
  const media = `${appData}\\LumenBE\\`;
  const bin = `${FOLDER}\\bin\\`;
  const before = new Set(listFiles(path.join(PREFIX, 'drive_c')));

  // ---- install
  const install = await life('install', ['--client', client(1), '--folder', FOLDER]);
  assert.equal(install.code, 0, `${install.summary?.failure}\n${install.stderr}`);
  let s = install.summary;
  assert.equal(s.exitCode, 0);
  const initKey = 'HKCU\\Software\\LumenBE\\vesko\\INIT';
  const sdlKey = 'HKCU\\Software\\LumenBE\\vesko\\SDL';
  const listKey = `HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${BRAND}`;
  const sz = (data) => ({ type: 'REG_SZ', data });
  const dw = (data) => ({ type: 'REG_DWORD', data });
  const init = {
    MEDIAPATH: sz(media), BINPATH: sz(`${FOLDER}\\`), SC_QUICK_LAUNCH: dw(1), SC_START_MENU: dw(1), SkinID: dw(4),
    SC_DESKTOP: dw(1), test_data: sz('src%3Dlife%26c%3D9'), CURRENT_LANG_ID: dw(0),
    IP_Main: sz('main.lumen.test'), IP1_Main: sz('main1.lumen.test'), IP_Cache: sz('cache.lumen.test'), IP1_Cache: sz('cache1.lumen.test'),
    SSL: dw(0), SSL1: dw(1), elog: dw(106), ENABLE_QUICK_HISTORY_TABLE: dw(1), ENABLE_QUICK_RING_TABLE: dw(1),
    ENABLE_QUICK_TOUR_TABLE: dw(1), IsBranded: dw(1), BCPath: sz('Lumen\\'), serial: sz('LUMEN-7'),
  };
  const sdl = (currVer) => ({ Curr_Ver: sz(currVer), Bin_Flag: dw(0), Upd_Flag: dw(0), Upg_Date: sz(''), Upd_Ver: sz(''), S_IP: sz('s.lumen.test') });
  const list = {
    DisplayName: sz(BRAND), DisplayIcon: sz(`${media}\\Utils\\logo.ico`), DisplayVersion: sz(VERSION),
    UninstallString: sz(`"${media}\\Quenlo.exe" MODE_UNINSTALL`), EstimatedSize: dw(773500), Publisher: sz('573'),
  };
  assert.deepEqual(s.registry, { [initKey]: init, [sdlKey]: sdl('ver=p-2-en-4-9.1-0;bin=31;'), [listKey]: list });
  const launcher = `${bin}${SDL}.exe`;
  // A shortcut is named after its target with the first underscore made a dot.
  const link = 'Lumen.Client.lnk';
  assert.deepEqual(s.shortcuts, {
    [`C:\\users\\${user}\\Desktop\\${link}`]: launcher,
    [`${appData}\\Microsoft\\Windows\\Start Menu\\${link}`]: launcher,
    [`${appData}\\Microsoft\\Windows\\Start Menu\\Programs\\${link}`]: launcher,
  });
  assert.equal(s.clientCommandLines.length, 1);
  assert.match(s.clientCommandLines[0], new RegExp(`^"${re(launcher)}" -installer Install -installerTimeStamp \\d+\\.\\d{6}$`));
  // The program's log and the client's own record of its start agree.
  assert.deepEqual(s.clientRecord, s.clientCommandLines);
  assert.match(install.stderr, /^life: install ok in [0-9.]+ s \(exit code; registry\)$/m);
  assert.deepEqual(Object.keys(s.files).sort(), [`${bin}${SDL}.exe`, `${bin}${SDL}.record.txt`, `${bin}data\\rules-1.txt`,
    `${media}Quenlo.exe`, `${media}Utils\\logo.ico`, `${media}table-1.txt`].sort());
  assert.equal(s.files[`${media}table-1.txt`], 100);
  assert.equal(s.files[`${media}Quenlo.exe`], fs.statSync(path.join(BUILD, 'bin', 'Quenlo-relay.exe')).size);
  assert.deepEqual(collected(s), [0, 1, 2, 3, 8]);
  assert.deepEqual(reported(s), [1, 2, 3, 8]);
  const event8 = s.events.find((e) => e.channel === 'collect' && e.id === 8);
  assert.equal(event8.fields.EventData.ClientVersion, 'p-2-en-4-9.1-0-31');
  // The display name came through the 8-bit tail into the page's configuration (a JSON escape there).
  assert.ok(s.log.some((l) => l.includes('About to browse to: ') && l.includes('"displayName":"Lumi\\u00E8re Karten"')), 'display name');
  assert.ok(s.screenshots.length >= 2 && s.screenshots.every((f) => fs.existsSync(f)));

  let update = { summary: { seconds: '-' } };
  let blocked = update;
  if (UPDATER) {
    // ---- MODE_UPDATE: version 2 beside the cached program
    update = await life('update', ['--client', client(2)]);
    assert.equal(update.code, 0, `${update.summary?.failure}\n${update.stderr}`);
    s = update.summary;
    assert.deepEqual(collected(s), [0, 11, 12]);
    assert.deepEqual(s.registry[sdlKey], sdl('ver=p-2-en-4-9.2-0;bin=32;'));
    assert.deepEqual(s.registry[initKey], init);
    assert.deepEqual(s.registry[listKey], list);
    assert.equal(s.clientCommandLines.length, 1);
    assert.match(s.clientCommandLines[0], new RegExp(`^"${re(launcher)}" -installer Update -installerTimeStamp \\d+\\.\\d{6}$`));
    assert.ok(s.files[`${bin}data\\rules-2.txt`] > 0 && s.files[`${media}table-2.txt`] === 200, Object.keys(s.files).join('\n'));

    // ---- MODE_UPDATE_BLOCKED: version 3 from the server
    blocked = await life('update-blocked', ['--client', client(3)]);
    assert.equal(blocked.code, 0, `${blocked.summary?.failure}\n${blocked.stderr}`);
    s = blocked.summary;
    assert.deepEqual(collected(s), [0, 11, 12]);
    assert.deepEqual(s.registry[sdlKey], sdl(''));
    assert.match(s.clientCommandLines[0], / -installer Update /);
    assert.equal(s.files[`${media}table-3.txt`], 300);

    // ---- MODE_UPDATE again, the reports going to the brand's own server: not the driver's to
    // count on, so it judges from the program's log and the files in place.
    fs.writeFileSync(path.join(OUT, 'own-reports.ini'), Buffer.from(TAIL.toString('latin1')
      .replace('value={{host}}report', 'value=http://127.0.0.1:9/report').replace('url={{host}}collect', 'url=http://127.0.0.1:9/collect'), 'latin1'));
    const own = await life('update', ['--client', client(4)], 'own-reports.ini', 'update-own-reports');
    assert.equal(own.code, 0, `${own.summary?.failure}\n${own.stderr}`);
    s = own.summary;
    assert.deepEqual(s.evidence.slice(0, 3), ['exit code', 'the log (the reports go to the brand\'s own server)', 'the files in place']);
    assert.equal(s.files[`${media}table-4.txt`], 400);
    assert.equal(s.clientCommandLines.length, 1);
  } else {
    t.diagnostic('no updater in this program: the life goes from the installation to the uninstallation');
  }

  // ---- uninstall, and the self-delete copy after it
  const uninstall = await life('uninstall');
  assert.equal(uninstall.code, 0, `${uninstall.summary?.failure}\n${uninstall.stderr}`);
  s = uninstall.summary;
  assert.deepEqual(collected(s), [0, 9]);
  const event9 = s.events.find((e) => e.channel === 'collect' && e.id === 9);
  assert.equal(event9.fields.EventData.uninstallReason, 'I do not play any more');
  assert.deepEqual([s.registry, s.files, s.shortcuts, s.clientCommandLines], [{}, {}, {}, []]);
  // Nothing of the brand is left in the prefix but the log (and the installer the user downloaded).
  const downloaded = new Set(['Quenlo.exe', 'tail.ini'].map((f) => path.join(PREFIX, 'drive_c', 'users', user, 'Downloads', f)));
  // The browser's cache and cookies are the system's (the loading page is shown from the cache).
  const browser = path.join(PREFIX, 'drive_c', 'users', user, 'AppData', 'Local', 'Microsoft', 'Windows') + path.sep;
  const left = listFiles(path.join(PREFIX, 'drive_c')).filter((f) => !before.has(f) && !downloaded.has(f) &&
    !f.endsWith(`${path.sep}VeskoInstallerLogs${path.sep}Installer.log`) &&
    !/^(INetCache|INetCookies)$/.test(path.relative(browser, f).split(path.sep)[0]));
  assert.deepEqual(left, []);
  const keys = { ...readRegistry(path.join(PREFIX, 'user.reg')), ...readRegistry(path.join(PREFIX, 'system.reg')) };
  // The uninstaller deletes INIT and SDL and keeps their parents, empty.
  const brandKeys = Object.keys(keys).filter((k) => /lumen/i.test(k));
  for (const k of brandKeys) {
    assert.ok(['software\\lumenbe', 'software\\lumenbe\\vesko'].includes(k.toLowerCase()), `key ${k} is left`);
    assert.deepEqual(keys[k], {}, `values are left in ${k}`);
  }
  t.diagnostic(`seconds: install ${install.summary.seconds}, update ${update.summary.seconds}, update-blocked ${blocked.summary.seconds}, uninstall ${uninstall.summary.seconds}`);
});

function re(text) { return text.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&'); }

function listFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out.push(p);
    }
  };
  walk(dir);
  return out.sort();
}

// A network that drops the connection after every tenth of the package: the first address's eight
// attempts bring eight tenths, the direct address's retry continues from there, and the
// installation ends as an uncut one does.
test('an installation through a server that cuts every connection', { timeout: 600000 }, async () => {
  const out = path.join(OUT, 'cut');
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(OUT, 'tail.ini'), TAIL);
  fs.rmSync(PREFIX, { recursive: true, force: true });
  fs.rmSync(`${PREFIX}.lock`, { force: true });
  execFileSync(path.join(ROOT, 'tools', 'wine', 'prefix.sh'), [PREFIX, path.join(BUILD, 'wineprefix')]);
  const run = await life('install', ['--client', client(1), '--folder', FOLDER, '--cut', '10']);
  assert.equal(run.code, 0, `${run.summary?.failure}\n${run.stderr}`);
  const s = run.summary;
  assert.ok(s.events.some((e) => e.id === 8), 'installed');
  const asked = s.packageRequests;
  // Ten pieces, or a few more where the library reported a cut as a failed read (whose part block
  // is not kept).
  assert.ok(asked.length >= 10 && asked.length <= 12, JSON.stringify(asked));
  assert.equal(asked[0].range, null);
  const starts = asked.slice(1).map((r) => Number(/^bytes=(\d+)-$/.exec(r.range)[1]));
  for (let i = 1; i < starts.length; i += 1) assert.ok(starts[i] > starts[i - 1], JSON.stringify(asked));
  const log = [].concat(s.log).join('\n');
  assert.match(log, /Failed download bundle, trying the direct linkl/);
  assert.match(log, /Download 0 attempt 8 of 8 failed/);
  assert.match(log, /Download 0 attempt 1 of 8 failed: HTTP status 200, .*; \d+ bytes received/);
});
