'use strict';
// A whole life over HTTPS through the lifecycle driver (--https): the driver's server speaks only
// TLS, with a localhost certificate of the tests' own CA, which the prefix trusts in its root
// store and the browser in its certificate database; nothing of the program's checks is loosened.
// The installation, both updates and the uninstallation must end as over plain HTTP, each
// request the server took must have come over TLS (no plain request, no failed handshake), and
// the program's log must name the https addresses it browsed to and downloaded from.
const assert = require('node:assert/strict');
const { execFile, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { tinyIcon } = require('../../tools/e2e/life');

const ROOT = path.resolve(__dirname, '..', '..');
const BUILD = path.resolve(process.env.QUENLO_MINGW_BUILD || path.join(ROOT, 'build', 'mingw'));
const OUT = path.resolve(process.env.QUENLO_E2E_OUT || path.join(BUILD, 'e2e'), 'life-https');
const PREFIX = path.join(BUILD, 'wineprefix-life-https');

const TAIL = Buffer.from([
  '[SKIN]', 'value=4', '[LANG]', 'value=en', '[COUNTRY]', 'value=gbr',
  '[INSTALLER_HOST_URL]', 'value={{host}}', '[SETUP_HOST_URL]', 'value={{host}}setups',
  '[SERIAL]', 'value=SEAL-3', '[DEFAULTS]', 'Default_SKIN=4', 'Default_LANG=0', 'Default_INSTALLER_HOST_URL={{host}}',
  '[REPORTING_URL]', 'value={{host}}report', '[ELASTIC_REPORTS]', 'url={{host}}collect', 'target=sealed',
  '[BRAND_ID]', 'value=41', '[BRAND_NAME]', 'value=Sealed', '[BRAND_BACKEND_NAME]', 'value=SealedBE',
  '[BRAND_DISPLAY_NAME]', 'value=Sealed Cards', '[SDL_NAME]', 'value=sealed_client', '[LANGUAGES]', 'value=0',
  '[SETUPS]', '4.en=p-4-en-4-2.1-0-21', '[ENV]', 'value=GIB', '[Curr_Ver]', 'value="ver=p-4-en-4-2.2-0;bin=22;"', '',
].join('\r\n'), 'latin1');

function life(mode, extra = []) {
  const summary = path.join(OUT, `${mode}.json`);
  return new Promise((resolve) => {
    execFile(path.join(ROOT, 'tools', 'e2e', 'life.sh'), [mode, '--tail', path.join(OUT, 'tail.ini'), '--prefix', PREFIX,
      '--summary', summary, '--https', ...extra], { maxBuffer: 1 << 24 }, (error, stdout, stderr) => {
      let s = null;
      try { s = JSON.parse(fs.readFileSync(summary, 'utf8')); } catch { /* none written */ }
      resolve({ code: error ? error.code : 0, summary: s, stderr });
    });
  });
}

function client(version) {
  const dir = path.join(OUT, `client-${version}`);
  fs.mkdirSync(path.join(dir, 'bin'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'media', 'Utils'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'media', 'Utils', 'logo.ico'), tinyIcon());
  fs.writeFileSync(path.join(dir, 'media', `table-${version}.txt`), 'y'.repeat(10 * version));
  return dir;
}

const collected = (s) => s.events.filter((e) => e.channel === 'collect').map((e) => e.id);
const HTTPS = /https:\/\/localhost:\d+\//;

// Every request of the run came over TLS, and the server saw some.
function onlyTls(s, what) {
  assert.equal(s.serverRequests.plain, 0, `${what}: plain requests`);
  assert.deepEqual(s.serverRequests.tlsFailed, [], `${what}: failed handshakes`);
  assert.ok(s.serverRequests.tls > 0, `${what}: no request`);
}

// The package came over TLS, from the https address the program's log names.
function downloadedOverTls(s, what) {
  assert.ok(s.packageRequests.length > 0, `${what}: the package was not asked for`);
  assert.ok(s.packageRequests.every((r) => r.tls), JSON.stringify(s.packageRequests));
  const line = s.log.find((l) => l.includes('Setup to download: '));
  assert.ok(line, `${what}: no download in the log`);
  assert.match(line.slice(line.indexOf('Setup to download: ')), new RegExp(`Setup to download: ${HTTPS.source}setups/.*${s.packageRequests[0].url.split('/').pop()}$`));
}

test('a whole life over HTTPS: install, both updates, uninstall', { timeout: 900000 }, async (t) => {
  fs.rmSync(OUT, { recursive: true, force: true });
  fs.mkdirSync(OUT, { recursive: true });
  fs.writeFileSync(path.join(OUT, 'tail.ini'), TAIL);
  fs.rmSync(PREFIX, { recursive: true, force: true });
  fs.rmSync(`${PREFIX}.lock`, { force: true });
  execFileSync(path.join(ROOT, 'tools', 'wine', 'prefix.sh'), [PREFIX, path.join(BUILD, 'wineprefix')]);

  const install = await life('install', ['--client', client(1)]);
  assert.equal(install.code, 0, `${install.summary?.failure}\n${install.stderr}`);
  let s = install.summary;
  onlyTls(s, 'install');
  downloadedOverTls(s, 'install');
  assert.deepEqual(collected(s), [0, 1, 2, 3, 8]);
  assert.ok(s.log.some((l) => l.includes('About to browse to: ') && HTTPS.test(l.slice(l.indexOf('About to browse to: ')))), 'pages over https');
  const media = Object.keys(s.files).find((f) => f.endsWith('\\table-1.txt')).replace(/table-1\.txt$/, '');
  assert.equal(s.files[`${media}table-1.txt`], 10);

  // The package beside the cached program; the pages and the reports over HTTPS.
  const update = await life('update', ['--client', client(2)]);
  assert.equal(update.code, 0, `${update.summary?.failure}\n${update.stderr}`);
  s = update.summary;
  onlyTls(s, 'update');
  assert.deepEqual(collected(s), [0, 11, 12]);
  assert.equal(s.files[`${media}table-2.txt`], 20);

  // The package from the server.
  const blocked = await life('update-blocked', ['--client', client(3)]);
  assert.equal(blocked.code, 0, `${blocked.summary?.failure}\n${blocked.stderr}`);
  s = blocked.summary;
  onlyTls(s, 'update-blocked');
  downloadedOverTls(s, 'update-blocked');
  assert.deepEqual(collected(s), [0, 11, 12]);
  assert.equal(s.files[`${media}table-3.txt`], 30);

  const uninstall = await life('uninstall');
  assert.equal(uninstall.code, 0, `${uninstall.summary?.failure}\n${uninstall.stderr}`);
  s = uninstall.summary;
  onlyTls(s, 'uninstall');
  assert.deepEqual(collected(s), [0, 9]);
  assert.deepEqual([s.registry, s.files], [{}, {}]);
  t.diagnostic(`seconds: install ${install.summary.seconds}, update ${update.summary.seconds}, update-blocked ${blocked.summary.seconds}, uninstall ${uninstall.summary.seconds}`);
});
