'use strict';
// The dashboard in Chromium, over a service holding two brands' lives and one unreadable body:
// every number on the page is the API's, each chart is drawn from the API's figures (and kept
// as a picture), the page fits one screen, the filters and the CSV links ask the API, and
// nothing is loaded from anywhere but the service.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { startService, getJson, storedAll } = require('./service');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const OUT = path.resolve(process.env.QUENLO_DASHBOARD_OUT || path.join(os.tmpdir(), 'reports-dashboard'));
const { chromium } = require(require.resolve('playwright-core', { paths: [path.join(ROOT, 'tests', 'web')] }));
const CHARTS = ['chart-funnel', 'chart-daily', 'chart-giveups', 'chart-failures', 'chart-downloads', 'chart-versions', 'chart-languages'];

function lifeBodies() {
  return fs.readFileSync(path.join(__dirname, 'bodies', 'life.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l))
    .map((r) => ({ channel: r.channel, body: Buffer.from(r.body, 'hex') }));
}

// The life as another brand's with another variant and installation ids of its own; its
// download failure is a give-up at stage 2 instead.
function otherBrand(bodies) {
  const ids = new Set(bodies.filter((b) => b.channel === 'collect').map((b) => JSON.parse(b.body).InstallationId));
  return bodies.map(({ channel, body }) => {
    let text = body.toString('latin1');
    for (const id of ids) text = text.split(id).join(`${id.slice(0, 30)}BBBBBB`);
    text = text.replace(/"brandId":( ?)"31"/g, '"brandId":$1"44"').replace(/"testVersion":( ?)"5"/g, '"testVersion":$1"6"');
    text = text.replace(/EventTypeID=7&/, 'EventTypeID=6&').replace(/"AbortingStage": ""/, '"AbortingStage": "2"');
    return { channel, body: Buffer.from(text, 'latin1') };
  });
}

async function send(service, { channel, body }) {
  const r = await fetch(`${service.url}/${channel}`, { method: 'POST', body,
    headers: { 'Content-Type': channel === 'report' ? 'application/x-www-form-urlencoded' : 'application/json' } });
  assert.equal(r.status, 200);
}

test('the dashboard shows the API\'s numbers on one screen', { timeout: 300000 }, async (t) => {
  fs.rmSync(OUT, { recursive: true, force: true });
  fs.mkdirSync(OUT, { recursive: true });
  const service = await startService(path.join(OUT, 'reports.sqlite'));
  t.after(() => service.stop());
  const bodies = [...lifeBodies(), ...otherBrand(lifeBodies()), { channel: 'report', body: Buffer.from('not a report') }];
  for (const b of bodies) await send(service, b);
  await storedAll(service, bodies.length);
  const api = await getJson(`${service.url}/api/summary`);
  assert.equal(api.stored, bodies.length);

  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  t.after(() => browser.close());
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const asked = [];
  page.on('request', (r) => asked.push(r.url()));
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(service.url);
  await page.waitForSelector('body[data-loaded]');
  await page.screenshot({ path: path.join(OUT, 'dashboard.png') });

  await t.test('the figures on the page are the API\'s', async () => {
    const text = (sel) => page.textContent(sel).then((s) => s.trim());
    assert.equal(await text('#stored'), String(api.stored));
    assert.equal(await text('#unparsable'), '1');
    for (const k of ['started', 'downloaded', 'installed', 'uninstalls', 'updated']) assert.equal(await text(`#funnel-${k}`), String(api.funnel[k]), k);
    assert.equal(await text('#download-median'), String(api.downloads.median));
    assert.equal(await text('#download-p90'), String(api.downloads.p90));
    assert.equal(await text('#download-count'), String(api.downloads.count));
    const rows = await page.$$eval('#failures-table tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(rows, api.failures.map((f) => [f.event, f.step, f.code, f.runs, f.latestError].map((v) => (v === null ? '' : String(v)))));
    assert.deepEqual(await page.$$eval('#brand option', (o) => o.map((x) => x.value)), ['', ...api.brands.map(String)]);
    assert.deepEqual(await page.$$eval('#variant option', (o) => o.map((x) => x.value)), ['', ...api.variants.map(String)]);
    assert.deepEqual(errors, []);
  });

  await t.test('each chart is drawn from the API\'s figures', async () => {
    const expected = {
      'chart-funnel': [['started', 'downloadStarted', 'downloaded', 'installed', 'uninstalls', 'updatesStarted', 'updated'].map((k) => api.funnel[k])],
      'chart-giveups': [api.giveUps.map((g) => g.runs)],
      'chart-failures': [api.failures.map((f) => f.runs)],
      'chart-downloads': [[api.downloads.median, api.downloads.p90]],
      'chart-versions': [api.versions.map((v) => v.installed), api.versions.map((v) => v.updatedFrom), api.versions.map((v) => v.updatedTo)],
      'chart-languages': [api.languages.map((l) => l.events)],
    };
    for (const id of CHARTS) {
      const drawn = await page.evaluate((cid) => {
        const chart = Chart.getChart(cid);
        const canvas = document.getElementById(cid);
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let inked = 0;
        for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) inked += 1;
        const box = canvas.getBoundingClientRect();
        return { data: chart.data.datasets.map((d) => d.data), inked, share: inked / (canvas.width * canvas.height), box: [box.width, box.height] };
      }, id);
      await page.locator(`#${id}`).screenshot({ path: path.join(OUT, `${id}.png`) });
      assert.ok(drawn.box[0] >= 200 && drawn.box[1] >= 100, `${id} is large enough to read: ${drawn.box}`);
      assert.ok(drawn.share > 0.01, `${id} has ink: ${drawn.inked} pixels`);
      if (expected[id]) assert.deepEqual(drawn.data, expected[id], id);
    }
    // The daily chart: per variant, the started and installed runs of each day.
    const daily = await page.evaluate(() => Chart.getChart('chart-daily').data);
    const days = [...new Set(api.daily.map((d) => d.day))];
    assert.deepEqual(daily.labels, days);
    for (const v of api.variants) {
      const ds = daily.datasets.find((d) => d.label === `installed, ${v < 0 ? `no setup (${v})` : `test version ${v}`}`);
      assert.deepEqual(ds.data, days.map((d) => (api.daily.find((x) => x.day === d && x.variant === v) || {}).installed || 0));
    }
  });

  await t.test('the page fits one screen of 1440 by 900 and of 1280 by 720', async () => {
    for (const [width, height] of [[1440, 900], [1280, 720]]) {
      await page.setViewportSize({ width, height });
      await page.waitForTimeout(200);
      const size = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight]);
      assert.ok(size[0] <= width && size[1] <= height, `${width}x${height}: the page is ${size}`);
      await page.screenshot({ path: path.join(OUT, `dashboard-${width}x${height}.png`) });
    }
    await page.setViewportSize({ width: 1440, height: 900 });
  });

  await t.test('the filters and the CSV links ask the API with them', async () => {
    await page.selectOption('#brand', '44');
    const before = await page.getAttribute('body', 'data-loaded');
    await page.click('#filters button');
    await page.waitForFunction((b) => document.body.dataset.loaded !== b, before);
    const brand = await getJson(`${service.url}/api/summary?brand=44`);
    assert.notDeepEqual(brand.funnel, api.funnel);
    for (const k of ['started', 'installed', 'updated']) assert.equal((await page.textContent(`#funnel-${k}`)).trim(), String(brand.funnel[k]));
    assert.equal((await page.textContent('#stored')).trim(), String(brand.stored));
    assert.deepEqual(await page.evaluate(() => Chart.getChart('chart-giveups').data.datasets[0].data), brand.giveUps.map((g) => g.runs));
    assert.deepEqual(brand.giveUps, [{ stage: '2', runs: 1 }]);
    const href = await page.getAttribute('#panel-giveups a.csv', 'href');
    assert.equal(href, '/api/table/giveUps.csv?brand=44');
    const csv = await page.evaluate((h) => fetch(h).then((r) => r.text()), href);
    assert.equal(csv, 'stage,runs\r\n2,1\r\n');
    await page.screenshot({ path: path.join(OUT, 'dashboard-brand-44.png') });
  });

  await t.test('nothing is loaded from elsewhere', () => {
    const foreign = asked.filter((u) => !u.startsWith(`${service.url}/`));
    assert.deepEqual(foreign, []);
    assert.ok(asked.includes(`${service.url}/static/vendor/chart.umd.min.js`));
  });
});
