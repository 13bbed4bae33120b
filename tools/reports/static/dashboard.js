'use strict';
// The dashboard: one call of /api/summary with the filters of the form, drawn as charts.
const FUNNEL = [['started', 'started (0)'], ['downloadStarted', 'download started (2)'], ['downloaded', 'downloaded (3)'],
  ['installed', 'installed (8)'], ['uninstalls', 'uninstalls (9)'], ['updatesStarted', 'updates started (11)'], ['updated', 'updated (12)']];
const STAGES = { 0: 'closed before the page', 1: 'closed on the start page', 2: 'closed during the download', 3: 'low disk space: Cancel' };
const COLOURS = ['#2462b5', '#e07b24', '#2f9e6b', '#c2423a', '#7d5bbf', '#8c6d46', '#d46fb0', '#6b7683'];
const charts = {};

function query() {
  const p = new URLSearchParams();
  for (const k of ['from', 'to', 'brand', 'variant']) {
    const v = document.getElementById(k).value;
    if (v) p.set(k, v);
  }
  return p;
}

function draw(id, config) {
  if (charts[id]) charts[id].destroy();
  config.options = Object.assign({ responsive: true, maintainAspectRatio: false, animation: false,
    plugins: { legend: { display: config.legend !== false, labels: { boxWidth: 10, font: { size: 10 } } } } }, config.options || {});
  charts[id] = new Chart(document.getElementById(id), config);
}

function setText(id, value) { document.getElementById(id).textContent = value === null || value === undefined ? '-' : String(value); }

function options(select, values, label) {
  const keep = select.value;
  select.length = 1;
  for (const v of values) select.add(new Option(label(v), String(v)));
  select.value = keep;
}

// The updater and the uninstaller choose no setup: their reports carry test version -1.
function variantName(v) { return v === null || v === undefined || v < 0 ? `no setup (${v})` : `test version ${v}`; }

function render(s) {
  setText('stored', s.stored);
  setText('unparsable', s.unparsable);
  options(document.getElementById('brand'), s.brands, (b) => `brand ${b}`);
  options(document.getElementById('variant'), s.variants, variantName);

  draw('chart-funnel', { type: 'bar', legend: false,
    data: { labels: FUNNEL.map(([, l]) => l), datasets: [{ data: FUNNEL.map(([k]) => s.funnel[k]), backgroundColor: COLOURS[0] }] },
    options: { indexAxis: 'y', scales: { x: { beginAtZero: true, ticks: { precision: 0 } } } } });
  const numbers = document.getElementById('funnel-numbers');
  numbers.innerHTML = '';
  const head = numbers.insertRow();
  const row = numbers.insertRow();
  for (const [k] of [['started'], ['downloaded'], ['installed'], ['uninstalls'], ['updated']]) {
    const th = document.createElement('th'); th.textContent = k; head.appendChild(th);
    const td = row.insertCell(); td.id = `funnel-${k}`; td.textContent = s.funnel[k];
  }

  const days = [...new Set(s.daily.map((d) => d.day))];
  const variants = [...new Set(s.daily.map((d) => d.variant))];
  const datasets = [];
  variants.forEach((v, i) => {
    for (const [k, alpha] of [['started', '66'], ['installed', '']]) {
      datasets.push({ label: `${k}, ${variantName(v)}`, backgroundColor: COLOURS[i % COLOURS.length] + alpha,
        data: days.map((d) => (s.daily.find((x) => x.day === d && x.variant === v) || {})[k] || 0) });
    }
  });
  draw('chart-daily', { type: 'bar', data: { labels: days, datasets }, options: { scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } } });

  draw('chart-giveups', { type: 'bar', legend: false,
    data: { labels: s.giveUps.map((g) => `${g.stage}: ${STAGES[g.stage] || 'stage'}`), datasets: [{ data: s.giveUps.map((g) => g.runs), backgroundColor: COLOURS[1] }] },
    options: { scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } } });

  draw('chart-failures', { type: 'bar', legend: false,
    data: { labels: s.failures.map((f) => `${f.event}: ${f.step || '?'}${f.code ? ` (0x${Number(f.code).toString(16).padStart(8, '0')})` : ''}`),
      datasets: [{ data: s.failures.map((f) => f.runs), backgroundColor: COLOURS[3] }] },
    options: { indexAxis: 'y', scales: { x: { beginAtZero: true, ticks: { precision: 0 } } } } });
  const body = document.querySelector('#failures-table tbody');
  body.innerHTML = '';
  for (const f of s.failures) {
    const tr = body.insertRow();
    for (const v of [f.event, f.step, f.code, f.runs]) tr.insertCell().textContent = v === null ? '' : v;
    const td = tr.insertCell();
    td.className = 'text';
    td.title = f.latestError || '';
    td.appendChild(document.createElement('div')).textContent = f.latestError || '';
  }

  draw('chart-downloads', { type: 'bar', legend: false,
    data: { labels: ['median', '90th percentile'], datasets: [{ data: [s.downloads.median, s.downloads.p90], backgroundColor: COLOURS[2] }] },
    options: { scales: { y: { beginAtZero: true } } } });
  setText('download-median', s.downloads.median);
  setText('download-p90', s.downloads.p90);
  setText('download-count', s.downloads.count);

  draw('chart-versions', { type: 'bar',
    data: { labels: s.versions.map((v) => v.version), datasets: [
      { label: 'installed', data: s.versions.map((v) => v.installed), backgroundColor: COLOURS[0] },
      { label: 'updated from', data: s.versions.map((v) => v.updatedFrom), backgroundColor: COLOURS[4] },
      { label: 'updated to', data: s.versions.map((v) => v.updatedTo), backgroundColor: COLOURS[5] }] },
    options: { scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } } });

  draw('chart-languages', { type: 'doughnut',
    data: { labels: s.languages.map((l) => `language ${l.language}`), datasets: [{ data: s.languages.map((l) => l.events), backgroundColor: COLOURS }] },
    options: { plugins: { legend: { position: 'right', labels: { boxWidth: 10, font: { size: 10 } } } } } });

  for (const a of document.querySelectorAll('a.csv')) a.href = `/api/table/${a.dataset.table}.csv?${query()}`;
  document.body.dataset.loaded = String(Date.now());
}

async function load() {
  const r = await fetch(`/api/summary?${query()}`);
  render(await r.json());
}

for (const [k, v] of new URLSearchParams(location.search)) {
  const field = document.getElementById(k);
  if (field && ['from', 'to', 'brand', 'variant'].includes(k)) {
    if (field.tagName === 'SELECT' && v) field.add(new Option(v, v));
    field.value = v;
  }
}
document.getElementById('filters').addEventListener('submit', (e) => { e.preventDefault(); load(); });
load();
