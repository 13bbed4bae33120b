'use strict';
// Starts the reports service for the Node suites: its own process on a free port, SQLite in
// the given file unless a database URL is given.
const { spawn } = require('node:child_process');
const path = require('node:path');

const HERE = path.resolve(__dirname, '..');

function startService(db, extra = []) {
  const child = spawn(path.join(HERE, 'run.sh'), ['--db', db, '--port', '0', ...extra], { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (c) => { errors += c; });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`the service did not start: ${errors}`)), 60000);
    child.stdout.on('data', (c) => {
      out += c;
      const m = /^listening on (http:\/\/\S+)\n/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({
          url: m[1],
          child,
          errors: () => errors,
          stop: () => new Promise((done) => { if (child.exitCode !== null) done(); else { child.on('exit', done); child.kill('SIGTERM'); } }),
        });
      }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`the service ended (${code}): ${errors}`)); });
  });
}

async function getJson(url) {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`${url}: ${r.status}`);
  return r.json();
}

// Waits until the service has stored `count` reports and has none waiting.
async function storedAll(service, count, ms = 30000) {
  const end = Date.now() + ms;
  let stats;
  do {
    stats = await getJson(`${service.url}/api/stats`);
    if (stats.stored >= count && stats.queued === 0) return stats;
    await new Promise((r) => setTimeout(r, 200));
  } while (Date.now() < end);
  return stats;
}

module.exports = { startService, getJson, storedAll };
