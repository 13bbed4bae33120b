#!/usr/bin/env node
'use strict';
// The whole installation under faults, through the lifecycle driver (tools/e2e/life.sh, the relay
// build under Wine with its pages in Chromium):
//   kills   the installer is killed when the log shows a step's line; the same mode then runs
//           again and must leave what an uninterrupted installation leaves, and an uninstall
//           afterwards nothing of the brand but the log;
//   update-kills, blocked-kills  the same for MODE_UPDATE and MODE_UPDATE_BLOCKED (which downloads
//           its package): a second update must equal an uninterrupted one;
//   disk    the download, the package unzip, bin.zip and 7za.exe each meet a full disk (tmpfs
//           volumes of a few MiB mounted into the prefix): each ends in its failure with its code,
//           nothing is registered, and the close clean-up removes what it should;
//   update-disk  the update's package unzip, bin.zip and 7za.exe each meet a full disk: each ends
//           in its failure with its code, the registry stays as it was, and an update on the freed
//           disk then equals an uninterrupted one;
//   hostile packages the server sends: each fails at its step with its code, writes nothing
//           outside the installation's folders and starts no unsigned program;
//   odd     prefixes made for an odd user (a name outside the ANSI code page, a long profile
//           path): a whole installation, update and uninstallation work, or fail with a clear error
//           where a path would pass 259 characters.
// Writes OUT/faults.json (every case: what was checked, the result, the figures) and prints one
// line a case; the exit code is 0 when every case passed.
//   node tools/reliability/life-faults.js --out DIR [--only kills,update-kills,blocked-kills,disk,update-disk,hostile,hostile-keyed,odd]
// QUENLO_BUILD, QUENLO_DEPS name the builds and the set-up's folder, as for life.sh.
const { execFileSync, spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const LIFE = path.join(ROOT, 'tools', 'e2e', 'life.sh');
const { readRegistry } = require(path.join(ROOT, 'tools', 'e2e', 'prefix-state.js'));
const { tinyIcon } = require(path.join(ROOT, 'tools', 'e2e', 'life.js'));
const BUILD = path.resolve(process.env.QUENLO_BUILD || path.join(ROOT, 'build'));
const DEPS = path.resolve(process.env.QUENLO_DEPS || path.join(ROOT, '.deps'));
const MiB = 1024 * 1024;

const BRAND = 'Glimmer';
const BACKEND = 'GlimmerBE';
const SDL = 'Glimmer';
const TAIL = [
  '[SKIN]', 'value=4', '[LANG]', 'value=en', '[COUNTRY]', 'value=gbr',
  '[INSTALLER_HOST_URL]', 'value={{host}}', '[SETUP_HOST_URL]', 'value={{host}}setups',
  '[SERIAL]', 'value=FAULTS-19', '[TEST_DATA]', 'value=src%3Dfaults',
  '[DEFAULTS]', 'Default_SKIN=4', 'Default_LANG=0', 'Default_COUNTRY=GBR', 'Default_INSTALLER_HOST_URL={{host}}',
  '[REPORTING_URL]', 'value={{host}}report', '[ELASTIC_REPORTS]', 'url={{host}}collect', 'target=faults',
  '[BRAND_ID]', 'value=19', `[BRAND_NAME]`, `value=${BRAND}`, '[BRAND_BACKEND_NAME]', `value=${BACKEND}`,
  '[BRAND_DISPLAY_NAME]', 'value=Glimmer Cards', '[SDL_NAME]', `value=${SDL}`, '[LANGUAGES]', 'value=0',
  '[SETUPS]', '4.en=p-1-en-4-7.24-0-26', '[ENV]', 'value=GIB', '',
].join('\r\n');

// ---------------------------------------------------------------- running the driver

function logFileOf(prefix) {
  const users = path.join(prefix, 'drive_c', 'users');
  const user = fs.existsSync(users) ? fs.readdirSync(users).find((u) => u !== 'Public') : 'root';
  return path.join(users, user || 'root', 'Documents', 'VeskoInstallerLogs', 'Installer.log');
}

function size(file) { try { return fs.statSync(file).size; } catch { return 0; } }

// The Unix processes of the prefix's Windows program Quenlo.exe (the installer, not its helpers).
function programProcesses(prefix) {
  const wanted = `WINEPREFIX=${fs.realpathSync(prefix)}`;
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const env = fs.readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0');
      if (!env.includes(wanted)) continue;
      const argv0 = fs.readFileSync(`/proc/${entry}/cmdline`, 'latin1').split('\0')[0];
      if (/[\\/]Quenlo\.exe$/i.test(argv0)) found.push(Number(entry));
    } catch { /* gone, or not ours to read */ }
  }
  return found;
}

// One call of the driver. With kill, the installer is killed (SIGKILL of its process, as a crash
// or the task manager would end it) once the log shows kill.line, after kill.delay ms; or, when
// kill.act is given, that is called there instead.
function life(mode, prefix, summary, extra = [], kill = null, env = {}) {
  return new Promise((resolve) => {
    const log = logFileOf(prefix);
    let offset = size(log);
    let text = '';
    let killed = null;
    let poll = null;
    const child = spawn(LIFE, [mode, '--tail', path.join(path.dirname(summary), 'tail.ini'), '--prefix', prefix,
      '--summary', summary, ...extra], { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, QUENLO_BUILD: BUILD, QUENLO_DEPS: DEPS, ...env } });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    if (kill) {
      poll = setInterval(() => {
        const now = size(logFileOf(prefix));
        if (now > offset) {
          const fd = fs.openSync(logFileOf(prefix), 'r');
          const buf = Buffer.alloc(now - offset);
          fs.readSync(fd, buf, 0, buf.length, offset);
          fs.closeSync(fd);
          offset = now - (buf.length % 2);
          text += buf.subarray(0, buf.length - (buf.length % 2)).toString('utf16le');
        }
        if (killed || !kill.line.test(text)) return;
        killed = { at: Date.now() };
        clearInterval(poll);
        setTimeout(() => {
          if (kill.act) {
            killed.acted = kill.act();
            return;
          }
          const pids = programProcesses(prefix);
          for (const pid of pids) { try { process.kill(pid, 'SIGKILL'); } catch { /* ended already */ } }
          killed.pids = pids.length;
          killed.lastLine = (text.trim().split(/\r?\n/).pop() || '').replace(/^.*?data: \[\w+\] /, '');
        }, kill.delay || 0);
      }, 5);
    }
    child.on('exit', (code) => {
      if (poll) clearInterval(poll);
      let result = null;
      try { result = JSON.parse(fs.readFileSync(summary, 'utf8')); } catch { /* none written */ }
      resolve({ code, summary: result, killed, stderr: stderr.slice(-2000) });
    });
  });
}

// ---------------------------------------------------------------- what a prefix holds

function userHome(prefix) {
  const users = path.join(prefix, 'drive_c', 'users');
  return path.join(users, fs.readdirSync(users).find((u) => u !== 'Public'));
}

function walk(dir, out = []) {
  let entries = [];
  try { entries = fs.readdirSync(dir, { withFileTypes: true }); } catch { return out; }
  for (const e of entries) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, out); else out.push(p);
  }
  return out;
}

// Everything of the brand in the prefix, by the prefix's own files (the registry as Wine wrote
// it: every process has ended when the driver returns). Keys that hold values are the brand's
// state; the empty parents of INIT and SDL stay by design, as do the unpacked package's folder
// and what the extractor read from it.
function brandState(prefix) {
  const home = userHome(prefix);
  const registry = readRegistry(path.join(prefix, 'user.reg'));
  const ours = Object.keys(registry).filter((k) => k.toLowerCase().startsWith(`software\\${BACKEND.toLowerCase()}`) ||
    k.toLowerCase() === `software\\microsoft\\windows\\currentversion\\uninstall\\${BRAND.toLowerCase()}`);
  const keys = ours.filter((k) => Object.keys(registry[k]).length > 0);
  const emptyKeys = ours.filter((k) => Object.keys(registry[k]).length === 0);
  const folders = [path.join(home, 'AppData', 'Roaming', 'Vesko', BACKEND), path.join(home, 'AppData', 'Roaming', BACKEND)];
  const files = folders.flatMap((f) => walk(f)).map((f) => path.relative(home, f));
  const shortcuts = walk(path.join(prefix, 'drive_c', 'users')).filter((f) => /glimmer[^\\/]*\.lnk$/i.test(f)).map((f) => path.relative(prefix, f));
  const documents = path.join(home, 'Documents');
  const leftovers = [path.join(documents, `${BRAND}bundle.zip`), ...walk(path.join(documents, 'bundle'))]
    .filter((f) => fs.existsSync(f)).map((f) => path.relative(home, f));
  const temp = walk(path.join(home, 'AppData', 'Local', 'Temp')).filter((f) => /QuenloSD\.exe$/i.test(f));
  return { keys, files, shortcuts, emptyKeys, leftovers, selfDeleteCopy: temp.length > 0 };
}

// Nothing of the brand holds a value, a file or a shortcut any more.
function nothingLeft(state) { return !state.keys.length && !state.files.length && !state.shortcuts.length && !state.selfDeleteCopy; }

// What an installation left, as the comparison sees it: every registry value, every file with its
// size (the sample client's record of its starts only by name: its command lines carry a time),
// every shortcut with its target.
function installationOf(summary) {
  const files = {};
  for (const [file, bytes] of Object.entries(summary.files || {})) files[file] = /\.record\.txt$/i.test(file) ? 'present' : bytes;
  return { registry: summary.registry || {}, files, shortcuts: summary.shortcuts || {} };
}

function differences(want, got) {
  const out = [];
  const a = installationOf(want);
  const b = installationOf(got);
  for (const part of ['registry', 'files', 'shortcuts']) {
    const names = new Set([...Object.keys(a[part]), ...Object.keys(b[part])]);
    for (const name of names) {
      const x = JSON.stringify(a[part][name]);
      const y = JSON.stringify(b[part][name]);
      if (x !== y) out.push(`${part} ${name}: ${x ?? 'absent'} / ${y ?? 'absent'}`);
    }
  }
  return out;
}

// The checks every kill case ends with: the kill happened, the same mode's second run did its
// work and left what the uninterrupted run left, and the uninstall after it left nothing.
function recoveryProblems(killed, again, reference, uninstall, left, what) {
  const problems = [];
  if (!killed.killed || !killed.killed.pids) problems.push('the kill did not happen (the step line never came, or the program had ended)');
  if (killed.summary?.ok) problems.push('the killed run reported success');
  if (!again.summary?.ok) problems.push(`the second ${what} failed: ${again.summary?.failure}`);
  const diff = again.summary ? differences(reference.summary, again.summary) : ['no summary'];
  problems.push(...diff.map((d) => `differs from the reference: ${d}`));
  if (!uninstall.summary?.ok) problems.push(`the uninstall failed: ${uninstall.summary?.failure}`);
  if (!nothingLeft(left)) problems.push(`left after the uninstall: ${JSON.stringify(left)}`);
  return problems;
}

// A case whose small volume the system would not mount: reported as not run.
function notMounted(c, e, cases) {
  c.ok = false;
  c.notRun = `mounting a tmpfs was refused: ${String(e.stderr || e.message).trim()}`;
  cases.push(c);
  report(c);
}

function finish(c, problems, cases) {
  c.ok = problems.length === 0;
  if (!c.ok) c.why = problems;
  cases.push(c);
  report(c);
}

// ---------------------------------------------------------------- the client and its packages


// A client whose program and media archives take a moment to download and unpack (random,
// so incompressible, payloads), so that a kill lands inside a step rather than after it.
function makeClient(dir, binMiB, mediaMiB) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(path.join(dir, 'bin'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'media', 'Utils'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'media', 'Utils', 'logo.ico'), tinyIcon());
  fs.writeFileSync(path.join(dir, 'bin', 'payload.dat'), crypto.randomBytes(binMiB * MiB));
  fs.writeFileSync(path.join(dir, 'media', 'payload.dat'), crypto.randomBytes(mediaMiB * MiB));
  fs.writeFileSync(path.join(dir, 'media', 'version.txt'), 'faults\r\n');
  return dir;
}

// ---------------------------------------------------------------- the suites

const INSTALL_KILLS = [
  { step: 'download running', line: /InitiateDownloadThread: Setup to download/, delay: 300 },
  { step: 'package unzip', line: /OnUnzipStart\(\) - Bundle\.zip/ },
  { step: 'bin.zip unzip', line: /OnUnzipStart\(\) - bin\.zip/ },
  { step: '7za.exe running', line: /Extraction to MEDIA folder has started/ },
  { step: 'media done, before the registry state', line: /Extraction to MEDIA folder has finished!/, delay: 1000 },
  { step: 'registry state written, program-list entry', line: /Unable to remove the IS application from Registry/ },
  { step: 'cache copy', line: /cacheTheInstaller: caching Quenlo:/ },
  { step: 'shortcuts', line: /Creating shortcut for/ },
  { step: 'finish page', line: /Reporting event: 8,/ },
];

async function suiteKills(out, cases) {
  const client = makeClient(path.join(out, 'client'), 24, 24);
  const ref = path.join(out, 'px-reference');
  fs.rmSync(ref, { recursive: true, force: true });
  const reference = await life('install', ref, path.join(out, 'reference-install.json'), ['--client', client]);
  const refCase = { suite: 'kills', name: 'uninterrupted installation (the reference)', ok: !!reference.summary?.ok,
    checked: 'installs; its registry, files and shortcuts are the reference', figures: { seconds: reference.summary?.seconds } };
  if (!refCase.ok) refCase.why = reference.summary?.failure || reference.stderr;
  const refUninstall = await life('uninstall', ref, path.join(out, 'reference-uninstall.json'));
  const refLeft = brandState(ref);
  refCase.figures.leftAfterUninstall = refLeft;
  cases.push(refCase);
  if (!refCase.ok) return;

  for (const [i, kill] of INSTALL_KILLS.entries()) {
    const prefix = path.join(out, `px-kill-${i}`);
    fs.rmSync(prefix, { recursive: true, force: true });
    const c = { suite: 'kills', name: `killed at: ${kill.step}`, checked: 'the kill, a second installation equal to the reference, an uninstall leaving nothing but the log', figures: {} };
    const first = await life('install', prefix, path.join(out, `kill-${i}-first.json`), ['--client', client], kill);
    c.figures.killedAfter = first.killed?.lastLine || null;
    c.figures.stateAfterKill = brandState(prefix);
    const second = await life('install', prefix, path.join(out, `kill-${i}-second.json`), ['--client', client]);
    const uninstall = await life('uninstall', prefix, path.join(out, `kill-${i}-uninstall.json`));
    const left = brandState(prefix);
    c.figures.leftAfterUninstall = left;
    finish(c, recoveryProblems(first, second, reference, uninstall, left, 'installation'), cases);
  }
}

// The update's steps, killed the same way: the cached program runs the update of an installation
// of a first client with a second one whose files differ in size, so that a half-written file
// cannot pass for the new one.
const UPDATE_KILLS = [
  { step: 'update package unzip', line: /OnUnzipStart\(\) - Bundle\.zip/ },
  { step: 'update bin.zip unzip (the bin folder half written)', line: /OnUnzipStart\(\) - bin\.zip/ },
  { step: 'update 7za.exe running', line: /Extraction to MEDIA folder has started/ },
  { step: 'update finalisation', line: /Extraction to MEDIA folder has finished!/ },
  { step: 'update reported (event 12)', line: /Reporting event: 12,/ },
];

// The blocked update downloads its package first; its other steps are the update's.
const BLOCKED_UPDATE_KILLS = [
  { step: 'blocked update download running', line: /InitiateDownloadThread: Setup to download/, delay: 300 },
  ...UPDATE_KILLS.slice(0, 4).map((k) => ({ ...k, step: k.step.replace(/^update /, 'blocked update ') })),
];

// Installs the first client and updates it to the second in one prefix; the update's summary.
async function installThenUpdate(out, name, mode, first, second) {
  const prefix = path.join(out, `px-${name}`);
  fs.rmSync(prefix, { recursive: true, force: true });
  const installed = await life('install', prefix, path.join(out, `${name}-install.json`), ['--client', first]);
  const updated = await life(mode, prefix, path.join(out, `${name}.json`), ['--client', second]);
  return { prefix, installed, updated };
}

async function suiteUpdateKills(out, cases, mode = 'update', kills = UPDATE_KILLS) {
  const tag = mode === 'update' ? 'update' : 'blocked';
  const first = makeClient(path.join(out, `client-${tag}-v1`), 20, 20);
  const second = makeClient(path.join(out, `client-${tag}-v2`), 24, 24);
  const { updated: reference } = await installThenUpdate(out, `${tag}-reference`, mode, first, second);
  const refCase = { suite: 'kills', name: `uninterrupted ${mode} (the reference)`, ok: !!reference.summary?.ok,
    checked: `${mode === 'update' ? 'updates' : 'downloads its package and updates'}; its registry, files and shortcuts are the reference`,
    figures: { seconds: reference.summary?.seconds } };
  if (!refCase.ok) refCase.why = reference.summary?.failure || reference.stderr;
  cases.push(refCase);
  report(refCase);
  if (!refCase.ok) return;
  for (const [i, kill] of kills.entries()) {
    const prefix = path.join(out, `px-${tag}-kill-${i}`);
    fs.rmSync(prefix, { recursive: true, force: true });
    const c = { suite: 'kills', name: `killed at: ${kill.step}`, checked: `the kill, a second ${mode} equal to the reference, an uninstall leaving nothing but the log`, figures: {} };
    const installed = await life('install', prefix, path.join(out, `${tag}-kill-${i}-install.json`), ['--client', first]);
    const killed = await life(mode, prefix, path.join(out, `${tag}-kill-${i}-first.json`), ['--client', second], kill);
    c.figures.killedAfter = killed.killed?.lastLine || null;
    c.figures.stateAfterKill = brandState(prefix);
    const again = await life(mode, prefix, path.join(out, `${tag}-kill-${i}-second.json`), ['--client', second]);
    const uninstall = await life('uninstall', prefix, path.join(out, `${tag}-kill-${i}-uninstall.json`));
    const left = brandState(prefix);
    c.figures.leftAfterUninstall = left;
    const problems = recoveryProblems(killed, again, reference, uninstall, left, mode);
    if (!installed.summary?.ok) problems.unshift(`the installation before the update failed: ${installed.summary?.failure}`);
    finish(c, problems, cases);
  }
}

// ---------------------------------------------------------------- full disk

function mount(dir, mib) {
  fs.mkdirSync(dir, { recursive: true });
  execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${mib}m`, 'tmpfs', dir], { stdio: 'pipe' });
}

function unmount(dir) {
  try { execFileSync('umount', [dir], { stdio: 'ignore' }); } catch { /* not mounted */ }
}

// Makes the prefix (the driver would make it the same way) so that a volume can be mounted into it.
function freshPrefix(prefix) {
  fs.rmSync(prefix, { recursive: true, force: true });
  execFileSync(path.join(ROOT, 'tools', 'wine', 'prefix.sh'), [prefix, path.join(BUILD, 'mingw', 'wineprefix')], { stdio: 'ignore' });
  return userHome(prefix);
}

// What the page's error screen and the failure report (event 7; the updater's is event 10) say.
function failureOf(summary, failureEvent = 7) {
  const shots = summary?.failure || '';
  const failureEvents = (summary?.events || []).filter((e) => e.id === failureEvent);
  const errors = failureEvents.map((e) => e.fields?.EventData?.Error ?? e.fields?.Error ?? JSON.stringify(e.fields)).map(String);
  return { screen: shots, errors };
}

// The volume each case makes full: a tmpfs mounted on the folder the step writes into, smaller
// than what the step writes (the payloads are random, so the archives are as large as their files).
const DISK_CASES = [
  { step: 'download', folder: (home) => path.join(home, 'Documents'), mib: 4, code: '0x0008be5c',
    expect: 'the download fails' },
  { step: 'package unzip', folder: (home) => path.join(home, 'Documents'), mib: 15, code: '0x0008be4b',
    expect: 'Unable to extract resources (stage 8)' },
  { step: 'bin.zip unzip', folder: (home) => path.join(home, 'AppData', 'Roaming', 'Vesko', BACKEND, 'bin'), mib: 2, code: '0x0008be4b',
    expect: 'Unable to extract resources (stage 12)' },
  { step: '7za.exe', folder: (home) => path.join(home, 'AppData', 'Roaming', BACKEND), mib: 2, code: '0x0008be6b',
    expect: 'the media extraction fails (573035), stage 16' },
];

async function suiteDisk(out, cases) {
  const client = makeClient(path.join(out, 'client-disk'), 6, 6);
  for (const [i, d] of DISK_CASES.entries()) {
    const prefix = path.join(out, `px-disk-${i}`);
    const home = freshPrefix(prefix);
    const folder = d.folder(home);
    const c = { suite: 'disk', name: `full disk at: ${d.step}`, checked: `${d.expect}; no success reported; nothing registered; the close clean-up`, figures: { volumeMiB: d.mib } };
    try {
      mount(folder, d.mib);
    } catch (e) {
      notMounted(c, e, cases);
      continue;
    }
    let run;
    try {
      run = await life('install', prefix, path.join(out, `disk-${i}.json`), ['--client', client]);
    } finally {
      unmount(folder);
    }
    const state = brandState(prefix);
    const failure = failureOf(run.summary);
    c.figures.screen = failure.screen;
    c.figures.reported = failure.errors;
    c.figures.stateAfterClose = state;
    c.figures.logged = (run.summary?.log || []).map((l) => l.replace(/^.*?data: \[\w+\] /, ''))
      .filter((l) => /Unzip failed|could not be completed|Download.*fail|Failed to/i.test(l));
    const problems = [];
    if (run.summary?.ok) problems.push('the run reported success');
    if (!failure.screen.includes(d.code)) problems.push(`the error screen does not show ${d.code}: ${failure.screen}`);
    if (!failure.errors.length) problems.push('no failure report (event 7)');
    if ((run.summary?.events || []).some((e) => e.id === 8)) problems.push('the finish was reported (event 8)');
    if (state.keys.length) problems.push(`registered: ${state.keys.join(', ')}`);
    if (state.shortcuts.length) problems.push(`shortcuts: ${state.shortcuts.join(', ')}`);
    if (state.files.length) problems.push(`the close clean-up left: ${state.files.join(', ')}`);
    c.ok = problems.length === 0;
    if (!c.ok) c.why = problems;
    cases.push(c);
    report(c);
  }
}

// The update on full disks. The update writes into folders the installation holds already, so
// each case moves the folder's files onto a roomy tmpfs and, when the log shows the line before
// the step, fills the volume up to a little less than the step writes (the media step's volume
// only once the program unzip has removed bin.zip beside it); afterwards the volume's
// files go back onto the folder, and a second update on the freed disk must reach the reference.
const UPDATE_DISK_CASES = [
  { step: 'update package unzip', folder: (home) => path.join(home, 'AppData', 'Roaming', BACKEND),
    line: /\[UPDATE MODE\] Quenlo\.exe has started!/, code: '0x0008be51', expect: 'Unable to extract resources (573009)' },
  { step: 'update bin.zip unzip', folder: (home) => path.join(home, 'AppData', 'Roaming', 'Vesko', BACKEND, 'bin'),
    line: /\[UPDATE MODE\] Quenlo\.exe has started!/, code: '0x0008be51', expect: 'Unable to extract resources (573009)' },
  { step: 'update 7za.exe', folder: (home) => path.join(home, 'AppData', 'Roaming', BACKEND),
    line: /OnUnzipComplete\(\) - bin\.zip/, code: '0x0008be6b', expect: 'the media extraction fails (573035)' },
];
const FILLER = 'disk-filler.bin';

function freeBytes(dir) { const st = fs.statfsSync(dir); return st.bavail * st.bsize; }

// Moves dir's files onto a tmpfs of mib MiB mounted on dir.
function mountHolding(dir, mib) {
  const keep = `${dir}.kept`;
  fs.rmSync(keep, { recursive: true, force: true });
  fs.cpSync(dir, keep, { recursive: true });
  mount(dir, mib);
  fs.cpSync(keep, dir, { recursive: true });
  fs.rmSync(keep, { recursive: true, force: true });
}

// Puts the volume's files (but the filler) back onto the folder under it.
function unmountKeeping(dir) {
  fs.rmSync(path.join(dir, FILLER), { force: true });
  const keep = `${dir}.kept`;
  fs.rmSync(keep, { recursive: true, force: true });
  fs.cpSync(dir, keep, { recursive: true });
  unmount(dir);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.renameSync(keep, dir);
}

// Fills the volume under dir until leave bytes are free; the free bytes before.
function fillLeaving(dir, leave) {
  const before = freeBytes(dir);
  const fd = fs.openSync(path.join(dir, FILLER), 'w');
  const chunk = Buffer.alloc(MiB);
  try {
    for (let left = before - leave; left > 0; left -= chunk.length) fs.writeSync(fd, chunk, 0, Math.min(chunk.length, left));
  } catch { /* full before the figure: the step meets a full disk all the same */ } finally { fs.closeSync(fd); }
  return { freeBefore: before, freeAfter: freeBytes(dir) };
}

async function suiteUpdateDisk(out, cases) {
  const first = makeClient(path.join(out, 'client-udisk-v1'), 1, 1);
  const second = makeClient(path.join(out, 'client-udisk-v2'), 6, 6);
  const { updated: reference } = await installThenUpdate(out, 'udisk-reference', 'update', first, second);
  const refCase = { suite: 'disk', name: 'uninterrupted update on a roomy disk (the reference)', ok: !!reference.summary?.ok,
    checked: 'updates; its registry, files and shortcuts are the reference', figures: { seconds: reference.summary?.seconds } };
  if (!refCase.ok) refCase.why = reference.summary?.failure || reference.stderr;
  cases.push(refCase);
  report(refCase);
  if (!refCase.ok) return;
  for (const [i, d] of UPDATE_DISK_CASES.entries()) {
    const prefix = path.join(out, `px-udisk-${i}`);
    fs.rmSync(prefix, { recursive: true, force: true });
    const c = { suite: 'disk', name: `full disk at: ${d.step}`, figures: { freeLeftMiB: 2 },
      checked: `${d.expect}, event 10; no success reported (no event 12); the previous program files under their own names; the registry as before the update; a second update on the freed disk equal to the reference; an uninstall leaving nothing` };
    const installed = await life('install', prefix, path.join(out, `udisk-${i}-install.json`), ['--client', first]);
    const folder = d.folder(userHome(prefix));
    try {
      mountHolding(folder, 64);
    } catch (e) {
      notMounted(c, e, cases);
      continue;
    }
    let run;
    try {
      run = await life('update', prefix, path.join(out, `udisk-${i}.json`), ['--client', second],
        { line: d.line, act: () => fillLeaving(folder, 2 * MiB) });
    } finally {
      unmountKeeping(folder);
    }
    const failure = failureOf(run.summary, 10);
    c.figures.filled = run.killed?.acted || null;
    c.figures.screen = failure.screen;
    c.figures.reported = failure.errors;
    c.figures.logged = (run.summary?.log || []).map((l) => l.replace(/^.*?data: \[\w+\] /, ''))
      .filter((l) => /Unzip failed|Fatal error|Failed to|completed with errors/i.test(l));
    const problems = [];
    if (!installed.summary?.ok) problems.push(`the installation before the update failed: ${installed.summary?.failure}`);
    if (!run.killed?.acted) problems.push('the volume was not filled (the line never came)');
    if (run.summary?.ok) problems.push('the update reported success');
    if (![failure.screen, ...failure.errors].some((t) => String(t).includes(d.code))) problems.push(`${d.code} is neither on the error screen nor reported: ${failure.screen}`);
    if (!failure.errors.length) problems.push('no failure report (event 10)');
    if ((run.summary?.events || []).some((e) => e.id === 12)) problems.push('the update was reported (event 12)');
    // A file moved aside to ".old" by the failed update must be back under its own name.
    const files = Object.keys(run.summary?.files || {});
    const lost = files.filter((f) => /\.old$/i.test(f) && !files.includes(f.slice(0, -4)));
    if (lost.length) problems.push(`the failed update left the previous file only under its ".old" name: ${lost.join(', ')}`);
    const registryDiff = differences({ registry: installed.summary?.registry }, { registry: run.summary?.registry });
    problems.push(...registryDiff.map((x) => `the failed update changed the registry: ${x}`));
    const again = await life('update', prefix, path.join(out, `udisk-${i}-second.json`), ['--client', second]);
    const uninstall = await life('uninstall', prefix, path.join(out, `udisk-${i}-uninstall.json`));
    const left = brandState(prefix);
    c.figures.leftAfterUninstall = left;
    if (!again.summary?.ok) problems.push(`the second update failed: ${again.summary?.failure}`);
    problems.push(...(again.summary ? differences(reference.summary, again.summary) : ['no summary']).map((x) => `differs from the reference: ${x}`));
    if (!uninstall.summary?.ok) problems.push(`the uninstall failed: ${uninstall.summary?.failure}`);
    if (!nothingLeft(left)) problems.push(`left after the uninstall: ${JSON.stringify(left)}`);
    finish(c, problems, cases);
  }
}

// ---------------------------------------------------------------- hostile packages

function py(script, args) { return execFileSync('python3', ['-c', script, ...args], { encoding: 'utf8', maxBuffer: 1 << 26 }); }

// Rewrites a package: the JSON file of changes names, per entry, a file with its new content (or null to
// drop it), and files to add under new names.
const REPACK = `
import sys, zipfile, json
src, dst, spec = sys.argv[1], sys.argv[2], json.load(open(sys.argv[3]))
replace = spec.get('replace', {})
with zipfile.ZipFile(src) as a, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as b:
    for info in a.infolist():
        if info.filename in replace:
            if replace[info.filename] is not None:
                b.writestr(info.filename, open(replace[info.filename], 'rb').read())
        else:
            b.writestr(info, a.read(info.filename))
    for name, file in spec.get('add', {}).items():
        b.writestr(name, open(file, 'rb').read())
`;

let scratchCount = 0;
function scratchFile(dir, data) {
  scratchCount += 1;
  const file = path.join(dir, `part-${scratchCount}`);
  fs.writeFileSync(file, data);
  return file;
}

function entryOf(zipFile, name) {
  const out = `${zipFile}.${name.replace(/[^A-Za-z0-9.]/g, '_')}`;
  py('import sys,zipfile;open(sys.argv[3],"wb").write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))', [zipFile, name, out]);
  return fs.readFileSync(out);
}

function repack(src, dst, spec) {
  const dir = path.dirname(dst);
  const files = (o) => Object.fromEntries(Object.entries(o || {}).map(([k, v]) => [k, v === null ? null : scratchFile(dir, v)]));
  const specFile = scratchFile(dir, JSON.stringify({ replace: files(spec.replace), add: files(spec.add) }));
  py(REPACK, [src, dst, specFile]);
  return dst;
}

// An archive that declares a size of 1 TiB for an entry it holds 16 bytes of (zip64 sizes in the
// local and central headers); minizip sees the declared size.
const HUGE = `
import sys, struct, zipfile
dst = sys.argv[1]
with zipfile.ZipFile(dst, 'w', zipfile.ZIP_STORED) as z:
    z.writestr('huge.dat', b'x' * 16)
b = bytearray(open(dst, 'rb').read())
def patch(sig, size_at, fixed):
    at = b.find(sig)
    while at >= 0:
        struct.pack_into('<I', b, at + size_at, 0xFFFFFFFF)
        at = b.find(sig, at + 4)
# Local header: uncompressed size at 22; central header: at 24. A zip64 extra field is needed for
# the real figure; simplest: keep 32-bit fields at 0xFFFFFFF0 (close to 4 GiB), beyond any test volume.
for sig, off in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):
    at = b.find(sig)
    while at >= 0:
        struct.pack_into('<I', b, at + off, 0xFFFFFFF0)
        at = b.find(sig, at + 4)
open(dst, 'wb').write(bytes(b))
`;

function flipByte(buf, at) { const b = Buffer.from(buf); b[at] ^= 0xFF; return b; }

function filesNamed(dir, pattern) { return walk(dir).filter((f) => pattern.test(path.basename(f))); }

// The same packages for a brand whose tail pins its package key: the valid package carries the
// manifest signed with it, which every hostile one keeps while its files change; each must be
// refused before anything of it is used, the launcher cases included.
async function suiteHostileKeyed(out, cases) {
  const dir = path.join(out, 'keyed');
  fs.mkdirSync(dir, { recursive: true });
  const key = path.join(dir, 'package-key.pem');
  execFileSync('openssl', ['genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256', '-out', key]);
  const der = execFileSync('openssl', ['pkey', '-in', key, '-pubout', '-outform', 'DER']);
  fs.writeFileSync(path.join(dir, 'tail.ini'), Buffer.from(`${TAIL}[PACKAGE_KEY]\r\nvalue=${der.toString('base64')}\r\n`, 'latin1'));
  await suiteHostile(dir, cases, { QUENLO_LIFE_PACKAGE_KEY: key, QUENLO_LIFE_PACKAGE_VERSION: 'p-1-en-4-7.24-0-26' });
}

async function suiteHostile(out, cases, keyedEnv = null) {
  const suite = keyedEnv ? 'hostile-keyed' : 'hostile';
  // A valid signed package to take apart: the driver packs one on a first installation.
  const base = path.join(out, 'px-hostile-base');
  fs.rmSync(base, { recursive: true, force: true });
  const client = makeClient(path.join(out, 'client-hostile'), 1, 1);
  const made = await life('install', base, path.join(out, 'hostile-base.json'), ['--client', client], null, keyedEnv || {});
  const good = path.join(base, 'quenlo-life', 'bundle-install.zip');
  if (!made.summary?.ok || !fs.existsSync(good)) {
    cases.push({ suite, name: 'a valid package to take apart', ok: false, why: made.summary?.failure || made.stderr });
    return;
  }
  const binZip = entryOf(good, 'bin.zip');
  const sevenZa = entryOf(good, '7za.exe');
  const binDir = path.join(out, 'hostile-bin');
  fs.rmSync(binDir, { recursive: true, force: true });
  fs.mkdirSync(binDir, { recursive: true });
  fs.writeFileSync(path.join(binDir, 'bin.zip'), binZip);
  const launcher = entryOf(path.join(binDir, 'bin.zip'), `${SDL}.exe`);
  const hugeZip = path.join(binDir, 'huge.zip');
  py(HUGE, [hugeZip]);
  const unsignedLauncher = fs.readFileSync(path.join(BUILD, 'mingw', 'bin', 'sample_client.exe'));
  const binWith = (name, data) => repack(path.join(binDir, 'bin.zip'), path.join(binDir, `bin-${name}.zip`), { replace: { [`${SDL}.exe`]: data } });

  const HOSTILE = [
    { name: 'bundle.zip with a name that leaves the folder', spec: { add: { '../../../../escaped.txt': Buffer.from('out') } },
      code: '0x0008be4b', outside: /^escaped\.txt$/i },
    { name: 'bundle.zip with an absolute name', spec: { add: { 'C:/escaped-abs.txt': Buffer.from('out') } },
      code: '0x0008be4b', outside: /^escaped-abs\.txt$/i },
    { name: 'bin.zip declaring a size far beyond the free space', spec: { replace: { 'bin.zip': fs.readFileSync(hugeZip) } }, code: '0x0008be4b' },
    { name: 'bin.zip with a truncated entry', spec: { replace: { 'bin.zip': binZip.subarray(0, Math.floor(binZip.length / 2)) } }, code: '0x0008be4b' },
    { name: 'bin.zip that is not a zip', spec: { replace: { 'bin.zip': crypto.randomBytes(4096) } }, code: '0x0008be4b' },
    { name: 'unsigned 7za.exe', spec: { replace: { '7za.exe': fs.readFileSync(path.join(DEPS, '7zip', '7za.exe')) } }, code: '0x0008be4b', noStart: /Extraction to MEDIA folder has started/ },
    { name: 'tampered 7za.exe', spec: { replace: { '7za.exe': flipByte(sevenZa, 4096) } }, code: '0x0008be4b', noStart: /Extraction to MEDIA folder has started/ },
    { name: 'unsigned launcher', spec: { replace: { 'bin.zip': fs.readFileSync(binWith('unsigned', unsignedLauncher)) } }, launchRefused: true },
    { name: 'tampered launcher', spec: { replace: { 'bin.zip': fs.readFileSync(binWith('tampered', flipByte(launcher, 4096))) } }, launchRefused: true },
  ];
  for (const [i, h] of HOSTILE.entries()) {
    const prefix = path.join(out, `px-hostile-${i}`);
    fs.rmSync(prefix, { recursive: true, force: true });
    const pkg = repack(good, path.join(out, `hostile-${i}.zip`), h.spec);
    const c = { suite, name: h.name, figures: {} };
    const run = await life('install', prefix, path.join(out, `hostile-${i}.json`), ['--package', pkg], null, keyedEnv || {});
    const state = brandState(prefix);
    const failure = failureOf(run.summary);
    const problems = [];
    const log = (run.summary?.log || []).join('\n');
    c.figures.screen = failure.screen;
    c.figures.reported = failure.errors;
    if (keyedEnv) {
      c.checked = 'refused before use: fails with 0x0008be4b, the package check (or the bundle\'s unpacking) names why; nothing registered; neither the extractor nor the launcher started';
      if (run.summary?.ok) problems.push('the run reported success');
      if (!failure.screen.includes('0x0008be4b')) problems.push(`the error screen does not show 0x0008be4b: ${failure.screen}`);
      if (!h.outside && !/Package check: /.test(log)) problems.push('the log does not name the package check');
      if (state.keys.length) problems.push(`registered: ${state.keys.join(', ')}`);
      if (/Extraction to MEDIA folder has started/.test(log)) problems.push('the extractor was started');
      if ((run.summary?.clientCommandLines || []).length) problems.push(`the launcher was started: ${run.summary.clientCommandLines}`);
      if (h.outside && filesNamed(prefix, h.outside).length) problems.push('written outside the installation');
    } else if (h.launchRefused) {
      c.checked = 'the installation ends, the unsigned or tampered launcher is never started';
      if ((run.summary?.clientCommandLines || []).length) problems.push(`the launcher was started: ${run.summary.clientCommandLines}`);
      if (filesNamed(path.join(prefix, 'drive_c'), /\.record\.txt$/i).length) problems.push('the launcher wrote its start record');
    } else {
      c.checked = `fails at its step with ${h.code}; nothing written outside the installation's folders; nothing registered; no unsigned program started`;
      if (run.summary?.ok) problems.push('the run reported success');
      if (!failure.screen.includes(h.code)) problems.push(`the error screen does not show ${h.code}: ${failure.screen}`);
      if (state.keys.length) problems.push(`registered: ${state.keys.join(', ')}`);
      if (h.outside) {
        const escaped = filesNamed(prefix, h.outside);
        if (escaped.length) problems.push(`written outside: ${escaped.join(', ')}`);
      }
      if (h.noStart && h.noStart.test(log)) problems.push('the extractor was started');
    }
    c.ok = problems.length === 0;
    if (!c.ok) c.why = problems;
    cases.push(c);
    report(c);
  }
}

// ---------------------------------------------------------------- odd machines

// Prefixes made for a user whose name the ANSI code page cannot hold, for one whose profile path
// is long, and for one whose profile leaves too little room for the client's longest path. Wine
// names the profile folder after USER when it makes the prefix, and takes the user from USER on
// every run.
const ODD_USERS = [
  { name: 'user name outside the ANSI code page', user: 'Дмитрий' },
  { name: 'profile path over 150 characters', user: `${'LongProfileName'.repeat(9)}x` },
  { name: 'profile path leaving no room for the longest file', user: `${'LongProfileName'.repeat(13)}`, tooLong: true },
];

function oddPrefix(prefix, user) {
  fs.rmSync(prefix, { recursive: true, force: true });
  execFileSync(path.join(ROOT, 'tools', 'wine', 'prefix.sh'), [prefix], { stdio: 'ignore', env: { ...process.env, USER: user } });
}

async function suiteOdd(out, cases) {
  const client = makeClient(path.join(out, 'client-odd'), 1, 1);
  const newer = makeClient(path.join(out, 'client-odd-update'), 2, 2);
  // A file whose path in the install folder passes 259 characters in the last prefix only.
  fs.writeFileSync(path.join(client, 'bin', 'a-resource-with-a-rather-long-name.dat'), 'long\r\n');
  for (const [i, o] of ODD_USERS.entries()) {
    const prefix = path.join(out, `px-odd-${i}`);
    oddPrefix(prefix, o.user);
    const env = { USER: o.user };
    const c = { suite: 'odd', name: o.name, figures: { user: o.user, userLength: o.user.length } };
    const appData = `C:\\users\\${o.user}\\AppData\\Roaming`;
    const longest = `${appData}\\Vesko\\${BACKEND}\\bin\\a-resource-with-a-rather-long-name.dat`;
    c.figures.appDataLength = appData.length;
    c.figures.longestPathLength = longest.length;
    const install = await life('install', prefix, path.join(out, `odd-${i}-install.json`), ['--client', client], null, env);
    const problems = [];
    if (o.tooLong) {
      c.checked = 'the installation fails with a clear error (0x0008be4b, Unable to extract resources) where a path passes 259 characters; nothing registered';
      const failure = failureOf(install.summary);
      c.figures.screen = failure.screen;
      if (install.summary?.ok) problems.push('the installation reported success');
      if (!failure.screen.includes('0x0008be4b')) problems.push(`no clear error: ${failure.screen}`);
      if (brandState(prefix).keys.length) problems.push('registered');
    } else {
      c.checked = 'a whole installation, update and uninstallation; the install folder and registry carry the profile path intact; nothing left after the uninstall';
      const init = Object.entries(install.summary?.registry || {}).find(([k]) => /\\vesko\\init$/i.test(k))?.[1];
      c.figures.BINPATH = init?.BINPATH?.data;
      if (!install.summary?.ok) problems.push(`the installation failed: ${install.summary?.failure}`);
      if (!String(init?.BINPATH?.data || '').startsWith(`${appData}\\Vesko\\${BACKEND}`)) problems.push(`BINPATH ${init?.BINPATH?.data}`);
      if (!(install.summary?.clientCommandLines || []).length) problems.push('the client was not started');
      const update = await life('update', prefix, path.join(out, `odd-${i}-update.json`), ['--client', newer], null, env);
      c.figures.updateSeconds = update.summary?.seconds;
      if (!update.summary?.ok) problems.push(`the update failed: ${update.summary?.failure}`);
      const uninstall = await life('uninstall', prefix, path.join(out, `odd-${i}-uninstall.json`), [], null, env);
      const left = brandState(prefix);
      c.figures.leftAfterUninstall = left;
      if (!uninstall.summary?.ok) problems.push(`the uninstall failed: ${uninstall.summary?.failure}`);
      if (!nothingLeft(left)) problems.push(`left after the uninstall: ${JSON.stringify(left)}`);
    }
    c.ok = problems.length === 0;
    if (!c.ok) c.why = problems;
    cases.push(c);
    report(c);
  }
}

function report(c) {
  console.log(`${c.ok ? 'ok  ' : 'FAIL'} ${c.suite}: ${c.name}${c.ok ? '' : `\n     ${[].concat(c.why).join('\n     ')}`}`);
}

async function main() {
  const args = process.argv.slice(2);
  const outAt = args.indexOf('--out');
  if (outAt < 0 || !args[outAt + 1]) throw new Error('usage: life-faults.js --out DIR [--only kills,update-kills,blocked-kills,disk,update-disk,hostile,hostile-keyed,odd]');
  const out = path.resolve(args[outAt + 1]);
  const onlyAt = args.indexOf('--only');
  const only = onlyAt >= 0 ? args[onlyAt + 1].split(',') : ['kills', 'update-kills', 'blocked-kills', 'disk', 'update-disk', 'hostile', 'hostile-keyed', 'odd'];
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(out, 'tail.ini'), Buffer.from(TAIL, 'latin1'));
  const cases = [];
  const started = Date.now();
  if (only.includes('kills')) await suiteKills(out, cases);
  if (only.includes('update-kills')) await suiteUpdateKills(out, cases);
  if (only.includes('blocked-kills')) await suiteUpdateKills(out, cases, 'update-blocked', BLOCKED_UPDATE_KILLS);
  if (only.includes('update-disk')) await suiteUpdateDisk(out, cases);
  if (only.includes('disk')) await suiteDisk(out, cases);
  if (only.includes('hostile')) await suiteHostile(out, cases);
  if (only.includes('hostile-keyed')) await suiteHostileKeyed(out, cases);
  if (only.includes('odd')) await suiteOdd(out, cases);
  fs.writeFileSync(path.join(out, 'faults.json'), `${JSON.stringify({ seconds: (Date.now() - started) / 1000, cases }, null, 1)}\n`);
  const failed = cases.filter((c) => !c.ok).length;
  console.log(`faults: ${cases.length - failed} passed, ${failed} failed (${out}/faults.json)`);
  return failed ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => { console.error(e.stack || e); process.exit(2); });
