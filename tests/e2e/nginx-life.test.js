'use strict';
// A whole life through the lifecycle driver as a brand would run it: its own program (the relay
// build stamped with the brand's tail and signed), its own web server (nginx from Debian, on a
// loopback port, serving the pages and the package at the addresses the tail gives), and a
// client nobody here wrote (Wine's own Minesweeper, signed with a test certificate) as the
// launcher. The brand's name has a blank, so the package's address is an escaped one.
const assert = require('node:assert/strict');
const { execFile, execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { test } = require('node:test');
const { tinyIcon } = require('../../tools/e2e/life');

const ROOT = path.resolve(__dirname, '..', '..');
const BUILD = path.resolve(process.env.QUENLO_MINGW_BUILD || path.join(ROOT, 'build', 'mingw'));
const NATIVE = path.resolve(process.env.QUENLO_NATIVE_BUILD || path.join(BUILD, '..', 'native'));
const DEPS = path.resolve(process.env.QUENLO_DEPS || path.join(ROOT, '.deps'));
const OUT = path.resolve(process.env.QUENLO_E2E_OUT || path.join(BUILD, 'e2e'), 'life-nginx');
const PREFIX = path.join(BUILD, 'wineprefix-life-nginx');
const WINE_PROGRAMS = '/usr/lib/i386-linux-gnu/wine/i386-windows';
const BRAND = 'Mine Sweep';
const SDL = 'winemine';

const TAIL = [
  '[SKIN]', 'value=4', '[LANG]', 'value=en', '[COUNTRY]', 'value=gbr',
  '[INSTALLER_HOST_URL]', 'value={{host}}', '[SETUP_HOST_URL]', 'value={{host}}setups',
  '[DEFAULTS]', 'Default_SKIN=4', 'Default_LANG=0', 'Default_COUNTRY=GBR', 'Default_INSTALLER_HOST_URL={{host}}',
  '[REPORTING_URL]', 'value={{host}}report', '[ELASTIC_REPORTS]', 'url={{host}}collect', 'target=nginx',
  '[BRAND_ID]', 'value=31', '[BRAND_NAME]', `value=${BRAND}`, '[BRAND_BACKEND_NAME]', 'value=MineBE',
  '[BRAND_DISPLAY_NAME]', 'value=Mine Sweep', '[SDL_NAME]', `value=${SDL}`, '[LANGUAGES]', 'value=0',
  '[SETUPS]', '4.en=p-3-en-4-1.0-0-7', '[ENV]', 'value=LIV', '[SSL]', 'value=0',
  '[Curr_Ver]', 'value="ver=p-3-en-4-1.1-0;bin=8;"', '',
].join('\r\n');

function run(command, args, what) {
  try {
    return execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (e) {
    throw new Error(`${what}: ${e.stderr || e.message}`);
  }
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// nginx in the foreground with everything in its folder; resolves once it answers.
async function startNginx(dir, root) {
  for (let attempt = 1; ; attempt += 1) {
    const port = await freePort();
    const conf = path.join(dir, 'nginx.conf');
    fs.writeFileSync(conf, [
      'daemon off;', 'master_process off;', 'worker_processes 1;', `pid ${dir}/nginx.pid;`, `error_log ${dir}/error.log;`,
      'events { worker_connections 64; }',
      'http {', '  include /etc/nginx/mime.types;', `  access_log ${dir}/access.log;`,
      ...['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'].map((t) => `  ${t}_temp_path ${dir}/${t};`),
      `  server { listen 127.0.0.1:${port}; root ${root}; }`, '}', ''].join('\n'));
    const server = spawn('/usr/sbin/nginx', ['-c', conf, '-p', dir], { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    server.stderr.on('data', (c) => { stderr += c; });
    const ended = new Promise((resolve) => server.on('exit', resolve));
    for (let i = 0; i < 100; i += 1) {
      const up = await new Promise((resolve) => {
        const c = net.connect(port, '127.0.0.1', () => { c.destroy(); resolve(true); });
        c.on('error', () => resolve(false));
      });
      if (up) return { url: `http://127.0.0.1:${port}/`, stop: () => { server.kill(); return ended; }, accessLog: path.join(dir, 'access.log') };
      if (server.exitCode !== null) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    server.kill();
    await ended;
    if (attempt === 3) throw new Error(`nginx did not start: ${stderr}${fs.existsSync(path.join(dir, 'error.log')) ? fs.readFileSync(path.join(dir, 'error.log'), 'utf8') : ''}`);
  }
}

// A client version: Wine's Minesweeper as the launcher, an icon, a file of the version's own.
function client(version) {
  const dir = path.join(OUT, `client-${version}`);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(path.join(dir, 'bin'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'media', 'Utils'), { recursive: true });
  fs.copyFileSync(path.join(WINE_PROGRAMS, 'winemine.exe'), path.join(dir, 'bin', `${SDL}.exe`));
  fs.writeFileSync(path.join(dir, 'media', 'Utils', 'logo.ico'), tinyIcon());
  fs.writeFileSync(path.join(dir, 'media', `rules-${version}.txt`), `rules ${version}\r\n`);
  return dir;
}

function life(mode, extra) {
  const summary = path.join(OUT, `${mode}.json`);
  return new Promise((resolve) => {
    execFile(path.join(ROOT, 'tools', 'e2e', 'life.sh'), [mode, '--prefix', PREFIX, '--summary', summary, ...extra],
      { maxBuffer: 1 << 24, env: { ...process.env, QUENLO_LIFE_SETTLE: '20' } }, (error, stdout, stderr) => {
        let s = null;
        try { s = JSON.parse(fs.readFileSync(summary, 'utf8')); } catch { /* none written */ }
        resolve({ code: error ? error.code : 0, summary: s, stderr });
      });
  });
}

// The client is a game that stays open: it is ended with the prefix's server after each step.
function endClient() {
  try { execFileSync('wineserver', ['-k'], { env: { ...process.env, WINEPREFIX: PREFIX }, stdio: 'ignore', timeout: 30000 }); } catch { /* none */ }
}

test('a brand\'s own program, server and client: install, update, uninstall', { timeout: 900000 }, async (t) => {
  assert.ok(fs.existsSync('/usr/sbin/nginx'), 'nginx is missing (Debian package nginx-light)');
  fs.rmSync(OUT, { recursive: true, force: true });
  fs.mkdirSync(OUT, { recursive: true });
  fs.rmSync(PREFIX, { recursive: true, force: true });
  const site = path.join(OUT, 'site');
  const nginx = await startNginx(OUT, site);
  t.after(() => nginx.stop());
  t.after(endClient);

  // The brand's program: the tail stamped on, then signed, as a brand ships it.
  const tail = path.join(OUT, 'tail.ini');
  fs.writeFileSync(tail, Buffer.from(TAIL.replace(/\{\{host\}\}/g, nginx.url), 'latin1'));
  const cert = path.join(OUT, 'cert.pem');
  const key = path.join(OUT, 'key.pem');
  run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-subj', '/CN=Mine Sweep Test', '-days', '2'], 'openssl');
  const stamped = path.join(OUT, 'stamped.exe');
  const program = path.join(OUT, 'Quenlo.exe');
  run(path.join(NATIVE, 'bin', 'quenlo-tail'), ['stamp', path.join(BUILD, 'bin', 'Quenlo-relay.exe'), tail, '-o', stamped], 'stamp');
  run('osslsigncode', ['sign', '-certs', cert, '-key', key, '-n', BRAND, '-in', stamped, '-out', program], 'sign');

  // The site: the pages in the brand's folder, the package where the tail's address says.
  fs.cpSync(path.join(ROOT, 'web'), path.join(site, BRAND), { recursive: true });
  const urls = run(path.join(NATIVE, 'bin', 'quenlo-tail'), ['urls', program], 'urls');
  const packageUrl = /^package en: (\S+)/m.exec(urls)[1];
  assert.match(packageUrl, /\/Setups\/Mine%20Sweep\/en\//, 'the escaped address of the package');
  const packageFile = path.join(site, decodeURIComponent(new URL(packageUrl).pathname));
  fs.mkdirSync(path.dirname(packageFile), { recursive: true });
  const v1 = client(1);
  run(path.join(NATIVE, 'bin', 'quenlo-pack'), ['build', '--bin', path.join(v1, 'bin'), '--media', path.join(v1, 'media'),
    '--extractor', path.join(DEPS, '7zip', '7za.exe'), '--launcher', SDL, '--sign', cert, key, '-o', packageFile], 'pack');

  // ---- install
  const install = await life('install', ['--exe', program, '--host', nginx.url]);
  assert.equal(install.code, 0, `${install.summary?.failure}\n${install.stderr}`);
  let s = install.summary;
  const initKey = Object.keys(s.registry).find((k) => /\\MineBE\\vesko\\INIT$/i.test(k));
  assert.ok(initKey, Object.keys(s.registry).join('\n'));
  const bin = s.registry[initKey].BINPATH.data.replace(/\\?$/, '\\bin\\');
  assert.equal(s.files[`${bin}${SDL}.exe`] > 0, true, Object.keys(s.files).join('\n'));
  assert.equal(s.clientCommandLines.length, 1);
  assert.match(s.clientCommandLines[0], new RegExp(`^"${bin.replace(/\\/g, '\\\\')}${SDL}\\.exe" -installer Install -installerTimeStamp \\d+\\.\\d{6}$`));
  assert.ok(s.evidence.includes('registry'));
  // The pages and the package came from nginx, the package by its escaped address.
  const served = fs.readFileSync(nginx.accessLog, 'utf8');
  assert.match(served, /"GET \/Mine%20Sweep\/index\.html[^"]*" 200 /);
  assert.match(served, /"GET \/setups\/Setups\/Mine%20Sweep\/en\/[^"]*\/bundle\.zip HTTP\/1\.1" 200 /);
  endClient();

  // ---- MODE_UPDATE: version 2 beside the cached program; its reports go to nginx too
  const update = await life('update', ['--exe', program, '--host', nginx.url, '--client', client(2)]);
  assert.equal(update.code, 0, `${update.summary?.failure}\n${update.stderr}`);
  s = update.summary;
  assert.ok(s.evidence.includes('the files in place'), s.evidence.join('; '));
  assert.ok(Object.keys(s.files).some((f) => f.endsWith('\\rules-2.txt')));
  assert.match(s.clientCommandLines[0] || '', / -installer Update /);
  endClient();

  // ---- uninstall
  const uninstall = await life('uninstall', ['--exe', program, '--host', nginx.url]);
  assert.equal(uninstall.code, 0, `${uninstall.summary?.failure}\n${uninstall.stderr}`);
  assert.deepEqual([uninstall.summary.files, uninstall.summary.clientCommandLines], [{}, []]);
  t.diagnostic(`seconds: install ${install.summary.seconds}, update ${update.summary.seconds}, uninstall ${uninstall.summary.seconds}`);
});
