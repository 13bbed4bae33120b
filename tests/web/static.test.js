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

const files = (ext) => fs.readdirSync(WEB).filter((f) => f.endsWith(ext)).map((f) => path.join(WEB, f));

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
