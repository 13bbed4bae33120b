'use strict';
// A brand that pins its package key, through the lifecycle driver: a package signed for another
// client version is refused with nothing installed; the installation and both updates take the
// packages signed for the versions they ask for (the setup value of the installation and of the
// blocked update, the tail's Curr_Ver for the update).
const assert = require('node:assert/strict');
const { execFile, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { tinyIcon } = require('../../tools/e2e/life');

const ROOT = path.resolve(__dirname, '..', '..');
const BUILD = path.resolve(process.env.QUENLO_MINGW_BUILD || path.join(ROOT, 'build', 'mingw'));
const OUT = path.resolve(process.env.QUENLO_E2E_OUT || path.join(BUILD, 'e2e'), 'life-keyed');
const PREFIX = path.join(BUILD, 'wineprefix-life-keyed');
const REFUSED_PREFIX = path.join(BUILD, 'wineprefix-life-keyed-refused');
const SETUP = 'p-3-en-4-5.1-0-11';
const UPDATE = 'p-3-en-4-5.2-0-12';

function tail(publicKey) {
  return Buffer.from([
    '[SKIN]', 'value=4', '[LANG]', 'value=en', '[COUNTRY]', 'value=gbr',
    '[INSTALLER_HOST_URL]', 'value={{host}}', '[SETUP_HOST_URL]', 'value={{host}}setups',
    '[SERIAL]', 'value=KEYED-5', '[DEFAULTS]', 'Default_SKIN=4', 'Default_LANG=0', 'Default_INSTALLER_HOST_URL={{host}}',
    '[REPORTING_URL]', 'value={{host}}report', '[ELASTIC_REPORTS]', 'url={{host}}collect', 'target=keyed',
    '[BRAND_ID]', 'value=31', '[BRAND_NAME]', 'value=Keyed', '[BRAND_BACKEND_NAME]', 'value=KeyedBE',
    '[BRAND_DISPLAY_NAME]', 'value=Keyed Cards', '[SDL_NAME]', 'value=keyed_client', '[LANGUAGES]', 'value=0',
    '[SETUPS]', `4.en=${SETUP}`, '[ENV]', 'value=GIB', '[Curr_Ver]', 'value="ver=p-3-en-4-5.2-0;bin=12;"',
    '[PACKAGE_KEY]', `value=${publicKey}`, '',
  ].join('\r\n'), 'latin1');
}

function life(mode, prefix, version, extra = []) {
  const summary = path.join(OUT, `${mode}-${path.basename(prefix)}.json`);
  const env = { ...process.env, QUENLO_LIFE_PACKAGE_KEY: path.join(OUT, 'brand-key.pem'), QUENLO_LIFE_PACKAGE_VERSION: version };
  return new Promise((resolve) => {
    execFile(path.join(ROOT, 'tools', 'e2e', 'life.sh'), [mode, '--tail', path.join(OUT, 'tail.ini'), '--prefix', prefix,
      '--summary', summary, ...extra], { maxBuffer: 1 << 24, env }, (error, stdout, stderr) => {
      let s = null;
      try { s = JSON.parse(fs.readFileSync(summary, 'utf8')); } catch { /* none written */ }
      resolve({ code: error ? error.code : 0, summary: s, stderr });
    });
  });
}

function client(version) {
  const dir = path.join(OUT, `client-${version}`);
  fs.mkdirSync(path.join(dir, 'bin', 'lib'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'media', 'Utils'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'bin', 'lib', `engine-${version}.dll`), `MZ engine ${version}`);
  fs.writeFileSync(path.join(dir, 'media', 'Utils', 'logo.ico'), tinyIcon());
  fs.writeFileSync(path.join(dir, 'media', `table-${version}.txt`), `table ${version}\r\n`);
  return dir;
}

const checked = (s) => s.log.filter((l) => l.includes('Package check: '));

test('a brand with a package key: a package of another version is refused, the signed ones install and update', { timeout: 900000 }, async () => {
  fs.rmSync(OUT, { recursive: true, force: true });
  fs.mkdirSync(OUT, { recursive: true });
  const key = path.join(OUT, 'brand-key.pem');
  execFileSync('openssl', ['genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256', '-out', key]);
  const der = execFileSync('openssl', ['pkey', '-in', key, '-pubout', '-outform', 'DER']);
  fs.writeFileSync(path.join(OUT, 'tail.ini'), tail(der.toString('base64')));
  for (const p of [PREFIX, REFUSED_PREFIX]) {
    fs.rmSync(p, { recursive: true, force: true });
    fs.rmSync(`${p}.lock`, { force: true });
    execFileSync(path.join(ROOT, 'tools', 'wine', 'prefix.sh'), [p, path.join(BUILD, 'wineprefix')]);
  }

  // ---- the update's package offered to an installation: signed by the brand, for another version
  const refused = await life('install', REFUSED_PREFIX, UPDATE, ['--client', client(2)]);
  assert.notEqual(refused.code, 0);
  let s = refused.summary;
  assert.ok(s, refused.stderr);
  assert.match(s.failure, /0x0008be4b/);
  const reason = `Unzip failed - bundle.zip Package check: the package is of client version ${UPDATE}, not ${SETUP}`;
  assert.ok(s.log.some((l) => l.endsWith(reason)), checked(s).join('\n'));
  const event7 = s.events.find((e) => e.channel === 'collect' && e.id === 7);
  assert.equal(event7?.fields?.EventData?.Error ?? event7?.fields?.Error, reason);
  assert.deepEqual([s.registry, s.clientCommandLines], [{}, []]);
  assert.ok(!s.log.some((l) => l.includes('Extraction to MEDIA folder has started')));
  assert.ok(!Object.keys(s.files).some((f) => /engine-2\.dll$/.test(f)), Object.keys(s.files).join('\n'));

  // ---- the installation, MODE_UPDATE and MODE_UPDATE_BLOCKED with their own packages
  const runs = [['install', SETUP, 1, / -installer Install /], ['update', UPDATE, 2, / -installer Update /],
    ['update-blocked', SETUP, 3, / -installer Update /]];
  for (const [mode, version, n, started] of runs) {
    const run = await life(mode, PREFIX, version, ['--client', client(n)]);
    assert.equal(run.code, 0, `${mode}: ${run.summary?.failure}\n${run.stderr}`);
    s = run.summary;
    assert.ok(s, run.stderr);
    assert.deepEqual(checked(s).map((l) => l.slice(l.indexOf('Package check: '))),
      [`Package check: the package of client version ${version} is signed by the brand`], mode);
    assert.ok(Object.keys(s.files).some((f) => f.endsWith(`\\bin\\lib\\engine-${n}.dll`)), `${mode}: ${Object.keys(s.files).join('\n')}`);
    assert.match(s.clientCommandLines[0], started);
  }
});
