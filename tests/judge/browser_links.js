#!/usr/bin/env node
// Reads page URLs, one a line, from --urls FILE (or standard input) and prints one JSON line for each with what a
// headless browser with scripts off finds in the page's DOM:
//   {url, finalUrl, baseURI, charset, links: [{tag, href, raw, rel, text, protocol, hostname}], mentionText}
// or {url, error}. --browser PATH (default: the chromium-headless-shell package's program), --map-host NAME
// (resolves to 127.0.0.1; every other name to nothing, so a page's outside resources fail at once), --parallel N.
'use strict';
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const pageLimitMs = 120000;  // a guard against a hung browser only

function options(argv) {
  const o = { browser: '', hosts: [], parallel: 2, urls: 0 };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--browser') o.browser = argv[++i];
    else if (argv[i] === '--map-host') o.hosts.push(argv[++i]);
    else if (argv[i] === '--urls') o.urls = argv[++i];
    else if (argv[i] === '--parallel') o.parallel = Math.max(1, Number(argv[++i]) || 1);
    else fail(`unknown argument ${argv[i]}`);
  }
  return o;
}

function fail(message) {
  process.stderr.write(`browser_links: ${message}\n`);
  process.exit(2);
}

// The package's own program, not the /usr/bin wrapper script: the wrapper does not exec, and ending it would
// leave the browser running.
function packagedBrowser() {
  let files;
  try {
    const quiet = { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] };
    files = execFileSync('dpkg', ['-L', 'chromium-headless-shell'], quiet);
  } catch {
    fail('the browser is missing: install the package chromium-headless-shell (scripts/setup does)');
  }
  const programs = files.split('\n').filter(f => path.basename(f) === 'chromium-headless-shell' && isProgram(f));
  const binary = programs.find(f => !fs.readFileSync(f).subarray(0, 2).equals(Buffer.from('#!')));
  if (!binary && !programs.length) fail('the package chromium-headless-shell holds no program');
  return binary || programs[0];
}

function isProgram(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

// DevTools over the pipe: JSON messages ended by a zero byte, requests answered by id, events by session.
class DevTools {
  constructor(input, output) {
    this.out = output;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Map();
    let buffered = Buffer.alloc(0);
    input.on('data', chunk => {
      buffered = Buffer.concat([buffered, chunk]);
      for (let end; (end = buffered.indexOf(0)) >= 0; buffered = buffered.subarray(end + 1))
        this.dispatch(JSON.parse(buffered.subarray(0, end).toString('utf8')));
    });
  }
  dispatch(message) {
    if (message.id !== undefined) {
      const waiter = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (!waiter) return;
      if (message.error) waiter.reject(new Error(`${message.error.message} ${message.error.data || ''}`.trim()));
      else waiter.resolve(message.result);
    } else {
      const listener = this.listeners.get(`${message.sessionId || ''} ${message.method}`);
      if (listener) listener.resolve(message.params);
    }
  }
  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    this.out.write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }
  once(sessionId, method) {
    const key = `${sessionId} ${method}`;
    const event = new Promise((resolve, reject) => this.listeners.set(key, {
      resolve: params => { this.listeners.delete(key); resolve(params); },
      reject,
    }));
    event.catch(() => {});  // a page that failed to navigate leaves its wait behind
    return event;
  }
  failAll(error) {
    for (const waiter of [...this.pending.values(), ...this.listeners.values()]) waiter.reject(error);
    this.pending.clear();
    this.listeners.clear();
  }
}

// Runs in the page (scripts off; Runtime.evaluate still works). querySelectorAll does not enter <template>
// contents; mentionText does, as a search of the page's bytes would find them.
const readPage = `(() => {
  const textOf = el => {
    let s = '';
    const walk = n => {
      for (const c of n.childNodes) {
        if (c.nodeType === Node.TEXT_NODE || c.nodeType === Node.CDATA_SECTION_NODE) s += c.data;
        else if (c.nodeType === Node.ELEMENT_NODE && c.localName !== 'script' && c.localName !== 'style') walk(c);
      }
    };
    walk(el);
    return s.replace(/[\\t\\n\\f\\r \\u00a0\\u3000]+/g, ' ').trim();
  };
  const resolved = el => {
    if (el instanceof HTMLAnchorElement || el instanceof HTMLAreaElement)
      return el.protocol === ':' ? null : {href: el.href, protocol: el.protocol, hostname: el.hostname};
    try {
      const u = new URL(el.getAttribute('href'), document.baseURI);
      return {href: u.href, protocol: u.protocol, hostname: u.hostname};
    } catch { return null; }
  };
  const links = [];
  for (const el of document.querySelectorAll('a[href], area[href]')) {
    const r = resolved(el);
    const rel = el.relList ? [...el.relList]
                           : (el.getAttribute('rel') || '').split(/[\\t\\n\\f\\r ]+/).filter(t => t);
    links.push({tag: el.localName, href: r ? r.href : null, raw: el.getAttribute('href'), rel,
                text: textOf(el), protocol: r ? r.protocol : '', hostname: r ? r.hostname : ''});
  }
  const pieces = [];
  const collect = n => {
    for (let c = n.firstChild; c; c = c.nextSibling) {
      if ([Node.TEXT_NODE, Node.COMMENT_NODE, Node.CDATA_SECTION_NODE].includes(c.nodeType)) pieces.push(c.data);
      if (c.nodeType !== Node.ELEMENT_NODE) continue;
      for (const a of c.attributes) pieces.push(a.value);
      collect(c.localName === 'template' && c.content ? c.content : c);
    }
  };
  collect(document);
  return {finalUrl: document.URL, baseURI: document.baseURI, charset: document.characterSet, links,
          mentionText: pieces.join('\\n')};
})()`;

async function readOne(devtools, url) {
  const { targetId } = await devtools.send('Target.createTarget', { url: 'about:blank' });
  try {
    const { sessionId } = await devtools.send('Target.attachToTarget', { targetId, flatten: true });
    await devtools.send('Page.enable', {}, sessionId);
    await devtools.send('Emulation.setScriptExecutionDisabled', { value: true }, sessionId);
    const loaded = devtools.once(sessionId, 'Page.loadEventFired');
    const navigation = await devtools.send('Page.navigate', { url }, sessionId);
    if (navigation.errorText) return { url, error: navigation.errorText };
    await loaded;
    const { result, exceptionDetails } =
      await devtools.send('Runtime.evaluate', { expression: readPage, returnByValue: true }, sessionId);
    if (exceptionDetails) return { url, error: `evaluate: ${exceptionDetails.text}` };
    return { url, ...result.value };
  } finally {
    await devtools.send('Target.closeTarget', { targetId }).catch(() => {});
  }
}

function withLimit(promise, url) {
  let timer;
  const limit = new Promise(resolve => {
    timer = setTimeout(() => resolve({ url, error: 'no load event within the limit' }), pageLimitMs);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

async function main() {
  const o = options(process.argv.slice(2));
  const browser = o.browser || packagedBrowser();
  const urls = fs.readFileSync(o.urls, 'utf8').split('\n').map(s => s.trim()).filter(s => s);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'browser-links-'));
  const rules = o.hosts.map(h => `MAP ${h} 127.0.0.1`).concat(['EXCLUDE 127.0.0.1', 'MAP * ~NOTFOUND']).join(', ');
  const child = spawn(browser, [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--no-first-run', '--remote-debugging-pipe', `--user-data-dir=${profile}`, `--host-resolver-rules=${rules}`,
    'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', d => { stderr = (stderr + d).slice(-4000); });
  const devtools = new DevTools(child.stdio[4], child.stdio[3]);
  const ended = new Promise(resolve => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.on('error', e => fail(`cannot start ${browser}: ${e.message}`));
  ended.then(({ code, signal }) => devtools.failAll(new Error(`browser ended (${signal || code}): ${stderr}`)));

  let next = 0;
  const worker = async () => {
    while (next < urls.length) {
      const url = urls[next++];
      const line = await withLimit(readOne(devtools, url), url).catch(e => ({ url, error: e.message }));
      process.stdout.write(JSON.stringify(line) + '\n');
    }
  };
  try {
    await Promise.all(Array.from({ length: o.parallel }, worker));
    await Promise.race([devtools.send('Browser.close').catch(() => {}), ended]);
    let timer;
    await Promise.race([ended, new Promise(resolve => { timer = setTimeout(resolve, 10000); })]);
    clearTimeout(timer);
  } finally {
    child.kill('SIGKILL');
    await ended;
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch(e => fail(e.stack || String(e)));
