'use strict';
// A whole life of one brand (install, both updates, uninstall, then an installation whose
// download fails) under Wine through the lifecycle driver, the tail pointing both report
// channels at the reports service. Every report the program sent is stored, byte for byte and
// parsed, and the service's numbers are the life's.
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { startService, getJson, storedAll } = require('./service');
const { tinyIcon } = require('../../e2e/life');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const BUILD = path.resolve(process.env.QUENLO_MINGW_BUILD || path.join(ROOT, 'build', 'mingw'));
const OUT = path.resolve(process.env.QUENLO_E2E_OUT || path.join(BUILD, 'e2e'), 'reports-life');
const PREFIX = path.join(BUILD, 'wineprefix-reports-life');
// Where a copy of the bodies goes for the parser's table of real bodies (QUENLO_RECORD_BODIES).
const RECORD = process.env.QUENLO_RECORD_BODIES;

// Windows-1252, as a brand's tail is written. TEST_DATA holds '&', '+', '%' and a letter
// outside ASCII; the failing installation's package host holds them too, so its Error text does.
function tail(service, setupHost) {
  return Buffer.from([
    '[SKIN]', 'value=4', '[LANG]', 'value=en', '[COUNTRY]', 'value=fra',
    '[INSTALLER_HOST_URL]', 'value={{host}}', '[SETUP_HOST_URL]', `value=${setupHost}`,
    '[SERIAL]', 'value=ORR-3', '[TEST_DATA]', 'value=src=mail&c=7+1%25 caf\u00e9',
    '[DEFAULTS]', 'Default_SKIN=4', 'Default_LANG=0', 'Default_COUNTRY=FRA', 'Default_INSTALLER_HOST_URL={{host}}',
    '[REPORTING_URL]', `value=${service.url}/report`, '[ELASTIC_REPORTS]', `url=${service.url}/collect`, 'target=orrery',
    '[BRAND_ID]', 'value=31', '[BRAND_NAME]', 'value=Orrery', '[BRAND_BACKEND_NAME]', 'value=OrreryBE',
    '[BRAND_DISPLAY_NAME]', 'value=Orrery', '[SDL_NAME]', 'value=Orrery', '[LANGUAGES]', 'value=0',
    '[SETUPS]', '4.mlcA=p-3-en-4-2.0-0-40', '4.mlcB=p-3-en-4-2.1-0-41', '4.mlcA.Percentage=100', '4.mlcB.Percentage=0',
    '4.mlcA.TestVer=5', '4.mlcB.TestVer=6', '[ENV]', 'value=ORB',
    '[Curr_Ver]', 'value="ver=p-3-en-4-2.0-0;bin=40;"', '',
  ].join('\r\n'), 'latin1');
}

function life(mode, tailFile, extra = []) {
  const summary = path.join(OUT, `${mode}-${path.basename(tailFile, '.ini')}.json`);
  return new Promise((resolve) => {
    execFile(path.join(ROOT, 'tools', 'e2e', 'life.sh'), [mode, '--tail', tailFile, '--prefix', PREFIX, '--summary', summary, ...extra],
      { maxBuffer: 1 << 24 }, (error, _stdout, stderr) => {
        let s = null;
        try { s = JSON.parse(fs.readFileSync(summary, 'utf8')); } catch { /* none written */ }
        resolve({ code: error ? error.code : 0, summary: s, stderr });
      });
  });
}

function client(version) {
  const dir = path.join(OUT, `client-${version}`);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(path.join(dir, 'bin'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'media', 'Utils'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'media', 'Utils', 'logo.ico'), tinyIcon());
  fs.writeFileSync(path.join(dir, 'media', `notes-${version}.txt`), `version ${version}\r\n`);
  return dir;
}

// The bodies the program handed its two report channels, in order, from the relay's transcript
// kept in the summary's events (the form's four parts, or the document).
const sent = (s) => s.events.map((e) => ({ id: e.id, channel: e.channel }));

test('every report of a whole life is stored and counted', { timeout: 1200000 }, async (t) => {
  fs.rmSync(OUT, { recursive: true, force: true });
  fs.mkdirSync(OUT, { recursive: true });
  fs.rmSync(PREFIX, { recursive: true, force: true });
  fs.rmSync(`${PREFIX}.lock`, { force: true });
  const service = await startService(path.join(OUT, 'reports.sqlite'));
  t.after(() => service.stop());
  const good = path.join(OUT, 'brand.ini');
  const failing = path.join(OUT, 'brand-unreachable.ini');
  fs.writeFileSync(good, tail(service, '{{host}}setups'));
  fs.writeFileSync(failing, tail(service, 'http://127.0.0.1:9/pkg?via=a&b+c%41 d\u00e9'));

  const runs = [];
  for (const [mode, file, extra, shouldEnd] of [
    ['install', good, ['--client', client(1)], true],
    ['update', good, ['--client', client(2)], true],
    ['update-blocked', good, ['--client', client(3)], true],
    ['uninstall', good, [], true],
    ['install', failing, [], false],
  ]) {
    const r = await life(mode, file, extra);
    assert.ok(r.summary, `${mode}: no summary (exit code ${r.code}): ${r.stderr.slice(-2000)}`);
    assert.equal(r.summary.ok, shouldEnd, `${mode} (${path.basename(file)}): ${r.summary.failure}`);
    runs.push({ mode, ...r.summary });
  }
  const [install, update, blocked, uninstall, failed] = runs;
  assert.match(failed.failure, /error screen/);

  const total = runs.reduce((n, r) => n + r.events.length, 0);
  const stats = await storedAll(service, total);
  assert.equal(stats.stored, total, 'stored = sent');

  // Per installation: the same reports, each parsed, its raw body the one the program sent.
  const ids = [...new Set(runs.map((r) => r.events.find((e) => e.channel === 'collect').fields.InstallationId))];
  assert.equal(ids.length, 2, 'the updates and the uninstallation report under the installation\'s id');
  let stored = [];
  for (const id of ids) stored = stored.concat(await getJson(`${service.url}/api/events?installation=${encodeURIComponent(id)}`));
  assert.equal(stored.length, total);
  if (RECORD) {
    fs.mkdirSync(RECORD, { recursive: true });
    const all = [...stored].sort((a, b) => a.id - b.id);
    fs.writeFileSync(path.join(RECORD, 'life.jsonl'), all.map((e) => JSON.stringify({ channel: e.channel, body: Buffer.from(e.rawBase64, 'base64').toString('hex') })).join('\n') + '\n');
  }
  const key = (e) => `${e.channel}:${e.event ?? e.id}`;
  assert.deepEqual(stored.map(key).sort(), runs.flatMap(sent).map(key).sort());
  for (const e of stored) {
    assert.equal(e.parsed, true, `${e.channel} ${e.event}: ${e.parseError}`);
    assert.ok(e.raw.length > 0);
    assert.ok(/^\d{4}-\d\d-\d\dT/.test(e.receivedAt));
  }
  const failure = stored.find((e) => e.event === 7 && e.channel === 'report');
  assert.ok(failure, 'the failed installation reported 7');
  assert.match(failure.errorText, /Downloading installation package file has failed/);
  assert.match(failure.errorText, /via=a&b\+c%41 d\u00e9/, 'the form\'s Error keeps &, + and % and the code page letter');
  assert.equal(failure.errorStep, 'download');
  assert.equal(failure.errorCode, '573020', 'the code the error page showed');
  const machine = stored.find((e) => e.event === 1 && e.channel === 'report');
  assert.match(machine.raw, /"TestData": src=mail&c=7\+1%25 caf\u00e9, /);
  assert.equal(machine.language, '0');
  assert.equal(machine.country, 'fra');
  const update11 = stored.filter((e) => e.event === 11 && e.channel === 'report');
  assert.equal(update11.length, 2);
  assert.ok(update11.every((e) => e.clientVersion === 'p-3-en-4-2.0-0-40'), JSON.stringify(update11.map((e) => e.clientVersion)));

  // The numbers of the whole life.
  const s = await getJson(`${service.url}/api/summary`);
  assert.equal(s.unparsable, 0);
  assert.deepEqual(s.funnel, { started: 2, downloadStarted: 2, downloaded: 1, installed: 1, uninstalls: 1, updatesStarted: 2, updated: 2 });
  assert.deepEqual(s.failures.map((f) => [f.event, f.step, f.code, f.runs]), [[7, 'download', failure.errorCode, 1]]);
  assert.equal(s.failures[0].latestError, failure.errorText);
  assert.deepEqual(s.giveUps, []);
  assert.equal(s.downloads.count, 1);
  assert.deepEqual(s.versions.find((v) => v.version === 'p-3-en-4-2.0-0-40'), { version: 'p-3-en-4-2.0-0-40', installed: 1, updatedFrom: 2, updatedTo: 0 });
  assert.deepEqual(s.brands, [31]);
  assert.deepEqual(s.variants, [5]);
  const byType = Object.fromEntries(Object.entries(s.counts).map(([e, c]) => [e, [c.report, c.collect]]));
  const want = {};
  for (const r of runs) for (const e of r.events) { want[e.id] = want[e.id] || [0, 0]; want[e.id][e.channel === 'report' ? 0 : 1] += 1; }
  assert.deepEqual(byType, want);
  assert.ok(install.ok && update.ok && blocked.ok && uninstall.ok);
});
