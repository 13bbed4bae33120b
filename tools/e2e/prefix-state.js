'use strict';
// Reading what a program left in a Wine prefix without running anything in it: the registry
// files Wine keeps as text, and the targets of shell links.

// One escaped text of a registry file ("..." without its quotes) as a string.
function unescape(text) {
  let out = '';
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (c !== '\\') { out += c; continue; }
    const n = text[i + 1];
    i += 1;
    if (n === 'x') {
      const hex = /^[0-9a-fA-F]{1,4}/.exec(text.slice(i + 1))[0];
      out += String.fromCharCode(parseInt(hex, 16));
      i += hex.length;
    } else if (n >= '0' && n <= '7') {
      const oct = /^[0-7]{1,3}/.exec(text.slice(i))[0];
      out += String.fromCharCode(parseInt(oct, 8));
      i += oct.length - 1;
    } else {
      out += { n: '\n', r: '\r', t: '\t', a: '\x07', b: '\b', e: '\x1b', f: '\f', v: '\v' }[n] ?? n;
    }
  }
  return out;
}

// The end of a quoted text that starts at from (just after its opening quote).
function closingQuote(line, from) {
  for (let i = from; i < line.length; i += 1) {
    if (line[i] === '\\') i += 1;
    else if (line[i] === '"') return i;
  }
  return -1;
}

const HEX_TYPES = { '': 'REG_BINARY', 0: 'REG_NONE', 1: 'REG_SZ', 2: 'REG_EXPAND_SZ', 7: 'REG_MULTI_SZ', b: 'REG_QWORD', 4: 'REG_DWORD' };

function hexValue(kind, bytes) {
  const type = HEX_TYPES[kind] || `REG_${kind}`;
  const buf = Buffer.from(bytes);
  if (type === 'REG_EXPAND_SZ' || type === 'REG_SZ') return { type, data: buf.toString('utf16le').replace(/\0+$/, '') };
  if (type === 'REG_MULTI_SZ') return { type, data: buf.toString('utf16le').replace(/\0+$/, '').split('\0') };
  if (type === 'REG_QWORD' && buf.length === 8) return { type, data: Number(buf.readBigUInt64LE(0)) };
  return { type, data: buf.toString('hex') };
}

// A value's text after "name"= as {type, data}.
function parseValue(text) {
  if (text.startsWith('"')) return { type: 'REG_SZ', data: unescape(text.slice(1, closingQuote(text, 1))) };
  if (text.startsWith('str(2):"')) return { type: 'REG_EXPAND_SZ', data: unescape(text.slice(8, closingQuote(text, 8))) };
  if (text.startsWith('str(7):"')) return { type: 'REG_MULTI_SZ', data: unescape(text.slice(8, closingQuote(text, 8))).replace(/\0+$/, '').split('\0') };
  if (text.startsWith('dword:')) return { type: 'REG_DWORD', data: parseInt(text.slice(6), 16) >>> 0 };
  const hex = /^hex(?:\(([0-9a-f]+)\))?:(.*)$/.exec(text);
  if (hex) {
    const bytes = hex[2].split(',').map((b) => b.trim()).filter(Boolean).map((b) => parseInt(b, 16));
    return hexValue(hex[1] ?? '', bytes);
  }
  return { type: 'unknown', data: text };
}

// Every key of a Wine registry file: key path (backslashes, as stored) -> value name -> {type, data}.
// The default value is named "@".
function readRegistry(file) {
  let text;
  try { text = require('node:fs').readFileSync(file, 'utf8'); } catch { return {}; }
  const keys = {};
  let key = null;
  // Long values go on over lines that end in a backslash.
  const lines = text.replace(/\\\r?\n\s*/g, '').split(/\r?\n/);
  for (const line of lines) {
    if (line.startsWith('[')) {
      const end = line.lastIndexOf(']');
      key = unescape(line.slice(1, end));
      keys[key] = keys[key] || {};
      continue;
    }
    if (key === null || line.startsWith(';') || line.startsWith('#')) continue;
    let name;
    let rest;
    if (line.startsWith('@=')) {
      name = '@';
      rest = line.slice(2);
    } else if (line.startsWith('"')) {
      const end = closingQuote(line, 1);
      if (end < 0 || line[end + 1] !== '=') continue;
      name = unescape(line.slice(1, end));
      rest = line.slice(end + 2);
    } else {
      continue;
    }
    keys[key][name] = parseValue(rest);
  }
  return keys;
}

// The target of a shell link (.lnk): the local path of its link information, else of its
// relative path, with the arguments when it has any.
function linkTarget(buf) {
  if (buf.length < 0x4c || buf.readUInt32LE(0) !== 0x4c) return null;
  const flags = buf.readUInt32LE(0x14);
  const unicode = (flags & 0x80) !== 0;
  let at = 0x4c;
  if (flags & 0x01) at += 2 + buf.readUInt16LE(at);
  let target = null;
  if (flags & 0x02) {
    const size = buf.readUInt32LE(at);
    const headerSize = buf.readUInt32LE(at + 4);
    const infoFlags = buf.readUInt32LE(at + 8);
    if (infoFlags & 0x01) {
      if (headerSize >= 0x24) {
        let end = at + buf.readUInt32LE(at + 0x1c);
        const start = end;
        while (end + 1 < buf.length && buf.readUInt16LE(end) !== 0) end += 2;
        target = buf.subarray(start, end).toString('utf16le');
      } else {
        const start = at + buf.readUInt32LE(at + 0x10);
        const end = buf.indexOf(0, start);
        target = buf.subarray(start, end).toString('latin1');
      }
    }
    at += size;
  }
  // The string data: name, relative path, working folder, arguments, icon, each when flagged.
  const strings = {};
  for (const [bit, name] of [[0x04, 'name'], [0x08, 'relative'], [0x10, 'workingDir'], [0x20, 'arguments'], [0x40, 'icon']]) {
    if (!(flags & bit)) continue;
    const count = buf.readUInt16LE(at);
    at += 2;
    const bytes = unicode ? count * 2 : count;
    strings[name] = buf.subarray(at, at + bytes).toString(unicode ? 'utf16le' : 'latin1');
    at += bytes;
  }
  const result = target || strings.relative || null;
  const args = (strings.arguments || '').replace(/\0+$/, '').trim();
  return args ? `${result} ${args}` : result;
}

module.exports = { readRegistry, linkTarget, unescape };
