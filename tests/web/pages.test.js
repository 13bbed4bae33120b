'use strict';
// The setup pages in Chromium, driven the way the program drives them: opened at the
// dialogs' addresses, page functions called by name with string arguments and their
// results read as the program reads them, actions recorded by a window.external stand-in.
const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const h = require('./lib/harness');

const PAGE_FUNCTIONS = [
  'getPageWidth', 'getPageHight',
  'InstallProgressText', 'InstallProgressPercent', 'GetUserParams', 'NavigateInstallProgress',
  'DetectedInstallRunning', 'DisableCancel', 'SetInstallPath', 'LaunchApplication', 'GetAgreementLink',
  'GetSupportLink', 'NavigateInstallFinish', 'NavigateInstallErrorPage', 'CancelInstallation',
  'DetectedUnInstallRunning', 'GetUserReason', 'NavigateUnInstallProgress', 'UnInstallProgressText',
  'UnInstallProgressPercent', 'NavigateUnInstallFinish', 'NavigateUnInstallErrorPage',
  'UpdateProgressText', 'UpdateProgressPercent', 'NavigateUpdateErrorPage',
];

const env = h.useSuite();
const withRoute = (route, options, body) => h.withRoute(env, route, options, body);

async function assertFits(s, name) {
  assert.deepEqual(await s.shot(name), [], `screen ${name} does not fit the window`);
}

async function clickSends(s, selector, expected) {
  assert.deepEqual(await s.actionsAfter(() => s.page.click(selector)), expected, `clicking ${selector}`);
}

describe('every route', () => {
  const routes = [
    { route: 'install', screen: 'install-options', shot: 'install-options' },
    { route: 'uninstall', screen: 'uninstall-reason', shot: 'uninstall-reason' },
    { route: 'update', screen: 'progress', shot: 'update-progress' },
  ];
  for (const { route, screen, shot } of routes) {
    it(`${route}: shows its first screen, calls ShowMe once and gives its window size`, async () => {
      await withRoute(route, async (s) => {
        assert.equal(await s.screen(), screen);
        assert.equal(await s.page.evaluate(() => window.QuenloPage.route()), route);
        assert.match(await s.text('#brandName'), /^Lumen Poker$/);
        assert.equal(await s.value('getPageWidth'), String(h.SIZES[route].width));
        assert.equal(await s.value('getPageHight'), String(h.SIZES[route].height));
        for (const name of PAGE_FUNCTIONS) {
          assert.equal(await s.page.evaluate((n) => typeof window[n], name), 'function', name);
        }
        await assertFits(s, shot);
        // nothing the page does later repeats ShowMe
        await s.page.evaluate(() => window.dispatchEvent(new Event('load')));
        assert.deepEqual(await s.actions(), ['ShowMe']);
      });
    });
  }

  // Values the program puts into the address without encoding them: the page must find
  // the end of the config text by reading it, and the campaign data after it.
  const awkward = [
    { label: 'ampersand, hash and question mark', displayName: 'Cards & Chips #1?', testData: 'a%3D1%26b%3D2' },
    // the name goes into texts by replacement, where "$&" and "$1" mean something
    { label: 'replacement patterns', displayName: 'Royal $& Flush $1', testData: 'r' },
    { label: 'percent signs and quotes', displayName: '100% "Royal" 50%2', testData: 'x%25y' },
    { label: 'escaped non-ASCII text', displayName: 'Caf\u00e9 \u0414\u043e\u043c', testData: '' },
    { label: 'a route-like fragment', displayName: 'x#/updateProgress?config=1', testData: 'z' },
  ];
  for (const route of ['install', 'uninstall', 'update']) {
    it(`${route}: reads config and testData holding characters special in an address`, async () => {
      for (const c of awkward) {
        const config = { ...h.defaultConfig(route), displayName: c.displayName };
        // the program writes everything beyond ASCII as \u escapes
        const text = JSON.stringify(config).replace(/[\u0080-\uffff]/g, (ch) => `\\u${ch.charCodeAt(0).toString(16).padStart(4, '0')}`);
        await withRoute(route, { config: text, testData: c.testData }, async (s) => {
          assert.equal(await s.text('#brandName'), c.displayName, c.label);
          const heading = await s.page.$eval('.screen.active h1', (e) => e.textContent);
          assert.ok(heading.includes(c.displayName), `${c.label}: the heading says "${heading}"`);
          assert.equal(await s.page.evaluate(() => window.QuenloPage.route()), route, c.label);
          assert.deepEqual(await s.page.evaluate(() => window.QuenloPage.config()), config, c.label);
          if (route !== 'update') assert.equal(await s.page.evaluate(() => window.QuenloPage.testData()), c.testData, c.label);
        });
      }
    });
  }

  it('a long brand name still fits every screen of the small windows', async () => {
    const displayName = 'The Extraordinarily Long Brand Name Poker And Casino Card Room Deluxe Edition';
    const flows = {
      install: [['NavigateInstallProgress'], ['DetectedInstallRunning'], ['NavigateInstallFinish'],
        ['NavigateInstallErrorPage', '0x0008be4b', 'Unable to write registry keys']],
      uninstall: [['DetectedUnInstallRunning'], ['NavigateUnInstallProgress'], ['NavigateUnInstallFinish'],
        ['NavigateUnInstallErrorPage', '0x0008be4b', 'Unable to extract resources']],
      update: [['UpdateProgressText', 'P2INSTALL'], ['NavigateUpdateErrorPage', '0x0008be6b', 'Failed to Extract media after installation!']],
    };
    for (const [route, calls] of Object.entries(flows)) {
      await withRoute(route, { config: { ...h.defaultConfig(route), displayName } }, async (s) => {
        // headings shorten such a name with an ellipsis; nothing else may be cut
        assert.deepEqual(await s.shot(`long-name-${route}-start`, { ellipsis: true }), [], `${route} first screen`);
        for (const [fn, ...args] of calls) {
          await s.value(fn, ...args);
          assert.deepEqual(await s.shot(`long-name-${route}-${fn}`, { ellipsis: true }), [], `${route} after ${fn}`);
        }
      });
    }
  });

  it('a missing or unreadable config still gives a working page', async () => {
    const cases = [
      { label: 'no query', address: () => `${env.base}index.html` },
      { label: 'not JSON', address: () => `${env.base}index.html?config=oops&testData=` },
      { label: 'an array', address: () => `${env.base}index.html?config=[1,2]&testData=` },
      { label: 'cut short', address: () => `${env.base}index.html#/uninstallReason?config={"brand":"b&testData=` },
    ];
    for (const c of cases) {
      const route = c.label === 'cut short' ? 'uninstall' : 'install';
      await withRoute(route, { address: c.address() }, async (s) => {
        assert.deepEqual(await s.actions(), ['ShowMe'], c.label);
        assert.equal(await s.text('#brandName'), 'Setup', c.label);
        if (route === 'install') {
          // no language to offer: the choice leaves the program's language alone
          const params = JSON.parse(await s.value('GetUserParams'));
          assert.equal('defaultLang' in params, false, c.label);
          assert.equal(params.defaultInstallPath, '', c.label);
          assert.equal(await s.visible('#languageField'), false, c.label);
        }
      });
    }
  });

  it('opened in a plain browser, with no program behind window.external, every route still works', async () => {
    for (const route of ['install', 'uninstall', 'update']) {
      await withRoute(route, { host: false }, async (s) => {
        assert.equal(await s.text('#brandName'), 'Lumen Poker');
        await s.value('NavigateInstallErrorPage', '0x0008be4b', 'x');
        await s.page.click('#errorClose');
      });
    }
  });

  it('the agreement and support links are absolute addresses of pages the host serves', async () => {
    await withRoute('uninstall', async (s) => {
      for (const fn of ['GetAgreementLink', 'GetSupportLink']) {
        const link = await s.value(fn);
        assert.ok(link.startsWith(env.base), `${fn} gave ${link}`);
        const res = await fetch(link);
        assert.equal(res.status, 200, `${fn} gave ${link}`);
        assert.match(await res.text(), /<h1>/);
      }
    });
  });
});

describe('install route', () => {
  it('offers the languages of config in order, without empty rows, defaultLang selected', async () => {
    const cases = [
      { defaultLang: 'ru', options: ['en', 'de', 'ru'], selected: 'ru' },
      { defaultLang: 'xx', options: ['en', 'de', 'ru'], selected: 'en' },
      { defaultLang: 'de', languages: [{ id: 'de', value: 'German' }, { id: 'de', value: 'Deutsch' }, { id: 'mlc', value: '' }], options: ['de', 'mlc'], selected: 'de' },
    ];
    for (const c of cases) {
      const config = { ...h.defaultConfig('install'), defaultLang: c.defaultLang };
      if (c.languages) config.languages = c.languages;
      await withRoute('install', { config }, async (s) => {
        const options = await s.page.$$eval('#language option', (os) => os.map((o) => [o.value, o.textContent]));
        assert.deepEqual(options.map((o) => o[0]), c.options);
        assert.ok(options.every((o) => o[1] !== ''), 'every option has a label');
        assert.equal(JSON.parse(await s.value('GetUserParams')).defaultLang, c.selected);
        const other = c.options.find((o) => o !== c.selected);
        await s.page.selectOption('#language', other);
        assert.equal(JSON.parse(await s.value('GetUserParams')).defaultLang, other);
      });
    }
  });

  it('GetUserParams returns the choices as one JSON object the program can apply', async () => {
    await withRoute('install', async (s) => {
      const first = await s.value('GetUserParams');
      assert.deepEqual(JSON.parse(first), {
        defaultLang: 'en',
        defaultInstallPath: 'C:\\Users\\ana\\AppData\\Roaming\\Vesko\\lumen',
        cbDesktop: { isChecked: true }, cbQuick: { isChecked: true },
        cbStart: { isChecked: true }, cbCreate: { isChecked: false },
      });
      assert.match(first, /^[\x20-\x7e]*$/, 'plain ASCII');

      await s.page.click('#cbDesktop');
      await s.page.click('label:has(#cbQuick)');
      await s.page.click('#cbCreate');
      await s.page.fill('#installPath', '  D:\\Spiele\\K\u00e4rtchen  ');
      const text = await s.value('GetUserParams');
      assert.match(text, /^[\x20-\x7e]*$/, 'non-ASCII is escaped');
      const params = JSON.parse(text);
      assert.equal(params.defaultInstallPath, 'D:\\Spiele\\K\u00e4rtchen');
      assert.deepEqual([params.cbDesktop, params.cbQuick, params.cbStart, params.cbCreate].map((c) => c.isChecked),
        [false, false, true, true]);
    });
  });

  it('Browse asks the program for a folder and SetInstallPath puts it in the field', async () => {
    await withRoute('install', async (s) => {
      await clickSends(s, '#browseButton', ['BrowsePath']);
      assert.equal((await s.call('SetInstallPath', 'E:\\Games\\Lumen')).ok, true);
      assert.equal(await s.page.inputValue('#installPath'), 'E:\\Games\\Lumen');
      // the folder browser gave no path: the field keeps the folder it had
      await s.value('SetInstallPath', '');
      assert.equal(JSON.parse(await s.value('GetUserParams')).defaultInstallPath, 'E:\\Games\\Lumen');
    });
  });

  it('Install is sent once, and only for a folder the program can use', async () => {
    const refused = ['', '   ', 'Games\\Lumen', '/home/ana', 'C:', 'C:\\Games\\a<b', 'C:\\Games\\a:b', 'C:\\Ga|mes',
      `C:\\${'x'.repeat(257)}`];
    const accepted = ['C:\\Games\\Lumen', 'c:\\', '\\\\server\\share\\Lumen', `C:\\${'x'.repeat(256)}`];
    await withRoute('install', async (s) => {
      for (const folder of refused) {
        await s.page.evaluate((f) => { document.getElementById('installPath').value = f; }, folder);
        assert.deepEqual(await s.actionsAfter(() => s.page.click('#installButton')), [], `"${folder}" refused`);
        assert.notEqual(await s.text('#pathError'), '', `"${folder}" explained`);
      }
      await assertFits(s, 'install-options-invalid-folder');
    });
    for (const folder of accepted) {
      await withRoute('install', async (s) => {
        await s.page.evaluate((f) => { document.getElementById('installPath').value = f; }, folder);
        const sent = await s.actionsAfter(async () => {
          await s.page.click('#installButton');
          await s.page.click('#installButton', { force: true });
        });
        assert.deepEqual(sent, ['goToInstall'], `"${folder}"`);
        assert.equal(await s.text('#pathError'), '');
      });
    }
  });

  it('progress shows each stage word and the percentage the program pushes', async () => {
    await withRoute('install', async (s) => {
      await s.page.click('#installButton');
      await s.value('NavigateInstallProgress');
      assert.equal(await s.screen(), 'progress');
      const texts = new Set();
      const steps = () => s.page.$$eval('#progressSteps li', (ls) => ls.map((l) => l.className.trim()));
      const stages = [['P2DOWNLOAD', 0], ['P2EXTRACT', 1], ['P2UNPACK', 1], ['P2INSTALL', 2], ['P2FINALIZE', 3]];
      for (const [word, step] of stages) {
        await s.value('InstallProgressText', word);
        const text = await s.text('#progressStage');
        assert.ok(text.length > 5 && !text.includes('P2'), `${word} gives "${text}"`);
        texts.add(text);
        assert.deepEqual(await steps(), [0, 1, 2, 3].map((k) => (k < step ? 'done' : k === step ? 'current' : '')), word);
      }
      assert.equal(texts.size, 5, 'each stage has its own words');
      await s.value('InstallProgressText', 'P9SOMETHING');
      assert.ok((await s.text('#progressStage')).length > 0);
      assert.equal((await steps())[3], 'current', 'an unknown word leaves the steps alone');

      const width = () => s.page.$eval('#progressFill', (e) => e.style.width);
      for (const [given, shown] of [['0', '0%'], ['37', '37%'], ['100', '100%'], ['150', '100%'], ['-5', '0%']]) {
        await s.value('InstallProgressPercent', given);
        assert.equal(await width(), shown, `percent ${given}`);
        assert.equal(await s.text('#progressValue'), shown);
      }
      await s.value('InstallProgressPercent', '42');
      await s.value('InstallProgressPercent', 'abc');
      assert.equal(await width(), '42%', 'a value that is not a number changes nothing');
      await s.value('InstallProgressText', 'P2DOWNLOAD');
      await s.value('InstallProgressPercent', '42');
      await assertFits(s, 'install-progress');
      assert.deepEqual(await s.actions(), ['ShowMe', 'goToInstall']);
    });
  });

  it('the cancel question answers Quit or AbortedCancel, and pauses only when the page asked', async () => {
    const cases = [
      // the page's own Cancel on the progress screen pauses the download first
      { from: 'progress button', answer: '#cancelQuit', expected: ['AbortInstallation', 'Quit'] },
      { from: 'progress button', answer: '#cancelContinue', expected: ['AbortInstallation', 'AbortedCancel'] },
      // the close box: the program has paused the download itself; a second pause would
      // need a second resume
      { from: 'close box', answer: '#cancelQuit', expected: ['Quit'] },
      { from: 'close box', answer: '#cancelContinue', expected: ['AbortedCancel'] },
      { from: 'start page', answer: '#cancelContinue', expected: ['AbortedCancel'] },
    ];
    for (const c of cases) {
      await withRoute('install', async (s) => {
        if (c.from !== 'start page') {
          await s.page.click('#installButton');
          await s.value('NavigateInstallProgress');
        }
        const sent = await s.actionsAfter(async () => {
          if (c.from === 'progress button') await s.page.click('#progressCancel');
          else if (c.from === 'start page') await s.page.click('#optionsCancel');
          else {
            const r = await s.call('CancelInstallation');
            assert.equal(r.ok, true);
            // the close box pressed again while the question is up asks nothing new
            assert.equal((await s.call('CancelInstallation')).ok, true);
          }
          assert.equal(await s.visible('#overlay-cancel'), true);
          if (c.from === 'close box' && c.answer === '#cancelQuit') await assertFits(s, 'install-cancel-question');
          await s.page.click(c.answer);
          assert.equal(await s.visible('#overlay-cancel'), false);
        });
        assert.deepEqual(sent, c.expected, `${c.from}, ${c.answer}`);
      });
    }
  });

  it('DisableCancel takes the page\'s Cancel away; the close box can still ask', async () => {
    await withRoute('install', async (s) => {
      await s.page.click('#installButton');
      await s.value('NavigateInstallProgress');
      assert.equal(await s.visible('#progressCancel'), true);
      await s.value('DisableCancel');
      await s.value('DisableCancel');
      assert.equal(await s.visible('#progressCancel'), false);
      await s.value('CancelInstallation');
      assert.deepEqual(await s.actionsAfter(() => s.page.click('#cancelContinue')), ['AbortedCancel']);
    });
  });

  it('a running client is reported with kill, retry and quit, each sent once', async () => {
    for (const [button, expected] of [['#runningKill', 'KillProcesses'], ['#runningRetry', 'AbortedCancel'], ['#runningQuit', 'Quit']]) {
      await withRoute('install', async (s) => {
        await s.page.click('#installButton');
        await s.value('NavigateInstallProgress');
        await s.value('InstallProgressText', 'P2DOWNLOAD');
        await s.value('DetectedInstallRunning');
        assert.equal(await s.visible('#overlay-running'), true);
        assert.match(await s.text('#runningTitle'), /Lumen Poker/);
        if (expected === 'KillProcesses') await assertFits(s, 'install-running-client');
        const sent = await s.actionsAfter(async () => {
          await s.page.click(button);
          await s.page.evaluate((b) => document.querySelector(b).click(), button);
        });
        assert.deepEqual(sent, [expected]);
        assert.equal(await s.visible('#overlay-running'), false);
        // the client still runs after a retry: the program asks again and the page shows it again
        if (expected === 'AbortedCancel') {
          await s.value('DetectedInstallRunning');
          assert.equal(await s.visible('#overlay-running'), true);
          await clickSends(s, '#runningKill', ['KillProcesses']);
        }
        assert.equal(await s.screen(), 'progress');
      });
    }
  });

  it('the error page shows the code, the program\'s message in the user\'s words, and an unknown message as text', async () => {
    await withRoute('install', async (s) => {
      await s.page.click('#installButton');
      await s.value('NavigateInstallProgress');
      await s.value('DetectedInstallRunning');
      await s.value('NavigateInstallErrorPage', '0x0008be5c', 'Downloading installation package file has failed');
      assert.equal(await s.screen(), 'error');
      assert.equal(await s.visible('#overlay-running'), false, 'no prompt left over the error');
      assert.equal(await s.text('#errorCode'), '0x0008be5c');
      assert.equal(await s.text('#errorMessage'), 'The installation package could not be downloaded. Check your Internet connection and try again.');
      await assertFits(s, 'install-error');
      // a message the page does not know is named by its code, or else shown as it came
      await s.value('NavigateInstallErrorPage', '0x0008be5d', 'Unable to initiate DownloadAsync Thread. Error code from system = 8');
      assert.match(await s.text('#errorMessage'), /could not start the download/);
      await s.value('NavigateInstallErrorPage', '0x0008be4b', 'Something new went wrong');
      assert.equal(await s.text('#errorMessage'), 'Something new went wrong');

      // code 0 reaches the page as an empty text; markup in a message is shown, not run
      await s.value('NavigateInstallErrorPage', '', '<img src=x onerror="window.__hit=1"> & more');
      assert.equal(await s.visible('#errorCodeLine'), false);
      assert.equal(await s.text('#errorMessage'), '<img src=x onerror="window.__hit=1"> & more');
      assert.equal(await s.page.evaluate(() => window.__hit), undefined);

      await clickSends(s, '#errorSupport', ['NavSupport']);
      const sent = await s.actionsAfter(async () => {
        await s.page.click('#errorClose');
        await s.page.click('#errorClose');
      });
      assert.deepEqual(sent, ['Quit']);
    });
  });

  it('the finish page sends FinishInstallation once and LaunchApplication follows the check box', async () => {
    await withRoute('install', async (s) => {
      await s.page.click('#installButton');
      await s.value('NavigateInstallProgress');
      await s.value('InstallProgressText', 'P2FINALIZE');
      await s.value('InstallProgressPercent', '100');
      await s.value('NavigateInstallFinish');
      assert.equal(await s.screen(), 'finish');
      assert.match(await s.text('#launchLabel'), /Lumen Poker/);
      await assertFits(s, 'install-finish');
      // the program starts the client when the number it reads is not 0
      assert.notEqual(parseInt(await s.value('LaunchApplication'), 10) || 0, 0);
      await s.page.click('#launchCheck');
      assert.equal(parseInt(await s.value('LaunchApplication'), 10) || 0, 0);
      await s.page.click('label:has(#launchCheck)');
      assert.notEqual(parseInt(await s.value('LaunchApplication'), 10) || 0, 0);

      await clickSends(s, '#finishAgreement', ['NavAgreement']);
      await clickSends(s, '#finishSupport', ['NavSupport']);
      const sent = await s.actionsAfter(async () => {
        await s.page.click('#finishButton');
        await s.page.click('#finishButton', { force: true });
      });
      assert.deepEqual(sent, ['FinishInstallation']);
    });
  });

  it('the agreement link on the first page asks the program to open it', async () => {
    await withRoute('install', async (s) => {
      await clickSends(s, '#optionsAgreement', ['NavAgreement']);
      assert.equal(await s.screen(), 'install-options');
    });
  });
});

describe('uninstall route', () => {
  it('GetUserReason returns the chosen reason and the user\'s words', async () => {
    const cases = [
      { pick: null, words: '', reason: '' },
      { pick: 'I found a different program', words: '', reason: 'I found a different program' },
      { pick: 'The program does not work well', words: '  it  crashes\non start ', reason: 'The program does not work well: it crashes on start' },
      { pick: 'Other', words: 'moving abroad', reason: 'moving abroad' },
      { pick: 'Other', words: '', reason: 'Other' },
      { pick: null, words: 'just because', reason: 'just because' },
    ];
    for (const c of cases) {
      await withRoute('uninstall', async (s) => {
        if (c.pick) await s.page.check(`input[name=reason][value="${c.pick}"]`);
        if (c.words) await s.page.fill('#reasonText', c.words);
        assert.equal(await s.value('GetUserReason'), c.reason);
      });
    }
  });

  it('Keep it quits without uninstalling', async () => {
    await withRoute('uninstall', async (s) => {
      const sent = await s.actionsAfter(async () => {
        await s.page.click('#keepButton');
        await s.page.click('#keepButton');
      });
      assert.deepEqual(sent, ['Quit']);
    });
  });

  it('Uninstall is sent once; a running client lets the user confirm again', async () => {
    await withRoute('uninstall', async (s) => {
      const sent = await s.actionsAfter(async () => {
        await s.page.click('#uninstallButton');
        await s.page.click('#uninstallButton', { force: true });
      });
      assert.deepEqual(sent, ['goToUnInstall']);
      await s.value('DetectedUnInstallRunning');
      assert.equal(await s.visible('#reasonNotice'), true);
      assert.match(await s.text('#reasonNotice'), /Lumen Poker/);
      assert.equal(await s.screen(), 'uninstall-reason');
      await assertFits(s, 'uninstall-client-running');
      await clickSends(s, '#uninstallButton', ['goToUnInstall']);
      assert.equal(await s.visible('#reasonNotice'), false);
      await clickSends(s, '#reasonSupport', ['NavSupport']);
    });
  });

  it('progress, then the finish page whose Close quits', async () => {
    await withRoute('uninstall', async (s) => {
      await s.page.click('#uninstallButton');
      await s.value('NavigateUnInstallProgress');
      await s.value('UnInstallProgressText', 'P5UNINSTALL');
      await s.value('UnInstallProgressPercent', '0');
      assert.equal(await s.screen(), 'progress');
      assert.equal(await s.visible('#progressCancel'), false, 'the removal cannot be cancelled');
      assert.match(await s.text('#progressTitle'), /Uninstalling Lumen Poker/);
      for (const p of ['12', '99']) {
        await s.value('UnInstallProgressPercent', p);
        assert.equal(await s.text('#progressValue'), `${p}%`);
      }
      await assertFits(s, 'uninstall-progress');
      await s.value('UnInstallProgressPercent', '100');
      await s.value('NavigateUnInstallFinish');
      assert.equal(await s.screen(), 'finish');
      assert.equal(await s.visible('#launchField'), false, 'nothing to start after removal');
      assert.equal(await s.visible('#finishAgreement'), false);
      await assertFits(s, 'uninstall-finish');
      await clickSends(s, '#finishSupport', ['NavSupport']);
      const sent = await s.actionsAfter(async () => {
        await s.page.click('#finishButton');
        await s.page.click('#finishButton');
      });
      assert.deepEqual(sent, ['Quit']);
    });
  });

  it('the error page shows code and message; Close quits', async () => {
    await withRoute('uninstall', async (s) => {
      await s.value('NavigateUnInstallErrorPage', '0x0008be4b', 'Unable to extract resources');
      assert.equal(await s.screen(), 'error');
      assert.equal(await s.text('#errorCode'), '0x0008be4b');
      assert.equal(await s.text('#errorMessage'), 'Setup could not unpack the program files.');
      await assertFits(s, 'uninstall-error');
      await clickSends(s, '#errorSupport', ['NavSupport']);
      await clickSends(s, '#errorClose', ['Quit']);
    });
  });
});

describe('update route', () => {
  it('shows the progress the program pushes', async () => {
    await withRoute('update', async (s) => {
      await s.value('UpdateProgressPercent', '0');
      await s.value('UpdateProgressText', 'P2INSTALL');
      const installing = await s.text('#progressStage');
      await s.value('UpdateProgressPercent', '63');
      assert.equal(await s.text('#progressValue'), '63%');
      assert.equal(await s.page.$eval('#progressFill', (e) => e.style.width), '63%');
      assert.ok(installing.length > 5 && !installing.includes('P2'));
      assert.equal(await s.visible('#progressCancel'), false, 'an update cannot be cancelled from the page');
      await assertFits(s, 'update-installing');
    });
  });

  it('the error page fits the small window; Close quits and Support asks for help', async () => {
    await withRoute('update', async (s) => {
      await s.value('NavigateUpdateErrorPage', '0x0008be6b',
        'Failed to Extract media after installation, you do not have enough disk space!');
      assert.equal(await s.screen(), 'error');
      assert.equal(await s.text('#errorCode'), '0x0008be6b');
      assert.match(await s.text('#errorMessage'), /not enough free disk space/);
      await assertFits(s, 'update-error');
      await clickSends(s, '#errorSupport', ['NavSupport']);
      await clickSends(s, '#errorClose', ['Quit']);
    });
  });
});

describe('keyboard and screen readers', () => {
  const focused = (s) => s.page.evaluate(() => document.activeElement && (document.activeElement.id || document.activeElement.tagName));
  // The focus ring of the focused control: an outline of at least 2 px that is not hidden.
  const ring = (s) => s.page.evaluate(() => {
    const st = getComputedStyle(document.activeElement);
    return st.outlineStyle !== 'none' && parseFloat(st.outlineWidth) >= 2;
  });

  it('Tab reaches every control of the first screen in reading order, each with a visible focus, and Enter installs', async () => {
    await withRoute('install', async (s) => {
      const order = [];
      for (let k = 0; k < 10; k += 1) {
        await s.page.keyboard.press('Tab');
        order.push(await focused(s));
        assert.equal(await ring(s), true, `no visible focus on ${order[order.length - 1]}`);
      }
      assert.deepEqual(order, ['language', 'installPath', 'browseButton', 'cbDesktop', 'cbStart', 'cbQuick', 'cbCreate',
        'optionsAgreement', 'optionsCancel', 'installButton']);
      await s.page.keyboard.press('Shift+Tab');
      await s.page.keyboard.press('Shift+Tab');
      assert.equal(await focused(s), 'optionsAgreement');
      assert.deepEqual(await s.actionsAfter(() => s.page.keyboard.press('Enter')), ['NavAgreement']);
      await s.page.focus('#cbCreate');
      await s.page.keyboard.press('Space');
      assert.equal(JSON.parse(await s.value('GetUserParams')).cbCreate.isChecked, true);

      // a refused folder is announced and the field takes the focus, marked invalid
      await s.page.fill('#installPath', 'Games');
      await s.page.focus('#installButton');
      assert.deepEqual(await s.actionsAfter(() => s.page.keyboard.press('Enter')), []);
      assert.equal(await focused(s), 'installPath');
      assert.deepEqual(await s.page.$eval('#installPath', (e) => [e.getAttribute('aria-invalid'), e.getAttribute('aria-describedby')]), ['true', 'pathError']);
      assert.equal(await s.page.$eval('#pathError', (e) => e.getAttribute('role')), 'alert');
      await s.page.fill('#installPath', 'C:\\Games');
      await s.page.focus('#installButton');
      assert.deepEqual(await s.actionsAfter(() => s.page.keyboard.press('Enter')), ['goToInstall']);
      // the next screen takes the focus to its heading
      await s.value('NavigateInstallProgress');
      assert.equal(await focused(s), 'progressTitle');
    });
  });

  it('a question takes the focus, keeps Tab inside, gives the focus back; Escape keeps installing', async () => {
    await withRoute('install', async (s) => {
      await s.page.focus('#optionsCancel');
      await s.page.keyboard.press('Enter');
      assert.equal(await focused(s), 'cancelContinue');
      const cycle = [];
      for (const key of ['Tab', 'Tab', 'Shift+Tab', 'Shift+Tab']) {
        await s.page.keyboard.press(key);
        cycle.push(await focused(s));
      }
      assert.deepEqual(cycle, ['cancelQuit', 'cancelContinue', 'cancelQuit', 'cancelContinue']);
      assert.deepEqual(await s.page.$eval('#overlay-cancel .dialog', (d) => [d.getAttribute('role'), d.getAttribute('aria-modal'),
        document.getElementById(d.getAttribute('aria-labelledby')).textContent]), ['dialog', 'true', 'Cancel the installation?']);
      assert.deepEqual(await s.actionsAfter(() => s.page.keyboard.press('Escape')), ['AbortedCancel']);
      assert.equal(await s.visible('#overlay-cancel'), false);
      assert.equal(await focused(s), 'optionsCancel');

      await s.page.click('#installButton');
      await s.value('NavigateInstallProgress');
      await s.value('DetectedInstallRunning');
      assert.equal(await focused(s), 'runningKill');
      await s.page.keyboard.press('Tab');
      assert.equal(await focused(s), 'runningQuit');
      // Escape does not answer this one: each answer does something
      assert.deepEqual(await s.actionsAfter(() => s.page.keyboard.press('Escape')), []);
      await s.page.keyboard.press('Tab');
      assert.deepEqual(await s.actionsAfter(() => s.page.keyboard.press('Enter')), ['AbortedCancel']);
      assert.equal(await focused(s), 'progressTitle', 'the focus goes back to the screen');
    });
  });

  it('the progress is a progressbar with its value; a live region says the stage and each tenth of the way', async () => {
    await withRoute('install', async (s) => {
      await s.page.click('#installButton');
      await s.value('NavigateInstallProgress');
      const bar = () => s.page.$eval('#progressBar', (b) => [b.getAttribute('role'), b.getAttribute('aria-valuenow'), b.getAttribute('aria-valuetext'),
        document.getElementById(b.getAttribute('aria-labelledby')).textContent]);
      const said = () => s.page.$eval('#progressAnnounce', (e) => [e.getAttribute('role'), e.textContent]);
      assert.deepEqual(await said(), ['status', 'Getting ready… 0%']);
      const steps = [
        ['InstallProgressText', 'P2DOWNLOAD', 'Downloading the installation package… 0%'],
        ['InstallProgressPercent', '42', 'Downloading the installation package… 42%'],
        ['InstallProgressPercent', '49', 'Downloading the installation package… 42%'],
        ['InstallProgressPercent', '50', 'Downloading the installation package… 50%'],
        ['InstallProgressText', 'P2UNPACK', 'Unpacking the program files… 50%'],
        ['InstallProgressPercent', '100', 'Unpacking the program files… 100%'],
      ];
      for (const [fn, arg, expected] of steps) {
        await s.value(fn, arg);
        assert.equal((await said())[1], expected, `${fn} ${arg}`);
      }
      assert.deepEqual(await bar(), ['progressbar', '100', '100%', 'Installing Lumen Poker']);
      assert.equal(await s.page.$eval('li[aria-current="step"]', (l) => l.id), 'step-unpack');
      await s.value('NavigateInstallErrorPage', '0x0008be4b', 'Unable to extract resources');
      assert.equal(await s.page.$eval('#errorMessage', (e) => e.getAttribute('role')), 'alert');
      assert.equal(await focused(s), 'errorTitle');
    });
  });
});
