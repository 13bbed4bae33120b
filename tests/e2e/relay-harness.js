#!/usr/bin/env node
'use strict';
// The relay's harness on its own, for a person to watch the program's pages:
//   node tests/e2e/relay-harness.js --tail DIR/tail.ini [--headed] [--seconds N] [--shot FILE] [--uninstall]
// Writes a test tail that points Quenlo-relay.exe at this harness (put it beside the program),
// then shows what the program opens until the program goes away, the browser window is
// closed, or N seconds (default 120) have passed. Prints one line per message. With
// --uninstall it goes through the uninstall route as a user would: a reason, Uninstall, and
// Close on the finish page (the screenshot is then of the finish page).
const fs = require('node:fs');

const USAGE = `usage: node tests/e2e/relay-harness.js --tail DIR/tail.ini [--headed] [--seconds N] [--shot FILE] [--brand NAME]
  --tail FILE    where to write the test tail (beside Quenlo-relay.exe); required
  --headed       a Chromium window instead of a headless one
  --seconds N    stop after N seconds at the latest (default 120)
  --shot FILE    keep a screenshot of the first page once it asks to be shown
  --brand NAME   the brand of the tail and of the page route (default Glimmer)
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
  fs.writeFileSync(tail, relayTail(relay, { brand }), 'latin1');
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
  relay.on('entry', async (e) => {
    // Once the page has asked to be shown, keep a picture of it.
    if (shot && !uninstall && e.kind === 'in' && e.msg.op === 'call' && e.msg.name === 'getPageHight') {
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
})().catch((e) => { console.error(`relay: ${e.stack || e}`); process.exit(1); });
