'use strict';
// What the embedded browser control of old Windows can run, checked on the files
// themselves: Chromium would run newer script or styles without complaint.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { it } = require('node:test');
const acorn = require('acorn');
const walk = require('acorn-walk');
const { WEB } = require('./lib/harness');

const files = (ext) => [WEB, path.join(WEB, 'lang')].flatMap((dir) => fs.readdirSync(dir).filter((f) => f.endsWith(ext)).map((f) => path.join(dir, f)));

// Globals that do not exist there, or not in every version the control emulates.
const MISSING = new Set(['fetch', 'Promise', 'Symbol', 'Map', 'Set', 'WeakMap', 'Proxy', 'Reflect',
  'URL', 'URLSearchParams', 'requestAnimationFrame', 'localStorage', 'sessionStorage']);

// The syntax is held to ES3, which ES5 engines read too: the control's older document modes
// stop at a trailing comma in a literal or a reserved word used as a property name.
it('every script is ES5 in ES3 syntax and uses no global the old control lacks', () => {
  const scripts = files('.js');
  assert.ok(scripts.length > 0);
  for (const file of scripts) {
    const source = fs.readFileSync(file, 'utf8');
    let ast;
    try {
      ast = acorn.parse(source, { ecmaVersion: 3, sourceType: 'script', locations: true });
    } catch (e) {
      assert.fail(`${path.basename(file)} is not plain ES3/ES5 syntax: ${e.message}`);
    }
    const used = [];
    walk.full(ast, (node) => {
      if (node.type === 'Identifier' && MISSING.has(node.name)) used.push(`${node.name} at line ${node.loc.start.line}`);
    });
    assert.deepEqual(used, [], path.basename(file));
  }
});

it('the pages load nothing from elsewhere and run no inline or foreign script', () => {
  for (const file of [...files('.html'), ...files('.css')]) {
    const text = fs.readFileSync(file, 'utf8');
    const name = path.basename(file);
    assert.doesNotMatch(text, /(?:src|href)\s*=\s*["']?\s*(?:[a-z]+:)?\/\//i, `${name} refers to another host`);
    assert.doesNotMatch(text, /url\(\s*["']?\s*(?:[a-z]+:)?\/\//i, `${name} refers to another host`);
    assert.doesNotMatch(text, /@import/i, name);
    if (name.endsWith('.html')) {
      for (const m of text.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
        assert.match(m[1], /src="(?:lang\/)?[\w.-]+\.js"/, `${name}: a script that is not a local file`);
        assert.equal(m[2].trim(), '', `${name}: inline script`);
      }
      assert.match(text, /<meta http-equiv="X-UA-Compatible" content="IE=edge">/, `${name} asks for the newest document mode`);
      assert.doesNotMatch(text, /<form\b/i, `${name}: a form would navigate away on Enter`);
    }
  }
});

it('the styles use nothing the old control ignores', () => {
  for (const file of files('.css')) {
    const text = fs.readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
    const name = path.basename(file);
    assert.doesNotMatch(text, /var\(\s*--/, `${name}: custom properties`);
    assert.doesNotMatch(text, /display\s*:\s*(?:grid|inline-grid|flex|inline-flex)\b/, `${name}: grid or flex layout`);
  }
});

// The texts of a language file, read the way the page reads them.
function texts(file) {
  const window = {};
  new Function('window', fs.readFileSync(file, 'utf8'))(window);
  const codes = Object.keys(window.QuenloTexts || {});
  assert.equal(codes.length, 1, `${path.basename(file)} defines ${codes.join()} instead of one language`);
  assert.equal(codes[0], path.basename(file, '.js'), `${path.basename(file)} defines another language`);
  return window.QuenloTexts[codes[0]];
}

const placeholders = (text) => (text.match(/\{[a-z]+\}/g) || []).sort().join();

it('every language file has each text English has, no other, and the same placeholders', () => {
  const dir = path.join(WEB, 'lang');
  const english = texts(path.join(dir, 'en.js'));
  for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.js') && f !== 'en.js')) {
    const own = texts(path.join(dir, file));
    const missing = Object.keys(english).filter((k) => !Object.hasOwn(own, k));
    const extra = Object.keys(own).filter((k) => !Object.hasOwn(english, k));
    assert.deepEqual(missing, [], `${file} lacks these texts`);
    assert.deepEqual(extra, [], `${file} has texts English does not`);
    for (const key of Object.keys(english)) {
      assert.equal(typeof own[key], 'string', `${file}: ${key}`);
      if (key !== 'name.none' && key !== 'options.agreementAfter') assert.notEqual(own[key].trim(), '', `${file}: ${key} is empty`);
      assert.equal(placeholders(own[key]), placeholders(english[key]), `${file}: ${key} has other placeholders`);
    }
  }
});

it('every text key the pages use is in English, and every language file is one the script loads', () => {
  const english = texts(path.join(WEB, 'lang', 'en.js'));
  const html = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8');
  const script = fs.readFileSync(path.join(WEB, 'app.js'), 'utf8');
  const used = [...html.matchAll(/data-text(?:-label|-placeholder)?="([^"]+)"/g)].map((m) => m[1]);
  used.push(...[...script.matchAll(/"((?:[a-z]+)\.[A-Za-z0-9]+)"/g)].map((m) => m[1]).filter((k) => !/\.(?:html|js)$/.test(k)));
  for (const route of ['install', 'uninstall', 'update']) used.push(`task.${route}`, `window.${route}`);
  assert.ok(used.length > 50, 'the keys were not found');
  assert.deepEqual([...new Set(used)].filter((k) => !Object.hasOwn(english, k)), [], 'keys without an English text');

  const listed = /var TRANSLATED = \{([^}]*)\}/.exec(script);
  assert.ok(listed, 'TRANSLATED not found in app.js');
  const codes = [...listed[1].matchAll(/([a-z]+): true/g)].map((m) => m[1]).sort();
  const files = fs.readdirSync(path.join(WEB, 'lang')).filter((f) => f.endsWith('.js') && f !== 'en.js').map((f) => f.slice(0, -3)).sort();
  assert.deepEqual(codes, files);
});
