#!/usr/bin/env node
'use strict';
// The relay's harness on its own, for a person to watch the program's pages:
//   node tests/e2e/relay-harness.js --tail DIR/tail.ini [--headed] [--seconds N] [--shot FILE]
//                                   [--install PACKAGE_FOLDER | --uninstall]
// Writes a test tail that points Quenlo-relay.exe at this harness (put it beside the program),
// then shows what the program opens until the program goes away, the browser window is
// closed, or N seconds (default 120) have passed. Prints one line per message. With
// --uninstall it goes through the uninstall route as a user would: a reason, Uninstall, and
// Close on the finish page (the screenshot is then of the finish page).
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');

const USAGE = `usage: node tests/e2e/relay-harness.js --tail DIR/tail.ini [--headed] [--seconds N] [--shot FILE] [--brand NAME]
         [--install DIR | --uninstall]
  --tail FILE    where to write the test tail (beside Quenlo-relay.exe); required
  --headed       a Chromium window instead of a headless one
  --seconds N    stop after N seconds at the latest (default 120)
  --shot FILE    keep a screenshot of the first page once it asks to be shown
  --brand NAME   the brand of the tail and of the page route (default Glimmer)
  --install DIR  serve DIR's bundle.zip with tools/package_server and click through a whole
                 installation (Install, then Finish on the finish page)
  --uninstall    click through the uninstall route (a reason, Uninstall, Close)
`;

function option(name, def) {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : def;
}

function usageError(why) {
  process.stderr.write(`relay-harness: ${why}\n${USAGE}`);
  process.exit(2);
}

if (process.argv.includes('--help') || process.argv.includes('-h')) {
  process.stdout.write(USAGE);
  process.exit(0);
}

// The relay drives Chromium through the page suite's playwright-core, which npm installs there.
function loadRelay() {
  try {
    return require('./lib/relay');
  } catch (e) {
    if (e.code !== 'MODULE_NOT_FOUND') throw e;
    process.stderr.write(`relay-harness: ${e.message.split('\n')[0]}; run "npm ci" in tests/web (make test does)\n`);
    process.exit(1);
  }
}

(async () => {
  const brand = option('--brand', 'Glimmer');
  const tail = option('--tail');
  if (!tail) usageError('--tail FILE is required');
  const seconds = Number(option('--seconds', '120'));
  if (!(seconds > 0)) usageError('--seconds needs a number of seconds');
  const { startRelay, relayTail } = loadRelay();
  const relay = await startRelay({ headless: !process.argv.includes('--headed'), mount: `/${brand}/` });
  // With --install the package server serves that folder's bundle.zip (the sample client's
  // package of the build) and the harness clicks through the install route.
  const installFrom = option('--install');
  const packages = installFrom ? await startPackages(installFrom) : null;
  const extra = packages
    ? `[TEST_URL_4_DEBUG]\r\nvalue=${packages.url}/demo/bundle.zip?file=bundle.zip\r\n[SDL_NAME]\r\nvalue=vesko_sample\r\n` : '';
  fs.writeFileSync(tail, relayTail(relay, { brand }) + extra, 'latin1');
  console.log(`relay: port ${relay.port}, pages at ${relay.base}${brand}/, tail written to ${tail}`);
  relay.on('entry', (e) => {
    if (e.kind === 'in' || e.kind === 'out') {
      const m = { ...e.msg };
      if (m.post) m.post = `${m.post.length / 2} bytes`;
      console.log(`relay: ${e.kind === 'in' ? 'program ->' : 'program <-'} ${JSON.stringify(m)}`);
    } else if (e.kind !== 'request') {
      console.log(`relay: ${e.kind}${e.error ? ` ${e.error}` : ''}`);
    }
  });
  const shot = option('--shot');
  let done;
  const finished = new Promise((r) => { done = r; });
  relay.on('entry', (e) => { if (e.kind === 'disconnected') done('the program closed the connection'); });
  relay.browser.on('disconnected', () => done('the browser was closed'));
  const uninstall = process.argv.includes('--uninstall');
  const later = (ms, what) => setTimeout(() => what().catch((err) => console.log(`relay: ${err.message}`)), ms);
  relay.on('entry', (e) => {
    if (!uninstall || e.kind !== 'in' || e.msg.op !== 'call') return;
    const page = relay.pages.get(1000);
    if (e.msg.name === 'getPageHight') {
      later(1500, async () => {
        await page.check('input[value="I will install it again later"]');
        await page.click('#uninstallButton');
      });
    } else if (e.msg.name === 'NavigateUnInstallFinish') {
      later(1500, async () => {
        if (shot) await page.screenshot({ path: shot }).then(() => console.log(`relay: screenshot in ${shot}`));
        await page.click('#finishButton');
      });
    }
  });
  relay.on('entry', (e) => {
    if (!packages || e.kind !== 'in' || e.msg.op !== 'call') return;
    const page = relay.pages.get(1000);
    if (e.msg.name === 'getPageHight') {
      later(1500, () => page.click('#installButton'));
    } else if (e.msg.name === 'NavigateInstallFinish') {
      later(1500, async () => {
        if (shot) await page.screenshot({ path: shot }).then(() => console.log(`relay: screenshot in ${shot}`));
        await page.click('#finishButton');
      });
    }
  });
  relay.on('entry', async (e) => {
    // Once the page has asked to be shown, keep a picture of it.
    if (shot && !uninstall && !packages && e.kind === 'in' && e.msg.op === 'call' && e.msg.name === 'getPageHight') {
      const page = relay.pages.get(1000);
      setTimeout(() => page?.screenshot({ path: shot }).then(() => console.log(`relay: screenshot in ${shot}`)).catch(() => {}), 1500);
    }
  });
  const timer = setTimeout(() => done(`${seconds} seconds passed`), seconds * 1000);
  const why = await finished;
  clearTimeout(timer);
  console.log(`relay: stopping, ${why}`);
  relay.disconnect();
  await new Promise((r) => setTimeout(r, 500));
  await relay.stop();
  if (packages) packages.server.kill('SIGKILL');
})().catch((e) => { console.error(`relay: ${e.stack || e}`); process.exit(1); });

// tools/package_server on a free loopback port, serving the files of folder.
function startPackages(folder) {
  const server = spawn('python3', [path.join(__dirname, '..', '..', 'tools', 'package_server', 'package_server.py'), '--root', folder],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (c) => { text += c; if (text.includes('\n')) resolve({ server, url: `http://127.0.0.1:${Number(text.trim())}` }); });
    server.on('exit', () => reject(new Error('the package server ended')));
  });
}
