'use strict';
// Every screen of every route in every language of lang/: a screenshot of each, a contact
// sheet per language, and on each screen the checks that do not depend on the language
// being right: it fits the window, axe-core finds no WCAG 2.1 A or AA violation, every
// visible text comes from the language's texts, and the document says which language it is.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, it } = require('node:test');
const h = require('./lib/harness');

const LANGS = fs.readdirSync(path.join(h.WEB, 'lang')).filter((f) => f.endsWith('.js')).map((f) => f.slice(0, -3)).sort();
const TAGS = { en: 'en', de: 'de', es: 'es', fr: 'fr', pl: 'pl', ru: 'ru', tr: 'tr' };

// The program's messages the page names in the user's language, by the route that shows them.
const MESSAGES = {
  install: [
    ['0x0008be5c', 'Downloading installation package file has failed'],
    ['0x0008be5d', 'Unable to initiate DownloadAsync Thread. Error code from system = 8'],
    ['0x0008be52', 'Failed to get user selection'],
    ['0x0008be4b', 'Unable to extract resources'],
    ['0x0008be4b', 'Unable to write registry keys'],
    ['0x0008be4b', 'Failed to cache the installer.'],
    ['0x0008be6b', 'Failed to Extract media after installation, you do not have enough disk space!'],
    ['0x0008be6b', 'Failed to Extract media after installation!'],
    ['', ''],
  ],
  update: [
    ['0x0008be5c', 'Downloading installation package file has failed'],
    ['0x0008be5d', 'Unable to initiate DownloadAsync Thread. Error code from system = 8'],
    ['0x0008be51', 'Unable to extract resources'],
    ['0x0008be6b', 'Failed to Extract media after installation, you do not have enough disk space!'],
    ['0x0008be6b', 'Failed to Extract media after installation!'],
  ],
  uninstall: [['', '']],
};
const STAGES = { install: ['P2DOWNLOAD', 'P2EXTRACT', 'P2UNPACK', 'P2INSTALL', 'P2FINALIZE'], uninstall: ['P5UNINSTALL'], update: ['P2DOWNLOAD', 'P2INSTALL'] };

const env = h.useSuite();

function config(route, lang) {
  return {
    ...h.defaultConfig(route),
    defaultLang: lang,
    languages: ['en', 'de', 'fr', 'es', 'ru', 'pl', 'tr', 'jp'].map((id) => ({ id, value: id })),
  };
}

// Visible texts that do not come from the language's texts: each text of the page carries
// its key (data-text), except the brand's name, the error code and the language names.
function untranslated(page) {
  return page.evaluate(() => {
    const raw = '#brandName, #brandMark, #errorCode, #language, .step-mark, .badge';
    const found = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      const text = node.nodeValue.trim();
      if (text === '' || el.closest('script, .assistive') || el.getClientRects().length === 0) continue;
      if (getComputedStyle(el).visibility === 'hidden' || el.closest(raw)) continue;
      if (!el.closest('[data-text]')) found.push(`"${text}" in ${el.id || el.tagName}`);
      if (/^[a-z]+\.[A-Za-z0-9]+$/.test(text)) found.push(`the key ${text} is shown`);
    }
    if (/^[a-z]+\.[A-Za-z0-9]+$/.test(document.title)) found.push(`the key ${document.title} is the title`);
    for (const el of document.querySelectorAll('[aria-label], [placeholder]')) {
      for (const v of [el.getAttribute('aria-label'), el.getAttribute('placeholder')]) {
        if (v && /^[a-z]+\.[A-Za-z0-9]+$/.test(v)) found.push(`the key ${v} names ${el.id}`);
      }
    }
    return found;
  });
}

// One sheet of a language's screenshots, to look at them at a glance.
async function contactSheet(lang, shots) {
  const cells = shots.map((s) => `<figure><img src="data:image/png;base64,${fs.readFileSync(path.join(h.SHOTS, `${s}.png`)).toString('base64')}"><figcaption>${s}</figcaption></figure>`).join('');
  const context = await env.browser.newContext({ viewport: { width: 1560, height: 800 }, deviceScaleFactor: 1 });
  try {
    const page = await context.newPage();
    await page.setContent(`<!DOCTYPE html><style>body{margin:12px;font:13px sans-serif;background:#ccc}
      figure{display:inline-block;vertical-align:top;margin:6px;background:#fff;padding:4px}
      img{display:block;width:375px;border:1px solid #999}figcaption{padding-top:4px}</style>
      <h1>${lang}</h1>${cells}`, { waitUntil: 'load' });
    await page.screenshot({ path: path.join(h.SHOTS, `contact-${lang}.png`), fullPage: true });
  } finally {
    await context.close();
  }
}

// Two languages at a time: each has its own pages, and the suite's time stays near the others'.
describe('every screen in every language', { concurrency: 2 }, () => {
  it('has a language file for each translated code of the pages', () => {
    assert.ok(LANGS.length >= 7, LANGS.join());
    for (const lang of ['en', 'de', 'fr', 'es', 'ru', 'pl', 'tr']) assert.ok(LANGS.includes(lang), lang);
  });

  for (const lang of LANGS) {
    it(`${lang}: every screen fits, passes axe-core and shows only ${lang} texts`, { timeout: 120000 }, async () => {
      const shots = [];
      const problems = [];
      // Checks the screen as it is; with a name, also keeps its screenshot.
      async function check(s, label, shot) {
        const where = `${s.route} ${label}`;
        if (shot) {
          const name = `${lang}-${s.route}-${label}`;
          problems.push(...(await s.shot(name)).map((p) => `${where}: ${p}`));
          shots.push(name);
          problems.push(...(await s.axe()).map((p) => `${where}: axe: ${p}`));
        } else {
          problems.push(...(await s.fits()).map((p) => `${where}: ${p}`));
        }
        problems.push(...(await untranslated(s.page)).map((p) => `${where}: untranslated ${p}`));
        const tag = await s.page.evaluate(() => document.documentElement.lang);
        if (tag !== TAGS[lang]) problems.push(`${where}: the document's language is ${tag}`);
      }
      function route(name, body) {
        return h.withRoute(env, name, { config: config(name, lang) }, async (s) => {
          await s.page.waitForFunction((l) => window.QuenloPage.language() === l, lang, { timeout: 10000 });
          assert.deepEqual(await s.actions(), ['ShowMe']);
          await body(s);
        });
      }
      async function errors(s, fn) {
        for (const [code, message] of MESSAGES[s.route]) {
          await s.value(fn, code, message);
          await check(s, `error ${code || 'none'} ${message.slice(0, 24)}`);
          if (message !== '') assert.notEqual(await s.text('#errorMessage'), message, `${lang} says "${message}" as it came`);
        }
      }

      await route('install', async (s) => {
        await check(s, 'options', true);
        await s.page.fill('#installPath', 'Spiele');
        await s.page.click('#installButton');
        await check(s, 'options-invalid-folder', true);
        await s.page.click('#optionsCancel');
        await check(s, 'cancel-before', true);
        await s.page.click('#cancelContinue');
        await s.page.fill('#installPath', 'C:\\Games\\Lumen');
        await s.page.click('#installButton');
        await s.value('NavigateInstallProgress');
        await check(s, 'progress-ready', true);
        for (const word of STAGES.install) {
          await s.value('InstallProgressText', word);
          await s.value('InstallProgressPercent', '100');
          await check(s, `progress ${word}`);
        }
        await s.value('InstallProgressText', 'P2DOWNLOAD');
        await s.value('InstallProgressPercent', '42');
        await check(s, 'progress', true);
        await s.value('DetectedInstallRunning');
        await check(s, 'running-client', true);
        await s.page.click('#runningRetry');
        await s.page.click('#progressCancel');
        await check(s, 'cancel-during', true);
        await s.page.click('#cancelContinue');
        await s.value('NavigateInstallFinish');
        await check(s, 'finish', true);
        await s.value('NavigateInstallErrorPage', '0x0008be5c', 'Downloading installation package file has failed');
        await check(s, 'error', true);
        await errors(s, 'NavigateInstallErrorPage');
      });

      await route('uninstall', async (s) => {
        await check(s, 'reason', true);
        await s.page.click('#uninstallButton');
        await s.value('DetectedUnInstallRunning');
        await check(s, 'client-running', true);
        await s.value('NavigateUnInstallProgress');
        await s.value('UnInstallProgressText', 'P5UNINSTALL');
        await s.value('UnInstallProgressPercent', '57');
        await check(s, 'progress', true);
        await s.value('NavigateUnInstallFinish');
        await check(s, 'finish', true);
        await s.value('NavigateUnInstallErrorPage', '', '');
        await check(s, 'error', true);
      });

      await route('update', async (s) => {
        await check(s, 'ready', true);
        for (const word of STAGES.update) {
          await s.value('UpdateProgressText', word);
          await s.value('UpdateProgressPercent', '100');
          await check(s, `progress ${word}`);
        }
        await s.value('UpdateProgressText', 'P2INSTALL');
        await s.value('UpdateProgressPercent', '63');
        await check(s, 'progress', true);
        await s.value('NavigateUpdateErrorPage', '0x0008be6b', 'Failed to Extract media after installation, you do not have enough disk space!');
        await check(s, 'error', true);
        await errors(s, 'NavigateUpdateErrorPage');
      });

      await contactSheet(lang, shots);
      assert.deepEqual(problems, []);
    });
  }
});

describe('choosing and falling back', () => {
  it('a language chosen on the first screen changes every text at once, and the next screens follow it', async () => {
    await h.withRoute(env, 'install', { config: config('install', 'en') }, async (s) => {
      await s.page.fill('#installPath', 'Spiele');
      await s.page.click('#installButton');
      const texts = () => s.page.evaluate(() => [document.documentElement.lang, document.getElementById('optionsTitle').textContent,
        document.getElementById('pathError').textContent, document.getElementById('installButton').textContent, document.title]);
      const cases = [
        ['de', ['de', 'Lumen Poker installieren', 'Geben Sie einen vollständigen Ordnerpfad ein, z. B. C:\\Spiele.', 'Installieren', 'Lumen Poker – Installation']],
        // a language of the list without a file of texts is shown in English
        ['jp', ['en', 'Install Lumen Poker', 'Enter a full folder path, such as C:\\Games.', 'Install', 'Lumen Poker Setup']],
        ['fr', ['fr', 'Installer Lumen Poker', 'Saisissez le chemin complet d’un dossier, par exemple C:\\Jeux.', 'Installer', 'Installation de Lumen Poker']],
      ];
      for (const [lang, expected] of cases) {
        await s.page.selectOption('#language', lang);
        await s.page.waitForFunction((t) => document.documentElement.lang === t, expected[0], { timeout: 10000 });
        assert.deepEqual(await texts(), expected, lang);
        assert.equal(JSON.parse(await s.value('GetUserParams')).defaultLang, lang);
      }
      await s.page.fill('#installPath', 'C:\\Jeux\\Lumen');
      await s.page.click('#installButton');
      await s.value('NavigateInstallProgress');
      await s.value('InstallProgressText', 'P2UNPACK');
      await s.value('InstallProgressPercent', '7');
      assert.deepEqual([await s.text('#progressTitle'), await s.text('#progressStage'), await s.text('#progressValue')],
        ['Installation de Lumen Poker', 'Décompression des fichiers du programme…', '7\u00a0%']);
      assert.deepEqual(await s.actions(), ['ShowMe', 'goToInstall']);
    });
  });

  it('the uninstall and update routes speak the config\'s language, its code read in any case', async () => {
    for (const [route, defaultLang, heading] of [['uninstall', 'DE', 'Lumen Poker deinstallieren'], ['update', 'Tr', 'Lumen Poker güncelleniyor'],
      ['uninstall', '', 'Uninstall Lumen Poker']]) {
      await h.withRoute(env, route, { config: { ...config(route, defaultLang), languages: [{ id: 'en', value: 'English' }] } }, async (s) => {
        await s.page.waitForFunction(() => window.__quenloCalls.length > 0, null, { timeout: 10000 });
        assert.equal(await s.page.$eval('.screen.active h1', (e) => e.textContent), heading, `${route} ${defaultLang}`);
      });
    }
  });

  it('a text a language lacks is said in English; a language that cannot be loaded leaves the page English and shown', async () => {
    const file = fs.readFileSync(path.join(h.WEB, 'lang', 'de.js'), 'utf8');
    const lacking = file.replace(/^\s*"options\.lead":.*\n/m, '');
    assert.notEqual(lacking, file);
    const s = await h.openRoute(env, 'install', {
      config: config('install', 'de'),
      prepare: (context) => context.route('**/lang/de.js', (r) => r.fulfill({ body: lacking, contentType: 'application/javascript; charset=utf-8' })),
    });
    await s.page.waitForFunction(() => window.QuenloPage.language() === 'de', null, { timeout: 10000 });
    assert.equal(await s.text('#optionsLead'), 'Choose how you would like to install.');
    assert.equal(await s.text('#optionsTitle'), 'Lumen Poker installieren');
    await h.closeRoute(env, s);

    const gone = await h.openRoute(env, 'uninstall', {
      config: config('uninstall', 'de'),
      prepare: (context) => context.route('**/lang/de.js', (r) => r.abort()),
    });
    await gone.page.waitForFunction(() => window.__quenloCalls.length > 0, null, { timeout: 10000 });
    assert.deepEqual(await gone.actions(), ['ShowMe']);
    assert.equal(await gone.page.evaluate(() => window.QuenloPage.language()), 'en');
    assert.equal(await gone.text('#reasonTitle'), 'Uninstall Lumen Poker');
    assert.deepEqual(gone.errors.filter((e) => !/Failed to load resource/.test(e)), []);
    await gone.context.close();
  });
});
