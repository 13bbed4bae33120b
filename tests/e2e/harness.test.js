'use strict';
// The relay harness against a stand-in for the program: what it answers to each message, as
// the program reads the answers.
const assert = require('node:assert/strict');
const net = require('node:net');
const { describe, it, before, after } = require('node:test');
const { startRelay, NAVIGATE_COMPLETE2, NAVIGATE_ERROR, INET_E } = require('./lib/relay');

// The program's end of the connection: sends messages, keeps what comes back.
function connect(relay) {
  const socket = net.connect(relay.port, '127.0.0.1');
  const got = [];
  let input = '';
  const waiters = [];
  socket.setEncoding('utf8');
  socket.on('data', (c) => {
    input += c;
    let at;
    while ((at = input.indexOf('\n')) >= 0) {
      got.push(JSON.parse(input.slice(0, at)));
      input = input.slice(at + 1);
      for (const w of waiters.splice(0)) w();
    }
  });
  const program = {
    got,
    send: (m) => socket.write(`${JSON.stringify(m)}\n`),
    async next(pred, ms = 20000) {
      const deadline = Date.now() + ms;
      for (;;) {
        const i = got.findIndex(pred);
        if (i >= 0) return got.splice(i, 1)[0];
        if (Date.now() > deadline) throw new Error('no such message');
        await new Promise((r) => { waiters.push(r); setTimeout(r, 200); });
      }
    },
    close: () => socket.destroy(),
  };
  return new Promise((resolve) => socket.on('connect', () => resolve(program)));
}

const PAGE = `data:text/html,<script>
  function text() { return "750"; }
  function yes() { return true; }
  function no() { return false; }
  function nothing() {}
  function nil() { return null; }
  function whole() { return -12; }
  function fraction() { return 2.75; }
  function thing() { return { a: 1 }; }
  function fails() { throw new Error("no"); }
  function join(a, b, c) { return [a, b, c].join("|"); }
  var notAFunction = 3;
</script>`;

describe('relay harness', () => {
  let relay;
  let program;
  let id = 0;
  before(async () => {
    relay = await startRelay({ headless: true, mount: '/Glimmer/' });
    program = await connect(relay);
  });
  after(async () => {
    program.close();
    await relay.stop();
  });

  const call = async (name, args = [], browser = 1000) => {
    id += 1;
    program.send({ op: 'call', id, browser, name, args });
    return program.next((m) => m.op === 'result' && m.id === id);
  };
  const completed = (browser) => program.next((m) => m.op === 'event' && m.browser === browser && m.event === NAVIGATE_COMPLETE2);

  it('answers a call for a control that shows nothing yet with a failure', async () => {
    assert.equal((await call('getPageWidth', [], 1000)).ok, false);
  });

  it('gives page-function results with the kind of the script value, and failures as failures', async () => {
    program.send({ op: 'navigate', browser: 1000, url: PAGE, headers: '' });
    await completed(1000);
    const cases = [
      ['text', { ok: true, type: 'string', value: '750' }],
      ['yes', { ok: true, type: 'bool', value: true }],
      ['no', { ok: true, type: 'bool', value: false }],
      ['nothing', { ok: true, type: 'none' }],
      ['nil', { ok: true, type: 'null' }],
      ['whole', { ok: true, type: 'int', value: -12 }],
      ['fraction', { ok: true, type: 'double', value: 2.75 }],
      ['thing', { ok: true, type: 'object' }],
      ['fails', { ok: false }],
      ['missing', { ok: false }],
      ['notAFunction', { ok: false }],
    ];
    for (const [name, expected] of cases) {
      const r = await call(name);
      for (const [k, v] of Object.entries(expected)) assert.deepEqual(r[k], v, `${name}: ${k}`);
    }
    // Arguments arrive in the order the program gives them.
    assert.equal((await call('join', ['a', 'b', 'c'])).value, 'a|b|c');
  });

  it('forwards ExecuteOCXAction texts only, taking the last argument, and ignores other members', async () => {
    const page = relay.pages.get(1000);
    await page.evaluate(() => {
      window.external.ExecuteOCXAction(5);
      window.external.executeocxaction('Quit');
      window.external.Other('Quit');
      window.external.ExecuteOCXAction(1, 'goToInstall');
      window.external.ExecuteOCXAction('ShowMe');
    });
    const first = await program.next((m) => m.op === 'action');
    const second = await program.next((m) => m.op === 'action');
    assert.deepEqual([first.text, second.text], ['goToInstall', 'ShowMe']);
    assert.equal(first.browser, 1000);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(program.got.filter((m) => m.op === 'action').length, 0);
  });

  it('posts the report channels\' bodies with their headers, one after the other, and completes each', async () => {
    const before = relay.requests.length;
    const bodies = ['EventTypeID=1&x="a&b"', '{"EventTypeID":0}'];
    for (const body of bodies) {
      program.send({ op: 'navigate', browser: 1004, url: `${relay.base}collect`, headers: 'Content-Type: application/json\r\n',
        post: Buffer.from(body, 'latin1').toString('hex') });
    }
    await completed(1004);
    await completed(1004);
    const posts = relay.requests.slice(before).filter((r) => r.path === '/collect');
    assert.deepEqual(posts.map((r) => [r.method, r.headers['content-type'], r.body]),
      bodies.map((b) => ['POST', 'application/json', b]));
  });

  it('reports a failed navigation as an error with its status, then the completion of the error document', async () => {
    const closed = net.createServer();
    await new Promise((r) => closed.listen(0, '127.0.0.1', r));
    const deadPort = closed.address().port;
    await new Promise((r) => closed.close(r));
    const cases = [
      [`${relay.base}Glimmer/nothing-here.html`, 404],
      [`http://127.0.0.1:${deadPort}/`, INET_E.CANNOT_CONNECT],
    ];
    for (const [url, status] of cases) {
      program.send({ op: 'navigate', browser: 1000, url, headers: 'Pragma: No-cache\r\n' });
      const error = await program.next((m) => m.op === 'event' && m.event === NAVIGATE_ERROR);
      assert.deepEqual([error.browser, error.url, error.status], [1000, url, status]);
      const done = await completed(1000);
      assert.equal(done.url, url);
      // the error event comes first
      assert.ok(!program.got.some((m) => m.op === 'event' && m.event === NAVIGATE_ERROR));
    }
    const served = relay.requests.find((r) => r.path === '/Glimmer/nothing-here.html');
    assert.equal(served.headers.pragma, 'No-cache');
  });
});

describe('relay harness command line', () => {
  const { spawnSync } = require('node:child_process');
  const path = require('node:path');
  const run = (...args) => spawnSync(process.execPath, [path.join(__dirname, 'relay-harness.js'), ...args], { encoding: 'utf8' });
  it('prints its usage for --help and for a missing or bad option, without a stack trace', () => {
    const help = run('--help');
    assert.equal(help.status, 0);
    assert.match(help.stdout, /^usage: node tests\/e2e\/relay-harness\.js --tail/);
    for (const [args, why] of [[[], /--tail FILE is required/], [['--tail', 'x.ini', '--seconds', 'soon'], /--seconds needs/]]) {
      const r = run(...args);
      assert.equal(r.status, 2, args.join(' '));
      assert.match(r.stderr, why);
      assert.match(r.stderr, /usage:/);
      assert.doesNotMatch(r.stderr, /\n\s+at /);
    }
  });
});

// Which page a request reaches, for brand folders of every kind: the driver's mounts from a
// Windows-1252 tail, the request as the browser writes it.
describe('the page mounts of a brand', () => {
  const { pageUnder } = require('./lib/relay');
  const { pageMounts } = require('../../tools/e2e/life');
  const base = 'http://127.0.0.1:4000/';
  const tail = (brand, extra = []) => Buffer.from(['[INSTALLER_HOST_URL]', 'value={{host}}', '[BRAND_NAME]', `value=${brand}`,
    ...extra, ''].join('\r\n'), 'latin1').toString('latin1');
  const cases = [
    ['plain', 'Lumen', '/Lumen/index.html', 'index.html'],
    ['a blank', 'Lumen Cards', '/Lumen%20Cards/app.js', 'app.js'],
    ['a Windows-1252 letter', 'Lumi\u00e8re', '/Lumi%C3%A8re/', 'index.html'],
    ['escaped characters', 'A&B+C=D,E', '/A%26B+C%3DD%2CE/x.css', 'x.css'],
    ['the same unescaped', 'A&B+C=D,E', '/A&B+C=D,E/x.css', 'x.css'],
    ['a percent sign that is no escape', '100% Poker', '/100%%20Poker/p.js', 'p.js'],
    ['brackets and an apostrophe', "Jack's [1]", "/Jack's%20%5B1%5D/", 'index.html'],
    ['a page in a subfolder', 'Lumen Cards', '/Lumen%20Cards/img/a%20b.png', 'img/a b.png'],
    // As the program escapes its page address, segment by segment.
    ['a percent sign, escaped', '100% Poker', '/100%25%20Poker/p.js', 'p.js'],
    ['a number sign', 'Poker #1', '/Poker%20%231/index.html', 'index.html'],
    ['a question mark', 'Who? Me', '/Who%3F%20Me/', 'index.html'],
    ['what looks like an escape', 'A%41', '/A%2541/app.js', 'app.js'],
  ];
  for (const [name, brand, request, page] of cases) {
    it(`finds the page of a brand with ${name}`, () => {
      const mounts = pageMounts(tail(brand), base);
      assert.deepEqual(mounts, ['/', `/${brand}/`]);
      assert.equal(pageUnder(mounts, request), page);
    });
  }
  it('takes the longest mount: version folder, brand, A/B variant', () => {
    const mounts = pageMounts(tail('Lumen Cards', ['[INSTALLER_HOST_VER]', 'value=2.1', '[INSTALLER_HOST_URL_AB]', 'value1=a', 'value2=b']), base);
    assert.deepEqual(mounts, ['/', '/2.1/Lumen Cards/', '/2.1/Lumen Cards/a/', '/2.1/Lumen Cards/b/']);
    assert.equal(pageUnder(mounts, '/2.1/Lumen%20Cards/b/index.html'), 'index.html');
    assert.equal(pageUnder(mounts, '/2.1/Lumen%20Cards/app.js'), 'app.js');
  });
  it('serves nothing outside its mounts and survives a broken escape', () => {
    assert.equal(pageUnder(['/Lumen Cards/'], '/Other/index.html'), null);
    assert.equal(pageUnder(['/Lumen Cards/'], '/Lumen%20Cards/%E0%A4%A/x'), '\ufffd%A/x');
  });
});
