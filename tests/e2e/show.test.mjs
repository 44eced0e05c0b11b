// The show's web page in Debian's Chromium, headless: served from web/ on localhost, below
// the site's root (/demos/vortalo/), started with a click, watched, ended with Escape. Frames
// are compared pixel for pixel with the native capture of the same frame numbers (through
// hashes of their RGB bytes). The first visit also checks the page's head and that its service
// worker caches the folder; at the end the server goes away and the page must still play, and
// then a new build on the server must replace the cached one.
//
//   node show.test.mjs        (tests/e2e/run.sh builds everything first)
// Environment: WEB_DIR (default ../../web), CAPTURE (the native vortalo-capture, default
// ../../build-web-native/show/vortalo-capture), SHOTS (folder for screenshots),
// CHROMIUM (default /usr/bin/chromium).
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const webDir = process.env.WEB_DIR || path.join(root, 'web');
const capture = process.env.CAPTURE || path.join(root, 'build-web-native/show/vortalo-capture');
const shots = process.env.SHOTS || path.join(root, 'build-wasm/e2e-shots');
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

// ---- Reference frames from the native capture ----------------------------------------

// RGB bytes of an 8-bit RGB, non-interlaced PNG (what the capture writes).
function decodePng(file) {
  const data = fs.readFileSync(file);
  let at = 8;
  let width = 0;
  let height = 0;
  const idat = [];
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 2 || body[12] !== 0) throw new Error(`${file}: not 8-bit RGB`);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 3;
  const rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rgb.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rgb.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let x = 0; x < stride; ++x) {
      const a = x >= 3 ? out[x - 3] : 0;
      const b = up[x];
      const c = x >= 3 ? up[x - 3] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[x] = v & 0xff;
    }
  }
  return { width, height, rgb };
}

// FNV-1a (32 bits) over the RGB bytes: the page's frameHash.
function fnv1a(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; ++i) {
    h ^= bytes[i];
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h;
}

// Runs the capture with `args` and returns the hashes of the frames asked for; the capture
// must end with `exitCode` (4 for a missing data file).
function referenceHashes(args, frames, scratch, exitCode = 0) {
  const pngArgs = [];
  for (const f of frames) pngArgs.push('--png', `${f}:${path.join(scratch, `ref-${f}.png`)}`);
  const numbers = frames.filter((f) => f !== 'last');
  if (numbers.length === frames.length) pngArgs.push('--stop-at', String(Math.max(...numbers) + 1));
  const captureArgs = ['--data', webDir, ...args, ...pngArgs];
  const run = spawnSync(capture, captureArgs, { stdio: 'ignore', timeout: 120000 });
  if (run.status !== exitCode) {
    throw new Error(`${capture} ${captureArgs.join(' ')} ended with ${run.status}, not ${exitCode}`);
  }
  const hashes = {};
  for (const f of frames) hashes[f] = fnv1a(decodePng(path.join(scratch, `ref-${f}.png`)).rgb);
  return hashes;
}

function captureMarks(args, stopAt) {
  const out = execFileSync(capture, [...args, '--summary', '--stop-at', String(stopAt), '--data', webDir]);
  const marks = {};
  for (const m of JSON.parse(out.toString()).marks) if (!(m.name in marks)) marks[m.name] = m.retrace;
  return marks;
}

// ---- A static file server on localhost ------------------------------------------------

// What a static host sends; the .wasm type lets the browser compile while it downloads.
const kTypes = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.png': 'image/png', '.ico': 'image/vnd.microsoft.icon',
};
// The page is served from a folder below the site's root, as on a shared host.
const kSubPath = '/demos/vortalo/';

// Serves `dir` at `prefix` (the folder's own address gives index.html); `server.root` can be
// pointed at another folder, and `server.stop()` ends every open connection too.
function serve(dir, { prefix = '/', port = 0 } = {}) {
  const server = http.createServer((req, res) => {
    const pathname = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const root = path.resolve(server.root);
    const file = pathname.startsWith(prefix) ?
        path.join(root, pathname.slice(prefix.length) || 'index.html') : '';
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  server.root = dir;
  server.stop = () => new Promise((resolve) => {
    server.close(resolve);
    server.closeAllConnections();
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

// ---- The checks -----------------------------------------------------------------------

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) {
    ++passed;
    console.log(`ok   ${name}${detail ? ` (${detail})` : ''}`);
  } else {
    ++failed;
    console.log(`FAIL ${name}${detail ? `: ${detail}` : ''}`);
  }
}

async function openShow(context, base, query, file = 'index.html') {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('response', (r) => { if (r.status() >= 400) errors.push(`${r.status()} ${r.url()}`); });
  await page.goto(`${base}/${file}${query}`);
  await page.waitForFunction(() => window.vortalo && window.vortalo.status().phase === 'ready', null,
                             { timeout: 60000 });
  await page.click('#start');
  return { page, errors };
}

const status = (page) => page.evaluate(() => window.vortalo.status());

async function waitForFrame(page, frame, timeoutMs) {
  await page.waitForFunction((n) => window.vortalo.status().lastFrame >= n, frame,
                             { timeout: timeoutMs, polling: 50 });
}

// Waits until the latest frame lies in [from, from + 300): after a jump, backwards too.
async function waitForFrameNear(page, from, timeoutMs) {
  await page.waitForFunction((n) => {
    const f = window.vortalo.status().lastFrame;
    return f >= n && f < n + 300;
  }, from, { timeout: timeoutMs, polling: 20 });
}

async function compareFrames(page, reference, label) {
  const mismatched = [];
  for (const [frame, want] of Object.entries(reference)) {
    const got = await page.evaluate((n) => window.vortalo.frameHash(n), Number(frame));
    if (got !== want) mismatched.push(`frame ${frame}: page ${got}, native ${want}`);
  }
  check(`${label}: frames ${Object.keys(reference).join(', ')} equal the native capture`,
        mismatched.length === 0, mismatched.join('; '));
}

// The version number set in CMakeLists.txt.
const kVersion = /project\(vortalo VERSION ([0-9.]+)/.exec(
    fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8'))[1];

// Width and height from a PNG's header.
const pngSize = (bytes) => bytes.subarray(0, 8).equals(Buffer.from('89504e470d0a1a0a', 'hex')) ?
    [bytes.readUInt32BE(16), bytes.readUInt32BE(20)] : null;

// The sizes of the PNG images in an ICO file, or null if it is not one.
function icoSizes(bytes) {
  if (bytes.length < 6 || bytes.readUInt16LE(0) !== 0 || bytes.readUInt16LE(2) !== 1) return null;
  const sizes = [];
  for (let i = 0; i < bytes.readUInt16LE(4); ++i) {
    const entry = 6 + 16 * i;
    const [length, offset] = [bytes.readUInt32LE(entry + 8), bytes.readUInt32LE(entry + 12)];
    const size = pngSize(bytes.subarray(offset, offset + length));
    if (!size || size[0] !== (bytes[entry] || 256) || size[1] !== (bytes[entry + 1] || 256)) return null;
    sizes.push(size[0]);
  }
  return sizes;
}

async function download(url) {
  const response = await fetch(url);
  return { status: response.status, type: response.headers.get('content-type'),
           bytes: Buffer.from(await response.arrayBuffer()) };
}

// The URLs in the page's cache, once its service worker has cached them all.
async function cachedUrls(page, count) {
  for (let i = 0; i < 100; ++i) {
    const urls = await page.evaluate(async () => {
      const names = await caches.keys();
      return names.length === 1 ? (await (await caches.open(names[0])).keys()).map((r) => r.url) : [];
    });
    if (urls.length >= count) return urls;
    await page.waitForTimeout(200);
  }
  return [];
}

// The first visit, at the folder's own address below the site's root: the page's head (title,
// description, favicon, link-preview picture), its version, and a service worker that caches
// every file of the folder.
async function firstVisit(context, base) {
  const page = await context.newPage();
  const failed = [];
  page.on('response', (r) => { if (r.status() >= 400) failed.push(`${r.status()} ${r.url()}`); });
  await page.goto(`${base}/`);
  const head = await page.evaluate(() => {
    const meta = (key) => (document.querySelector(`meta[name="${key}"], meta[property="${key}"]`) ||
                           { content: '' }).content;
    return {
      title: document.title, description: meta('description'),
      version: document.getElementById('version').textContent,
      icon: document.querySelector('link[rel="icon"]').href,
      image: new URL(meta('og:image'), location.href).href,
      imageSize: [Number(meta('og:image:width')), Number(meta('og:image:height'))],
    };
  });
  check('the page has a title and a description', head.title === 'VORTALO' &&
        head.description.length > 40, `${head.title}: ${head.description}`);
  check('the page shows the version of CMakeLists.txt', head.version === `version ${kVersion}`,
        head.version);
  const icon = await download(head.icon);
  const sizes = icoSizes(icon.bytes);
  check('the favicon is an icon of 16, 32 and 48 pixels in the page\'s folder',
        head.icon === `${base}/favicon.ico` && icon.status === 200 &&
        icon.type === 'image/vnd.microsoft.icon' && String(sizes) === '16,32,48',
        `${head.icon}: ${icon.status}, ${sizes}`);
  const image = await download(head.image);
  check('the link-preview picture is there, of the size the page says', image.status === 200 &&
        String(pngSize(image.bytes)) === String(head.imageSize), `${head.image}: ${head.imageSize}`);

  const files = fs.readdirSync(webDir).filter((name) => name !== 'sw.js');
  const want = [`${base}/`, ...files.map((name) => `${base}/${name}`)].sort();
  const urls = (await cachedUrls(page, want.length)).sort();
  check('the service worker caches every file of the folder', String(urls) === String(want),
        `${urls.length} of ${want.length} files`);
  check('no failed requests on the first visit', failed.length === 0, failed.join('; '));
  await page.close();
}

// Offline after the first visit: with the server gone, the page and the show come from the
// service worker's cache. Then a new build on the server replaces the cached one.
async function offline(context, base, server, scratch) {
  const port = server.address().port;
  await server.stop();
  const silent = referenceHashes(['--param', 'nomusic'], [1, 150], scratch);
  const { page, errors } = await openShow(context, base, '?nomusic', '');
  await waitForFrame(page, 150, 30000);
  await compareFrames(page, silent, 'offline, at the folder\'s address');
  check('offline: no script errors', errors.length === 0, errors.join('; '));
  await page.close();

  // What a new build changes: a file of the folder, and with it the build's name in sw.js.
  const next = fs.mkdtempSync(path.join(os.tmpdir(), 'vortalo-next-'));
  for (const name of fs.readdirSync(webDir)) {
    let text = fs.readFileSync(path.join(webDir, name));
    if (name === 'index.html') text = text.toString().replace(/version [0-9.]+/, 'version next');
    if (name === 'sw.js') text = text.toString().replace(/const kBuild = '[^']*'/, "const kBuild = 'next'");
    fs.writeFileSync(path.join(next, name), text);
  }
  server.root = next;
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  const update = await context.newPage();
  await update.goto(`${base}/`);
  let names = [];
  for (let i = 0; i < 100 && !(names.length === 1 && names[0].endsWith(' next')); ++i) {
    await update.waitForTimeout(200);
    names = await update.evaluate(() => caches.keys());
  }
  await update.reload();
  const version = await update.evaluate(() => document.getElementById('version').textContent);
  check('a new build replaces the cached one', names.length === 1 && names[0].endsWith(' next') &&
        version === 'version next', `caches ${JSON.stringify(names)}, page shows "${version}"`);
  await update.close();
  fs.rmSync(next, { recursive: true, force: true });
}

async function main() {
  fs.mkdirSync(shots, { recursive: true });
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vortalo-e2e-'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vortalo-chromium-'));
  const server = await serve(path.resolve(webDir), { prefix: kSubPath });
  const port = server.address().port;
  const base = `http://127.0.0.1:${port}${kSubPath.replace(/\/$/, '')}`;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 960, height: 720 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });

  try {
    await firstVisit(context, base);

    // The show with music: the intro, the title pictures, a later part, then Escape.
    const marks = captureMarks([], 3300);
    const intro = marks.RunNoiseIntro + 240;
    const titles = marks.ShowTitlePictures + 400;
    const later = marks.RunInterlacedPlasma + 100;
    const reference = referenceHashes([], [1, 2, 70, intro, titles, later], scratch);
    const farewell = referenceHashes(['--escape-at', '100'], ['last'], scratch).last;

    const { page, errors } = await openShow(context, base, '');
    const started = performance.now();
    await waitForFrame(page, 1, 20000);
    let s = await status(page);
    check('first frame after the click', s.clickToFirstFrameMs >= 0,
          `${s.clickToFirstFrameMs.toFixed(0)} ms from click to first frame`);
    check('the audio context runs with music on', s.audio === 'running',
          `${s.audio} at ${s.audioRate} Hz`);

    await waitForFrame(page, intro, 60000);
    const introSummary = await page.evaluate(() => window.vortalo.frameSummary());
    await page.screenshot({ path: path.join(shots, 'intro.png') });
    check('the canvas shows the noise intro', introSummary.width === 320 &&
          introSummary.colours >= 8 && introSummary.litFraction > 0.5,
          JSON.stringify(introSummary));

    await waitForFrame(page, titles, 60000);
    await page.screenshot({ path: path.join(shots, 'titles.png') });
    await waitForFrame(page, later, 90000);
    await page.screenshot({ path: path.join(shots, 'later.png') });
    const laterSummary = await page.evaluate(() => window.vortalo.frameSummary());
    check('the canvas shows a later part', laterSummary.colours >= 16 && laterSummary.litFraction > 0.2,
          JSON.stringify(laterSummary));
    await compareFrames(page, reference, 'with music');
    s = await status(page);
    const played = s.audioFrames / s.audioRate;
    const elapsed = (performance.now() - started) / 1000;
    check('the music plays', played > elapsed * 0.8 && s.audioPeak > 1000,
          `${played.toFixed(1)} s of sound in ${elapsed.toFixed(1)} s, peak ${s.audioPeak}`);
    check('the sound kept up', s.underruns < 20, `${s.underruns} short audio callbacks`);
    check('the sound plays through an audio worklet', s.audioNode === 'AudioWorkletNode', s.audioNode);
    // Pictures blended to the animation frames (whole frames on a display of about 70 Hz);
    // the frames compared above are the show's own, hashed before any blending.
    check('the page paces by its animation frames', s.animationHz > 0 &&
          s.pacing === (Math.abs(s.animationHz - 70) <= 1 ? 'exact' : 'blend'),
          `${s.pacing}, animation frames at ${s.animationHz.toFixed(2)} Hz`);

    await page.keyboard.down('Escape');
    await page.waitForTimeout(100);
    await page.keyboard.up('Escape');
    await page.waitForFunction(() => window.vortalo.status().phase === 'ended', null, { timeout: 10000 });
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(shots, 'farewell.png') });
    s = await status(page);
    const endSummary = await page.evaluate(() => window.vortalo.frameSummary());
    const endHash = await page.evaluate((n) => window.vortalo.frameHash(n), s.lastFrame);
    check('Escape ends in the farewell box in text mode', endSummary.width === 720 &&
          endHash === farewell, `${endSummary.width}x${endSummary.height}, hash ${endHash} vs ${farewell}`);
    check('the sound stops at the end', s.audio === 'closed', s.audio);
    check('no script errors or failed requests', errors.length === 0, errors.join('; '));
    await page.close();

    // "?nomusic": no sound device is opened, and the frames are those of a silent capture.
    {
      const silent = referenceHashes(['--param', 'nomusic'], [1, 150], scratch);
      const { page: quiet } = await openShow(context, base, '?nomusic');
      await waitForFrame(quiet, 150, 30000);
      const q = await status(quiet);
      check('?nomusic opens no audio context', q.audio === 'none', q.audio);
      await compareFrames(quiet, silent, '?nomusic');
      await quiet.close();
    }

    // The whole show, when asked for (E2E_FULL=1; about five minutes): it ends by itself
    // in the farewell box, with the sound kept up through every precalculation.
    if (process.env.E2E_FULL) {
      const { page: full } = await openShow(context, base, '');
      await full.waitForFunction(() => window.vortalo.status().phase === 'ended', null,
                                 { timeout: 420000, polling: 1000 });
      const f = await status(full);
      const hash = await full.evaluate((n) => window.vortalo.frameHash(n), f.lastFrame);
      check('the whole show ends by itself in the farewell box', hash === farewell,
            `${f.lastFrame} frames, ${f.underruns} short audio callbacks, longest pause ` +
            `${f.longestGapMs.toFixed(0)} ms before frame ${f.longestGapBefore}`);
      await full.screenshot({ path: path.join(shots, 'end.png') });
      await full.close();
    }

    // Moving around: an address that names a part, Page Up, pause and step, a click on a
    // part, Page Down. After every jump the frames are the native capture's. (The dot
    // cylinder takes its dots from the time of day: its frames are not compared.)
    {
      const roto = referenceHashes(['--from', '6320'], [6328, 6330, 6340], scratch);
      const land = referenceHashes(['--from', '5920'], [5928, 5933], scratch);
      const titles2 = referenceHashes(['--from', '1230'], [1237, 1240], scratch);
      const flag = referenceHashes(['--from', '2450'], [2452, 2460], scratch);
      const { page: nav, errors: navErrors } = await openShow(context, base, '#part=rotozoomer');
      await waitForFrameNear(nav, 6340, 30000);
      let n = await status(nav);
      check('#part=rotozoomer starts there', n.caption === 'VORTALO - rotozoomer',
            `caption "${n.caption}", ${n.clickToFirstFrameMs.toFixed(0)} ms from click to first frame`);
      await compareFrames(nav, roto, '#part=rotozoomer');

      let pressed = performance.now();
      await nav.keyboard.press('PageUp');
      await waitForFrameNear(nav, 5933, 30000);
      let jumpMs = performance.now() - pressed;
      await compareFrames(nav, land, 'Page Up');
      n = await status(nav);
      check('Page Up goes to the previous part', n.caption === 'VORTALO - dot-landscape',
            `${n.caption}, ${jumpMs.toFixed(0)} ms from the key to frame 5933`);

      await nav.keyboard.press('Space');
      await nav.waitForFunction(() => window.vortalo.status().caption.endsWith('(paused)'), null,
                                { timeout: 5000 });
      const pausedAt = (await status(nav)).lastFrame;
      await nav.waitForTimeout(300);
      const still = (await status(nav)).lastFrame;
      await nav.keyboard.press('ArrowRight');
      await nav.waitForFunction((f) => window.vortalo.status().lastFrame === f + 1, still,
                                { timeout: 5000 });
      await nav.waitForTimeout(200);
      const stepped = (await status(nav)).lastFrame;
      check('Space pauses and Right steps one retrace', still === pausedAt && stepped === still + 1,
            `paused at ${pausedAt}, ${still} after 300 ms, ${stepped} after Right`);
      await compareFrames(nav, referenceHashes(['--from', String(stepped - 5)], [stepped], scratch),
                          'a step');
      const hash = await nav.evaluate(() => location.hash);
      check('the address follows the show', hash === `#t=${stepped}`, hash);
      await nav.keyboard.press('Space');

      await nav.click('#parts button:nth-child(2)');
      await waitForFrameNear(nav, 1240, 30000);
      await compareFrames(nav, titles2, 'a click on title-pictures');
      await nav.waitForTimeout(1200);
      const address = await nav.evaluate(() => location.hash);
      const bar = await nav.evaluate(() => document.getElementById('progress-done').style.width);
      check('the address names the part, the bar shows the progress',
            address === '#part=title-pictures' && parseFloat(bar) > 5 && parseFloat(bar) < 10,
            `${address}, bar ${bar}`);

      pressed = performance.now();
      await nav.keyboard.press('PageDown');
      await waitForFrameNear(nav, 2460, 30000);
      jumpMs = performance.now() - pressed;
      await compareFrames(nav, flag, 'Page Down');
      check('Page Down goes to the next part', (await status(nav)).caption === 'VORTALO - waving-flag',
            `${jumpMs.toFixed(0)} ms from the key to frame 2460`);
      check('no script errors while moving around', navErrors.length === 0, navErrors.join('; '));
      await nav.screenshot({ path: path.join(shots, 'parts-row.png') });
      await nav.close();
    }

    // A data file missing from the server: the program's own refusal, on the canvas.
    {
      const partial = fs.mkdtempSync(path.join(os.tmpdir(), 'vortalo-partial-'));
      for (const name of fs.readdirSync(webDir)) {
        if (name !== 'kvmusic2.dat') fs.symlinkSync(path.resolve(webDir, name), path.join(partial, name));
      }
      const want =
          referenceHashes(['--escape-at', '100', '--data', partial], ['last'], scratch, 4).last;
      const partialServer = await serve(partial);
      const { page: refused } = await openShow(
          context, `http://127.0.0.1:${partialServer.address().port}`, '');
      await refused.waitForFunction(() => window.vortalo.status().phase === 'ended', null,
                                    { timeout: 20000 });
      const r = await status(refused);
      const hash = await refused.evaluate((n) => window.vortalo.frameHash(n), r.lastFrame);
      await refused.screenshot({ path: path.join(shots, 'missing-file.png') });
      check('a missing data file ends in the refusal, as on the command line',
            hash === want && r.missingFiles.join() === 'kvmusic2.dat', `hash ${hash} vs ${want}`);
      await refused.close();
      partialServer.close();
      fs.rmSync(partial, { recursive: true, force: true });
    }

    // "?+": the hidden part.
    {
      const hidden = referenceHashes(['--param', '+'], [100, 200], scratch);
      const { page: curtain } = await openShow(context, base, '?+');
      await waitForFrame(curtain, 200, 30000);
      await curtain.screenshot({ path: path.join(shots, 'hidden.png') });
      await compareFrames(curtain, hidden, '?+');
      await curtain.close();
    }

    await offline(context, base, server, scratch);
  } catch (e) {
    check('the page ran to the end of the test', false, e.message.split('\n')[0]);
  } finally {
    await context.close();
    await server.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(`screenshots in ${shots}`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main();
