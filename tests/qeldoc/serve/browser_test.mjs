// The web view of `qeldoc serve` in headless chromium, walked through as a user walks it:
// an environment is set up, the folders page opened, a folder with its thumbnails, a fax
// document whose page image must have the pixels hoecnv decodes from the stored page, copied
// after confirming; a file is uploaded and listed, then deleted after confirming. Requests without the token, from a
// foreign origin and over the upload limit must be refused. Writes a screenshot to OUT_DIR.
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const puppeteer = createRequire(path.join(process.env.NODE_DIR, 'package.json'))('puppeteer-core');
const { QELDOC, HOECNV, CHROMIUM, OUT_DIR } = process.env;
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qeldoc-browser-'));
const home = path.join(root, 'env');
const work = path.join(root, 'work');
fs.mkdirSync(work);
const cleanups = [];

function qeldoc(...args) {
  const withHome = args[0] === 'setup' ? args : ['--home', home, ...args];
  return execFileSync(QELDOC, withHome, { cwd: work, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}
const qeldocJson = (...args) => JSON.parse(qeldoc('--json', ...args));

// A fax page: a letter typeset by netpbm's pbmtext, enlarged and placed on a 1728-pixel-wide
// page, made into a group 4 TIFF by hoecnv.
function makeFax(file, number) {
  const letter = ['ACME Supplies Ltd.', '', `Invoice ${number}          3 January 2027`, '',
    '  12 reams of paper          48.00', '   3 toner cartridges      129.00', '',
    '  Total                     177.00', '', 'Please pay by Friday.'].join('\n');
  const pbm = path.join(work, `${file}.pbm`);
  execFileSync('/bin/sh', ['-c', 'pbmtext | pamenlarge 3 | pnmpad -white -left 120 -top 150 | ' +
    `pnmpad -white -width 1728 -height 1100 > '${pbm}'`], { input: letter, stdio: ['pipe', 'ignore', 'ignore'] });
  const tif = path.join(work, file);
  execFileSync(HOECNV, ['-q', pbm, tif]);
  return tif;
}

// hoecnv's decoding of a TIFF: width, height and the PBM rows (1 = black).
function decodeWithHoecnv(tif) {
  const pbm = path.join(work, 'decoded.pbm');
  execFileSync(HOECNV, ['-q', tif, pbm]);
  const bytes = fs.readFileSync(pbm);
  const m = /^P4\s+(\d+)\s+(\d+)\s/.exec(bytes.toString('latin1', 0, 40));
  return { width: Number(m[1]), height: Number(m[2]), rows: bytes.subarray(m[0].length) };
}

function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(QELDOC, ['--home', home, 'serve', '--listen', '127.0.0.1:0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    cleanups.push(() => child.kill('SIGTERM'));
    let out = '', err = '';
    child.stderr.on('data', (d) => { err += d; });
    child.stdout.on('data', (d) => {
      out += d;
      const m = /(http:\/\/127\.0\.0\.1:(\d+)\/)\?token=([0-9a-f]+)\n/.exec(out);
      if (m) resolve({ child, base: m[1], port: Number(m[2]), token: m[3], url: m[0].trim() });
    });
    child.on('exit', (code) => reject(new Error(`qeldoc serve ended (${code}): ${err}`)));
  });
}

const step = (text) => console.log(`- ${text}`);

// Waits until the view has shown the route (app.js marks it on <body>).
async function waitForView(page, hash) {
  await page.waitForFunction((h) => document.body.dataset.ready === h, { timeout: 30000 }, hash);
}

async function main() {
  step('setup: an environment, a folder of three fax documents and a text');
  qeldoc('setup', home, '--user', 'Browser Test/O=Qel');
  qeldoc('config', 'set', 'QELDSERVE', 'MaxUploadBytes', '200000');
  assert.equal(qeldocJson('folder', 'create', '--title', 'Faxes', '--owner', 'Ann').folderId, 1);
  assert.equal(qeldocJson('folder', 'create', '--title', 'Copies').folderId, 2);
  const faxes = [4711, 4712, 4713].map((n) => makeFax(`fax${n}.tif`, n));
  const note = path.join(work, 'note.txt');
  fs.writeFileSync(note, 'Please pay by Friday.\n');
  for (const [i, fax] of faxes.entries())
    qeldoc('doc', 'store', '1', fax, note, '--owner', 'Ann', '--comment', `Invoice ${4711 + i}`);
  const server = await startServer();

  const userDataDir = path.join(root, 'profile');
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${userDataDir}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args, userDataDir,
    defaultViewport: { width: 1280, height: 900 } });
  cleanups.unshift(() => browser.close());
  const page = await browser.newPage();
  page.setDefaultTimeout(30000);

  step('the start address sets the cookie and opens the folders page');
  await page.goto(server.url);
  assert.equal(new URL(page.url()).search, '', 'the token leaves the address bar');
  await waitForView(page, '/');
  const folders = await page.$$eval('#folders tr[data-folder]', (rows) => rows.map((r) => r.textContent));
  assert.ok(folders.some((t) => t.includes('Faxes')), `folders page: ${folders}`);

  step('a folder shows a thumbnail of each document');
  await Promise.all([page.click('#folders tr[data-folder="1"] a'), waitForView(page, '/folders/1')]);
  await page.waitForFunction(() => {
    const imgs = [...document.querySelectorAll('#documents .card img')];
    return imgs.length === 3 && imgs.every((i) => i.complete && i.naturalWidth > 0);
  });
  const thumbs = await page.$$eval('#documents .card img', (imgs) => imgs.map((i) => [i.naturalWidth, i.naturalHeight]));
  for (const [w, h] of thumbs) assert.ok(w === 160 && h > 0 && h <= 220, `thumbnail ${w}x${h}`);
  fs.mkdirSync(OUT_DIR, { recursive: true });
  await page.screenshot({ path: path.join(OUT_DIR, 'qeldoc-serve-folder.png') });

  step('a fax document shows its page with the pixels hoecnv decodes from the stored page');
  await Promise.all([page.click('#documents .card[data-note="1"] .meta a'), waitForView(page, '/folders/1/documents/1')]);
  await page.waitForFunction(() => { const i = document.querySelector('.page-image'); return i && i.complete && i.naturalWidth > 0; });
  const shown = await page.$eval('.page-image', (img) => {
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    // Packed as PBM rows: 1 = black.
    const stride = Math.ceil(c.width / 8), bits = new Uint8Array(stride * c.height);
    let grey = 0;
    for (let y = 0; y < c.height; y++)
      for (let x = 0; x < c.width; x++) {
        const v = px[(y * c.width + x) * 4];
        if (v !== 0 && v !== 255) grey++;
        if (v < 128) bits[y * stride + (x >> 3)] |= 0x80 >> (x & 7);
      }
    let s = '';
    for (const b of bits) s += String.fromCharCode(b);
    return { width: c.width, height: c.height, grey, rows: btoa(s) };
  });
  qeldoc('doc', 'get', '1', '1', '--out', path.join(work, 'stored'));
  const stored = decodeWithHoecnv(path.join(work, 'stored', 'QELD001.TIF'));
  assert.equal(shown.width, stored.width);
  assert.equal(shown.height, stored.height);
  assert.equal(shown.grey, 0, 'a bilevel page shows only black and white');
  assert.ok(Buffer.from(shown.rows, 'base64').equals(stored.rows), 'page pixels differ from hoecnv\'s decoding');
  const text = await page.$eval('.block[data-format="TXT"] pre', (p) => p.textContent);
  assert.equal(text, 'Please pay by Friday.\n');
  const zoom = () => page.$eval('.page-image', (img) => img.getBoundingClientRect().width / img.naturalWidth);
  await page.click('.zoom-reset');
  assert.ok(Math.abs((await zoom()) - 1) < 0.01, `100%: ${await zoom()}`);
  await page.click('.zoom-in');
  assert.ok(Math.abs((await zoom()) - 1.5) < 0.01, `zoomed in: ${await zoom()}`);
  await page.click('.zoom-fit');
  const fit = await page.$eval('.page-image', (img) => [img.getBoundingClientRect().width, img.parentElement.clientWidth]);
  assert.ok(Math.abs(fit[0] - fit[1]) <= 1, `fit to width: ${fit}`);
  await page.screenshot({ path: path.join(OUT_DIR, 'qeldoc-serve-document.png') });

  step('copying asks first, then copies into the folder named');
  let answer = true;
  const dialogs = [];
  page.on('dialog', async (d) => { dialogs.push(d.message()); await (answer ? d.accept() : d.dismiss()); });
  await page.type('#actions input[name="target"]', '2');
  await Promise.all([
    page.waitForResponse((r) => r.request().method() === 'POST' && r.url().endsWith('/api/folders/1/documents/1')),
    page.click('#copy')]);
  assert.match(dialogs[0], /copy document 1 to folder 2/);
  const copies = qeldocJson('doc', 'list', '2');
  assert.equal(copies.length, 1);
  assert.equal(copies[0].comment, 'Invoice 4711');

  step('an uploaded file is stored and listed');
  await Promise.all([page.goto(`${server.base}#/folders/1`), waitForView(page, '/folders/1')]);
  const upload = makeFax('upload.tif', 4799);
  const input = await page.$('#upload-file');
  await input.uploadFile(upload);
  await page.waitForFunction(() => document.querySelectorAll('#documents .card').length === 4);
  assert.match(await page.$eval('#upload-status', (e) => e.textContent), /stored document \d+ \(1 file\(s\)\)/);
  const listed = qeldocJson('doc', 'list', '1');
  assert.equal(listed.length, 4);
  const uploaded = listed[3].noteId;
  assert.ok(await page.$(`#documents .card[data-note="${uploaded}"]`), 'the upload is listed');

  step('deleting asks first; dismissed it deletes nothing, confirmed it deletes');
  await Promise.all([page.click(`#documents .card[data-note="${uploaded}"] .meta a`), waitForView(page, `/folders/1/documents/${uploaded}`)]);
  answer = false;
  dialogs.length = 0;
  await page.click('#delete');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(dialogs.length, 1);
  assert.equal(qeldocJson('doc', 'list', '1').length, 4, 'a dismissed delete deletes nothing');
  answer = true;
  await Promise.all([page.click('#delete'), waitForView(page, '/folders/1')]);
  assert.match(dialogs[1], new RegExp(`Delete document ${uploaded}`));
  await page.waitForFunction(() => document.querySelectorAll('#documents .card').length === 3);
  assert.equal(qeldocJson('doc', 'list', '1').length, 3);

  step('a refusal shows the library\'s code, name and hint');
  await Promise.all([page.goto(`${server.base}#/folders/9`), waitForView(page, '/folders/9')]);
  const error = await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
  assert.match(error, /322 DF_FOLDER_NOT_FOUND/);
  assert.match(error, /no folder has that ID/);

  step('an oversized upload is refused, in the page and by the server');
  const big = path.join(work, 'big.txt');
  fs.writeFileSync(big, 'x'.repeat(300000));
  await Promise.all([page.goto(`${server.base}#/folders/1`), waitForView(page, '/folders/1')]);
  await (await page.$('#upload-file')).uploadFile(big);
  await page.waitForFunction(() => !document.getElementById('error').hidden);
  assert.match(await page.$eval('#error', (e) => e.textContent), /at most 200000/);
  const direct = await page.evaluate(async () => {
    const form = new FormData();
    form.append('file', new Blob(['x'.repeat(300000)]), 'big.txt');
    const r = await fetch('/api/folders/1/documents', { method: 'POST', body: form });
    return { status: r.status, body: await r.json() };
  });
  assert.equal(direct.status, 413);
  assert.match(direct.body.error, /MaxUploadBytes/);
  assert.equal(qeldocJson('doc', 'list', '1').length, 3);

  step('a browser without the token is refused');
  const stranger = await browser.createBrowserContext();
  const strangerPage = await stranger.newPage();
  const refused = await strangerPage.goto(server.base);
  assert.equal(refused.status(), 401);
  await stranger.close();

  step('a page of another origin cannot drive the server, even knowing the token');
  const evil = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>elsewhere</title>');
  });
  await new Promise((r) => evil.listen(0, '127.0.0.1', r));
  cleanups.unshift(() => evil.close());
  const evilPage = await browser.newPage();
  await evilPage.goto(`http://localhost:${evil.address().port}/`);
  const attempts = await evilPage.evaluate(async (base, token) => {
    const results = [];
    const form = new FormData();
    form.append('file', new Blob(['planted']), 'planted.txt');
    // A simple POST carries the browser's Origin; no cookie goes along (SameSite=Strict).
    try {
      const r = await fetch(`${base}api/folders/1/documents`, { method: 'POST', body: form, mode: 'no-cors', credentials: 'include' });
      results.push(`no-cors ${r.type}`);
    } catch (e) { results.push(`no-cors failed`); }
    // With the token as a header the browser asks first (preflight), and is refused.
    try {
      const r = await fetch(`${base}api/folders/1`, { method: 'DELETE', headers: { Authorization: `Bearer ${token}` } });
      results.push(`cors ${r.status}`);
    } catch (e) { results.push('cors failed'); }
    return results;
  }, server.base, server.token);
  assert.deepEqual(attempts, ['no-cors opaque', 'cors failed']);
  assert.equal(qeldocJson('doc', 'list', '1').length, 3, 'nothing was stored from elsewhere');
  assert.equal(qeldocJson('folder', 'list').length, 3, 'nothing was deleted from elsewhere');
  const foreign = await fetch(`${server.base}api/folders`, { headers: { Authorization: `Bearer ${server.token}`, Origin: `http://localhost:${evil.address().port}` } });
  assert.equal(foreign.status, 403);
  await evilPage.close();
  console.log('browser test passed');
}

try {
  await main();
} finally {
  for (const c of cleanups) await Promise.resolve().then(c).catch(() => {});
  fs.rmSync(root, { recursive: true, force: true });
}
