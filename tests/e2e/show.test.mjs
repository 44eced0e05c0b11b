// The show's web page in Debian's Chromium, headless, as a visitor uses it: served from web/
// on localhost, below the site's root (/demos/vortalo/), started on the poster, watched,
// paused, sought with the scrubber, shared, ended with Escape and watched again; on a phone
// by touch; broken on purpose. Frames are compared pixel for pixel with the native capture of
// the same frame numbers (through hashes of their RGB bytes): after every seek, start at an
// address and restart they are the continuous show's. The first visit also checks the page's
// head, that its service worker caches the folder and that every file came down once; at the
// end the server goes away and the page must still play, and then a new build on the server
// must replace the cached one. Screenshots of the desktop and the phone go to SHOTS.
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

// Real-time figures (the sound keeping up, a frame held for its time) depend on the machine:
// on a machine busier than its cores a slow figure is reported, not failed (bench/ measures
// them); figures that are too fast or wrong still fail.
const busyMachine = () => os.loadavg()[0] > os.cpus().length;
const busyNote = () => `a busy machine: load ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores, reported only`;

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
  '.png': 'image/png', '.ico': 'image/vnd.microsoft.icon', '.json': 'application/json',
};
// The page is served from a folder below the site's root, as on a shared host.
const kSubPath = '/demos/vortalo/';

// Serves `dir` at `prefix` (the folder's own address gives index.html); `server.root` can be
// pointed at another folder, `server.sent` counts requests and bytes for each address, and
// `server.stop()` ends every open connection too.
function serve(dir, { prefix = '/', port = 0, cut = '', rate = 0 } = {}) {
  const server = http.createServer((req, res) => {
    const pathname = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    if (cut && pathname.endsWith(`/${cut}`)) {
      req.socket.destroy();  // the connection breaks, as when the network goes
      return;
    }
    const root = path.resolve(server.root);
    const file = pathname.startsWith(prefix) ?
        path.join(root, pathname.slice(prefix.length) || 'index.html') : '';
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    const size = fs.statSync(file).size;
    const sent = server.sent.get(pathname) || { requests: 0, bytes: 0 };
    server.sent.set(pathname, { requests: sent.requests + 1, bytes: sent.bytes + size });
    res.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream',
                         'Content-Length': size });
    if (!rate) {
      fs.createReadStream(file).pipe(res);
      return;
    }
    // A slow network: `rate` bytes a second, in tenths of a second.
    const bytes = fs.readFileSync(file);
    let at = 0;
    const send = () => {
      if (res.destroyed) return;
      res.write(bytes.subarray(at, at + rate / 10));
      at += rate / 10;
      if (at < bytes.length) setTimeout(send, 100); else res.end();
    };
    send();
  });
  server.root = dir;
  server.sent = new Map();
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

const status = (page) => page.evaluate(() => window.vortalo.status());

// Opens the page and waits until it can start; `start` presses the poster's play button
// (a tap with `touch`).
async function openShow(context, base, query, { file = 'index.html', start = true, touch = false } = {}) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('response', (r) => { if (r.status() >= 400) errors.push(`${r.status()} ${r.url()}`); });
  await page.goto(`${base}/${file}${query}`);
  await page.waitForFunction(() => window.vortalo && window.vortalo.status().phase !== 'loading',
                             null, { timeout: 60000 });
  await page.evaluate(() => window.vortalo.keepFrameHashes());
  if (start) {
    if (touch) await page.tap('#play-big'); else await page.click('#play-big');
  }
  return { page, errors };
}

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

// Waits until the show is paused at frame `frame` (and painted).
async function waitForPausedAt(page, frame, timeoutMs) {
  await page.waitForFunction((n) => {
    const s = window.vortalo.status();
    return s.lastFrame === n && s.view.paused;
  }, frame, { timeout: timeoutMs, polling: 20 });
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

// The moving show's frames whose hash is compared: not the dot cylinder, which takes its
// dots from the time of day.
const kCylinder = [7195, 8937];

// mm:ss.cc of a retrace, as the page writes it (70.086 retraces a second).
const kRate = 25175000 / (8 * 100 * 449);
function showTime(retrace) {
  const centis = Math.round(retrace / kRate * 100);
  const m = Math.floor(centis / 6000);
  const rest = centis % 6000;
  return `${String(m).padStart(2, '0')}:${String(Math.floor(rest / 100)).padStart(2, '0')}.` +
         `${String(rest % 100).padStart(2, '0')}`;
}

// mm:ss of a retrace as a player's clock shows it (rounded down to the second).
function clockTime(retrace) {
  const seconds = Math.floor(retrace / kRate);
  return `${String(Math.floor(seconds / 60)).padStart(2, '0')}:${String(seconds % 60).padStart(2, '0')}`;
}

// The paused picture a visitor sees, a moment after it settled: the frame's number, the
// hash of the canvas's pixels and that of the show's frame.
async function pausedPicture(page) {
  await page.waitForTimeout(400);
  return page.evaluate(() => {
    const n = window.vortalo.status().lastFrame;
    return { frame: n, canvas: window.vortalo.canvasHash(), show: window.vortalo.frameHash(n) };
  });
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

// The files of a folder and its subfolders, by their paths in it ("js/main.js").
const folderFiles = (dir) => fs.readdirSync(dir, { recursive: true })
    .filter((name) => fs.statSync(path.join(dir, name)).isFile());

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
// description, favicon, link-preview picture), the poster with its version, a service worker
// that caches every file of the folder, and each file downloaded once.
async function firstVisit(context, base, server) {
  server.sent.clear();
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
  check('the poster shows the version of CMakeLists.txt', head.version === `version ${kVersion}`,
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

  const files = folderFiles(webDir).filter((name) => name !== 'sw.js');
  const want = [`${base}/`, ...files.map((name) => `${base}/${name}`)].sort();
  const urls = (await cachedUrls(page, want.length)).sort();
  check('the service worker caches every file of the folder', String(urls) === String(want),
        `${urls.length} of ${want.length} files`);
  await page.waitForFunction(() => window.vortalo.status().phase === 'ready', null, { timeout: 30000 });
  await page.screenshot({ path: path.join(shots, 'desktop-start.png') });

  // One fact in one place: the page has the program's facts from the program, and what the
  // build wrote for the page (the files to load, the storyboard) agrees with them.
  const facts = await page.evaluate(() => window.vortalo.facts());
  const list = JSON.parse(fs.readFileSync(path.join(webDir, 'files.json'), 'utf8'));
  const wrongSize = Object.entries(list.load).filter(([name, size]) => fs.statSync(path.join(webDir, name)).size !== size);
  check('files.json names the program\'s data files, and every size is the file\'s',
        String(list.dataFiles) === String(facts.dataFiles) && wrongSize.length === 0,
        `${list.dataFiles} vs the program's ${facts.dataFiles}; wrong sizes: ${wrongSize}`);
  const board = JSON.parse(fs.readFileSync(path.join(webDir, 'storyboard.json'), 'utf8'));
  check('the storyboard covers the whole show with music',
        board.count === Math.floor((facts.length.music - 1) / board.every) + 1,
        `${board.count} pictures every ${board.every} retraces, the show ${facts.length.music}`);
  const sources = ['index.html', ...folderFiles(webDir).filter((name) => name.startsWith('js/'))];
  const facets = [...facts.dataFiles, ...facts.parts.flatMap((p) => [p.name, p.title]),
                  String(facts.length.music), String(facts.length.silent), String(facts.frameRate).slice(0, 6)];
  const copies = [];
  for (const name of sources) {
    const text = fs.readFileSync(path.join(webDir, name), 'utf8');
    for (const facet of facets) if (text.includes(facet)) copies.push(`"${facet}" in ${name}`);
  }
  check('the page\'s files copy none of the program\'s facts', copies.length === 0, copies.join(', '));
  const poster = await page.evaluate(() => ({
    parts: [...document.querySelectorAll('#about-parts tr')].map((tr) => [...tr.cells].map((td) => td.textContent).join(' ')),
    flashing: document.getElementById('flashing').innerText,
    load: document.getElementById('load-text').textContent,
  }));
  const wantParts = facts.parts.map((p) => `${p.title} ${clockTime(p.start.music)}`);
  check('the show\'s panel lists the program\'s parts and their starts', String(poster.parts) === String(wantParts),
        poster.parts.join(', '));
  const flashing = facts.parts.filter((p) => p.flashing).map((p) => `${p.title.toLowerCase()} (${clockTime(p.start.music)})`);
  check('the poster warns of flashing lights, naming the parts', flashing.length === 2 &&
        flashing.every((f) => poster.flashing.includes(f)) && poster.load === `${clockTime(facts.length.music)} \u00b7 14 parts`,
        `${poster.flashing} / ${poster.load}`);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const order = await page.evaluate(() => {
    const top = (id) => document.getElementById(id).getBoundingClientRect().top;
    return { warning: top('flashing'), play: top('play-big'), font: getComputedStyle(document.getElementById('flashing')).fontSize };
  });
  await page.screenshot({ path: path.join(shots, 'desktop-start-reduced-motion.png') });
  check('with less motion asked for, the warning comes first, larger', order.warning < order.play &&
        parseFloat(order.font) >= 16, JSON.stringify(order));
  await page.emulateMedia({ reducedMotion: null });
  // The two downloads above were the test's own.
  const twice = [];
  let bytes = 0;
  for (const [address, sent] of server.sent) {
    const own = address.endsWith('/favicon.ico') || address.endsWith('/preview.png') ? 1 : 0;
    if (sent.requests - own > 1) twice.push(`${address} ${sent.requests - own} times`);
    bytes += sent.bytes / sent.requests * (sent.requests - own);
  }
  const folder = files.reduce((sum, name) => sum + fs.statSync(path.join(webDir, name)).size,
                              fs.statSync(path.join(webDir, 'sw.js')).size);
  check('the first visit downloads each file once', twice.length === 0 && bytes <= folder,
        `${(bytes / 1e6).toFixed(2)} MB for ${(folder / 1e6).toFixed(2)} MB of files` +
        (twice.length ? `; ${twice.join(', ')}` : ''));
  check('no failed requests on the first visit', failed.length === 0, failed.join('; '));
  await page.close();
}

// Offline after the first visit: with the server gone, the page and the show come from the
// service worker's cache. Then a new build on the server replaces the cached one.
async function offline(context, base, server, scratch) {
  const port = server.address().port;
  await server.stop();
  const silent = referenceHashes(['--param', 'nomusic'], [1, 150], scratch);
  const { page, errors } = await openShow(context, base, '?nomusic', { file: '' });
  await waitForFrame(page, 150, 30000);
  await compareFrames(page, silent, 'offline, at the folder\'s address');
  check('offline: no script errors', errors.length === 0, errors.join('; '));
  await page.close();

  // What a new build changes: a file of the folder, and with it the build's name in sw.js.
  const next = fs.mkdtempSync(path.join(os.tmpdir(), 'vortalo-next-'));
  for (const name of folderFiles(webDir)) {
    let text = fs.readFileSync(path.join(webDir, name));
    fs.mkdirSync(path.dirname(path.join(next, name)), { recursive: true });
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

// The show with music from the poster: frames, sound, the bar, pause, Escape, the end and
// "Watch again".
async function withMusic(context, base, scratch) {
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
  check('the canvas shows the noise intro', introSummary.width === 320 &&
        introSummary.colours >= 8 && introSummary.litFraction > 0.5, JSON.stringify(introSummary));
  await waitForFrame(page, titles, 60000);
  await page.mouse.move(640, 300);
  await page.mouse.move(650, 310);
  await page.screenshot({ path: path.join(shots, 'desktop-playing.png') });
  await waitForFrame(page, later, 90000);
  const laterSummary = await page.evaluate(() => window.vortalo.frameSummary());
  check('the canvas shows a later part', laterSummary.colours >= 16 && laterSummary.litFraction > 0.2,
        JSON.stringify(laterSummary));
  await compareFrames(page, reference, 'with music');
  s = await status(page);
  const played = s.audioFrames / s.audioRate;
  const elapsed = (performance.now() - started) / 1000;
  check('the music plays', played > elapsed * 0.8 && s.audioPeak > 1000,
        `${played.toFixed(1)} s of sound in ${elapsed.toFixed(1)} s, peak ${s.audioPeak}`);
  check('the sound kept up', s.underruns < 20 || busyMachine(),
        `${s.underruns} short audio callbacks${busyMachine() ? ` (${busyNote()})` : ''}`);
  check('the sound plays through an audio worklet', s.audioNode === 'AudioWorkletNode', s.audioNode);
  check('the page paces by its animation frames', s.animationHz > 0 &&
        s.pacing === (Math.abs(s.animationHz - 70) <= 1 ? 'exact' : 'blend'),
        `${s.pacing}, animation frames at ${s.animationHz.toFixed(2)} Hz`);

  // The bar hides while the show plays, and shows paused with the time.
  await page.waitForFunction(() => document.getElementById('bar').classList.contains('hide'),
                             null, { timeout: 6000 });
  await page.click('#screen');
  await page.waitForFunction(() => window.vortalo.status().view.paused, null, { timeout: 5000 });
  await page.waitForTimeout(300);
  s = await status(page);
  const bar = await page.evaluate(() => ({
    shown: !document.getElementById('bar').classList.contains('hide'),
    time: document.getElementById('time').textContent,
    chapter: document.getElementById('chapter').textContent,
  }));
  check('a click pauses; paused, the bar shows the time and the part', bar.shown &&
        bar.time === `${showTime(s.lastFrame).slice(0, 5)} / 04:35` && bar.chapter.length > 3,
        JSON.stringify(bar));
  await page.screenshot({ path: path.join(shots, 'desktop-paused.png') });

  // Pointing at the scrubber: the tip shows the storyboard's picture of that moment.
  const scrubBox = await page.evaluate(() => {
    const r = document.getElementById('scrub').getBoundingClientRect();
    return { x: r.x, y: r.y + r.height / 2, width: r.width };
  });
  const board = JSON.parse(fs.readFileSync(path.join(webDir, 'storyboard.json'), 'utf8'));
  await page.mouse.move(scrubBox.x + 0.33 * scrubBox.width, scrubBox.y);
  await page.waitForTimeout(300);
  await page.mouse.move(scrubBox.x + 0.34 * scrubBox.width, scrubBox.y);
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(shots, 'desktop-preview.png') });
  const preview = await page.evaluate(() => {
    const el = document.getElementById('scrub-preview');
    const r = el.getBoundingClientRect();
    return { image: el.style.backgroundImage, at: el.style.backgroundPosition, size: [r.width, r.height],
             shown: getComputedStyle(document.getElementById('scrub-tip')).display !== 'none' };
  });
  const tile = Math.round(Math.round(0.34 * 19282) / board.every);
  const [px, py] = preview.at.split(' ').map((v) => -parseFloat(v));
  const got = (py / board.height) * board.columns + px / board.width;
  check('pointing at the scrubber previews the picture at that moment', preview.shown &&
        preview.image.includes('storyboard.png') && Math.abs(got - tile) <= 1 &&
        String(preview.size) === `${board.width},${board.height}`, `${JSON.stringify(preview)}, picture ${got}, want ${tile}`);
  await page.mouse.move(640, 200);
  await page.keyboard.press('Space');

  await page.keyboard.down('Escape');
  await page.waitForTimeout(100);
  await page.keyboard.up('Escape');
  await page.waitForFunction(() => window.vortalo.status().phase === 'ended', null, { timeout: 10000 });
  await page.waitForTimeout(800);
  await page.screenshot({ path: path.join(shots, 'desktop-end.png') });
  s = await status(page);
  const endSummary = await page.evaluate(() => window.vortalo.frameSummary());
  const endHash = await page.evaluate((n) => window.vortalo.frameHash(n), s.lastFrame);
  check('Escape ends in the farewell box in text mode', endSummary.width === 720 &&
        endHash === farewell, `${endSummary.width}x${endSummary.height}, hash ${endHash} vs ${farewell}`);
  check('the sound stops at the end', s.audio !== 'running', s.audio);
  const end = await page.evaluate(() => ({ hash: location.hash, again: !document.getElementById('again').hidden }));
  check('after the end: "Watch again", and no moment in the address', end.again && end.hash === '', JSON.stringify(end));

  await page.click('#again');
  await waitForFrameNear(page, 0, 10000);
  await waitForFrame(page, 70, 20000);
  s = await status(page);
  await compareFrames(page, { 1: reference[1], 70: reference[70] }, 'watched again');
  check('"Watch again" plays from the start, with sound', s.phase === 'running' && s.audio === 'running',
        `${s.phase}, sound ${s.audio}`);

  await playingKeys(page);
  await mediaSession(page);
  check('no script errors or failed requests', errors.length === 0, errors.join('; '));
  await page.close();
}

// While the show plays, the keys that are not the show's stay the browser's: Tab reaches the
// control bar, F5 reloads (the page does not take it), and f and Alt+Enter are full screen.
async function playingKeys(page) {
  const s = await status(page);
  const playing = s.phase === 'running' && !s.view.paused;
  await page.keyboard.press('Tab');
  const tab = await page.evaluate(() => ({
    focus: document.activeElement.id || document.activeElement.tagName,
    inBar: document.getElementById('bar').contains(document.activeElement),
    shown: !document.getElementById('bar').classList.contains('hide'),
  }));
  check('while the show plays, Tab reaches the control bar', playing && tab.inBar && tab.shown, JSON.stringify(tab));
  const f5 = await page.evaluate(() => document.body.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true })));
  check('while the show plays, F5 is left to the browser (it reloads)', f5);
  await page.evaluate(() => document.activeElement.blur());
  const full = [];
  for (const key of ['f', 'f', 'Alt+Enter', 'Alt+Enter']) {
    await page.keyboard.press(key);
    await page.waitForTimeout(400);
    full.push(await page.evaluate(() => !!document.fullscreenElement));
  }
  check('while the show plays, f and Alt+Enter turn full screen on and off', String(full) === 'true,false,true,false',
        String(full));
}

// The Media Session: the title with the part, the group, the artwork, the position, and the
// actions that media keys, a phone's notification or its lock screen send.
async function mediaSession(page) {
  const media = await page.evaluate(() => window.vortalo.media());
  const artwork = await Promise.all(media.artwork.map((src) => download(src)));
  check('the Media Session names the show, the part and the group, with artwork', media.title === 'VORTALO \u00b7 Noise intro' &&
        media.artist === 'QUILLMOSS' && artwork.length === 2 && artwork.every((a) => a.status === 200 && pngSize(a.bytes)) &&
        media.playbackState === 'playing' && Math.abs(media.position.duration - 19282 / kRate) < 0.01,
        JSON.stringify(media));
  const want = ['play', 'pause', 'seekbackward', 'seekforward', 'seekto', 'previoustrack', 'nexttrack'];
  await page.evaluate(() => window.vortalo.mediaAction('pause'));
  await page.waitForFunction(() => window.vortalo.status().view.paused, null, { timeout: 5000 });
  await page.evaluate(() => window.vortalo.mediaAction('seekto', { seekTime: 30 }));
  const target = Math.round(30 * kRate);
  await waitForPausedAt(page, target, 20000);
  await page.waitForTimeout(600);
  const paused = await page.evaluate(() => window.vortalo.media());
  await page.evaluate(() => window.vortalo.mediaAction('seekforward', {}));
  await waitForPausedAt(page, target + Math.round(10 * kRate), 20000);
  await page.evaluate(() => window.vortalo.mediaAction('play'));
  await page.waitForFunction(() => !window.vortalo.status().view.paused, null, { timeout: 5000 });
  check('Media Session actions pause, seek to a time, seek 10 s forward and play',
        want.every((a) => media.actions.includes(a)) && paused.playbackState === 'paused' &&
        Math.abs(paused.position.position - 30) < 0.05, JSON.stringify(paused));

  // Picture-in-picture, where the browser has it.
  const pip = await page.evaluate(() => ({ enabled: !!document.pictureInPictureEnabled,
                                           button: !document.getElementById('pip').hidden }));
  if (!pip.enabled) {
    check('no picture-in-picture button where the browser has none', !pip.button);
    return;
  }
  await page.mouse.move(640, 300);
  await page.mouse.move(650, 310);
  await page.click('#pip');
  const on = await page.waitForFunction(() => !!document.pictureInPictureElement, null, { timeout: 5000 })
      .then(() => true, () => false);
  const size = await page.evaluate(() => {
    const v = document.pictureInPictureElement;
    return v ? [v.videoWidth, v.videoHeight] : null;
  });
  await page.click('#pip');
  const off = await page.waitForFunction(() => !document.pictureInPictureElement, null, { timeout: 5000 })
      .then(() => true, () => false);
  check('picture-in-picture on and off, at 4:3', pip.button && on && off && String(size) === '640,480',
        `${JSON.stringify(pip)}, on ${on}, ${size}, off ${off}`);
}

// Moving around: an address that names a part, keys from the core's table, pause and step,
// the scrubber dragged while paused, the link to share opened in a new tab, and Page Down.
// After every jump the frames are the native capture's.
async function movingAround(context, base, scratch) {
  const roto = referenceHashes(['--from', '6320'], [6328, 6330, 6340], scratch);
  const land = referenceHashes(['--from', '5920'], [5928, 5933], scratch);
  const flag = referenceHashes(['--from', '2450'], [2452, 2460], scratch);
  const { page, errors } = await openShow(context, base, '#part=rotozoomer');
  await waitForFrameNear(page, 6340, 30000);
  let n = await status(page);
  check('#part=rotozoomer starts there', n.caption === 'VORTALO - rotozoomer',
        `caption "${n.caption}", ${n.clickToFirstFrameMs.toFixed(0)} ms from click to first frame`);
  await compareFrames(page, roto, '#part=rotozoomer');

  await page.keyboard.press('PageUp');
  await waitForFrameNear(page, 5933, 30000);
  await compareFrames(page, land, 'Page Up');
  check('Page Up goes to the previous part', (await status(page)).caption === 'VORTALO - dot-landscape');

  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.vortalo.status().caption.endsWith('(paused)'), null,
                             { timeout: 5000 });
  const pausedAt = (await status(page)).lastFrame;
  await page.waitForTimeout(300);
  const still = (await status(page)).lastFrame;
  const osd = (await status(page)).osd.split('\n');
  check('the on-screen display names the part and the time, the retrace on a line of details',
        osd[0].startsWith(`Dot landscape  ${showTime(still).slice(0, 4)}`) && osd[0].endsWith(' / 04:35') &&
        osd[1] === `retrace ${still} \u00b7 paused`, osd.join(' | '));
  // A paused picture is the show's frame, whole: never a blend with the frames around it.
  const pictures = [await pausedPicture(page)];
  await page.keyboard.press('.');
  await waitForPausedAt(page, still + 1, 5000);
  pictures.push(await pausedPicture(page));
  await page.keyboard.press(',');
  await waitForPausedAt(page, still, 20000);
  pictures.push(await pausedPicture(page));
  await page.keyboard.press(',');
  await waitForPausedAt(page, still - 1, 20000);
  pictures.push(await pausedPicture(page));
  const stepped = (await status(page)).lastFrame;
  check('Space pauses, "." and "," step one retrace', still === pausedAt && stepped === still - 1,
        `paused at ${pausedAt}, ${still} after 300 ms, ${stepped} after . , ,`);
  const blended = pictures.filter((p) => p.canvas !== p.show);
  check('paused and after each step, the canvas shows the show\'s frame itself', blended.length === 0,
        blended.map((p) => `frame ${p.frame}: canvas ${p.canvas}, frame ${p.show}`).join('; '));
  await compareFrames(page, referenceHashes(['--from', String(stepped - 5)], [stepped], scratch),
                      'steps');
  await page.waitForTimeout(700);
  const hash = await page.evaluate(() => location.hash);
  check('paused, the address names the moment to the hundredth', hash === `#t=${showTime(stepped)}`,
        `${hash} at ${stepped}`);

  // The step back held down plays backwards until it is let go, and stops there, paused,
  // on the continuous show's frame.
  const beforeHold = await status(page);
  await page.keyboard.down(',');
  for (let i = 0; i < 8; ++i) {
    await page.waitForTimeout(100);
    await page.keyboard.down(',');  // the key repeating, as a held key does
  }
  const held = await status(page);
  await page.keyboard.up(',');
  // Seen while held, not only once let go: pictures painted, each further back.
  const painted = held.framesPainted - beforeHold.framesPainted;
  check('held, the step back paints the show going back, picture by picture',
        painted >= 10 && held.lastFrame < beforeHold.lastFrame - 5,
        `${painted} pictures painted in 0.8 s, from ${beforeHold.lastFrame} to ${held.lastFrame}`);
  const backwards = await pausedPicture(page);
  const backState = await status(page);
  check('the step back held down plays backwards, and stops paused where it is let go',
        backState.view.paused && backwards.frame < stepped - 5 && backwards.canvas === backwards.show,
        `from ${stepped} to ${backwards.frame}, canvas ${backwards.canvas} vs frame ${backwards.show}`);
  await compareFrames(page, referenceHashes(['--from', String(backwards.frame - 5)], [backwards.frame], scratch),
                      'played backwards');

  // The scrubber, dragged from a tenth to a quarter of the show, while paused: the show
  // lands on the continuous show's frame there, and stays paused.
  await page.mouse.move(640, 360);
  const box = await page.evaluate(() => {
    const r = document.getElementById('scrub').getBoundingClientRect();
    return { x: r.x, y: r.y + r.height / 2, width: r.width };
  });
  const length = 19282;
  const target = Math.round(0.25 * length);
  await page.mouse.move(box.x + 0.1 * box.width, box.y);
  await page.mouse.down();
  await page.mouse.move(box.x + 0.2 * box.width, box.y, { steps: 4 });
  const tip = await page.evaluate(() => document.getElementById('scrub-tip').textContent);
  await page.mouse.move(box.x + 0.25 * box.width, box.y, { steps: 4 });
  await page.mouse.up();
  try {
    await page.waitForFunction((t) => {
      const s = window.vortalo.status();
      return s.view.paused && Math.abs(s.lastFrame - t) <= 10;
    }, target, { timeout: 30000, polling: 20 });
  } catch (e) {
    const s = await status(page);
    throw new Error(`the scrubber did not land near ${target}: frame ${s.lastFrame}, ${JSON.stringify(s.view)}`);
  }
  const landed = (await status(page)).lastFrame;
  check('dragging the scrubber names the part under the pointer', /^Diagonal bars · 00:5\d$/.test(tip), tip);
  await compareFrames(page, referenceHashes(['--from', String(landed - 5)], [landed], scratch),
                      `the scrubber, paused at ${landed} (a quarter is ${target})`);
  await page.screenshot({ path: path.join(shots, 'desktop-scrubbed.png') });

  // Clicks on the scrubber while paused: the thumb stays where it was put while the show
  // runs unseen up to there, and the picture it lands on is the frame itself.
  const clicks = [];
  for (const share of [0.05, 0.9, 0.3, 0.62, 0.12, 0.47, 0.8, 0.2]) {
    await page.mouse.click(box.x + share * box.width, box.y);
    await page.evaluate(() => {
      const thumb = document.querySelector('#scrub .thumb');
      window.thumbLefts = [];
      window.thumbTimer = setInterval(() => window.thumbLefts.push(parseFloat(thumb.style.left)), 10);
    });
    const want = Math.round(share * length);
    await page.waitForFunction((t) => {
      const s = window.vortalo.status();
      return s.view.paused && Math.abs(s.lastFrame - t) <= 30;
    }, want, { timeout: 30000, polling: 20 });
    const picture = await pausedPicture(page);
    const lefts = await page.evaluate(() => {
      clearInterval(window.thumbTimer);
      return window.thumbLefts;
    });
    const at = 100 * picture.frame / length;
    const off = lefts.filter((left) => Math.abs(left - at) > 0.3);
    clicks.push({ ...picture, share, jumps: off.length ? `${off[0].toFixed(1)} % for ${at.toFixed(1)} %` : '' });
  }
  const wrong = clicks.filter((c) => c.canvas !== c.show || c.jumps);
  check('8 clicks on the scrubber while paused: the thumb stays, the canvas is the frame', wrong.length === 0,
        wrong.map((c) => `at ${c.share}: frame ${c.frame} canvas ${c.canvas} vs ${c.show} ${c.jumps}`).join('; '));
  await page.mouse.click(box.x + 0.25 * box.width, box.y);
  await page.waitForFunction((t) => Math.abs(window.vortalo.status().lastFrame - t) <= 10, landed,
                             { timeout: 30000, polling: 20 });
  await page.waitForTimeout(800);

  // The link to this moment, opened in a new tab, starts at the same frame.
  await page.click('#share');
  await page.waitForSelector('#share-panel:not([hidden])', { timeout: 5000 });
  const link = await page.evaluate(() => document.getElementById('share-link').value);
  const shared = await page.evaluate(() => window.vortalo.status().shared);
  check('the share button gives the link to the moment', link === shared &&
        link.endsWith(`#t=${showTime(landed)}`), link);
  const copied = await page.evaluate(() => navigator.clipboard.readText().catch((e) => `(${e.message})`));
  check('the link is on the clipboard', copied === link, copied);
  await page.keyboard.press('Escape');  // closes the panel, does not end the show
  const tab = await context.newPage();
  await tab.goto(link);
  await tab.waitForFunction(() => window.vortalo.status().phase === 'ready', null, { timeout: 30000 });
  await tab.evaluate(() => window.vortalo.keepFrameHashes());
  await tab.click('#play-big');
  await waitForFrame(tab, landed + 5, 30000);
  const first = (await status(tab)).firstFrame;
  await compareFrames(tab, referenceHashes(['--from', String(landed - 5)], [landed, landed + 5], scratch),
                      'the shared link');
  check('the shared link starts at its moment', first === landed, `first frame ${first}`);
  await tab.close();
  check('the show went on after Escape closed the panel', !(await status(page)).view.ended);

  await page.keyboard.press('Space');
  await page.keyboard.press('Home');
  await page.keyboard.press('PageDown');
  await page.keyboard.press('PageDown');
  await waitForFrameNear(page, 2460, 30000);
  await compareFrames(page, flag, 'Home and Page Down twice');
  check('Page Down goes to the next part', (await status(page)).caption === 'VORTALO - waving-flag');
  // An address edited while the show plays: it goes there.
  await page.evaluate(() => { location.hash = '#t=1:00'; });
  const minute = Math.round(60 * kRate);
  const went = await waitForFrameNear(page, minute, 30000).then(() => true, () => false);
  check('while the show plays, editing #t= in the address seeks there', went,
        `frame ${(await status(page)).lastFrame}, want ${minute}`);
  check('no script errors while moving around', errors.length === 0, errors.join('; '));
  await page.close();
}

// What the page shows at every animation frame for `ms`: the latest frame's number, the
// canvas's hash and the sound taken so far.
function watchCanvas(page, ms) {
  return page.evaluate((ms) => new Promise((resolve) => {
    const looks = [];
    const until = performance.now() + ms;
    const look = (now) => {
      const s = window.vortalo.status();
      looks.push({ at: now, frame: s.lastFrame, canvas: window.vortalo.canvasHash(),
                   audioFrames: s.audioFrames, audio: s.audio });
      if (now < until) requestAnimationFrame(look); else resolve(looks);
    };
    requestAnimationFrame(look);
  }), ms);
}

// The frames a watch saw, in order, each with the show's hash and how long it stayed.
async function framesSeen(page, looks) {
  const frames = [];
  for (const l of looks) {
    const last = frames[frames.length - 1];
    if (last && last.frame === l.frame) {
      last.until = l.at;
      if (l.canvas !== last.canvas) last.changed = true;
      continue;
    }
    frames.push({ frame: l.frame, canvas: l.canvas, from: l.at, until: l.at, changed: false });
  }
  for (const f of frames) f.show = await page.evaluate((n) => window.vortalo.frameHash(n), f.frame);
  return frames;
}

// The speed, from the keys ([, ], Backspace) and the bar's menu: at 1/8x the canvas shows
// the show's frames one after the other, each whole and held for 8 of its frames' time, at
// 2x every other frame, whole, and away from 1x nothing is heard; the speed stays through a
// seek and a pause. Page Up more than 3 s into a part goes to its start, and o shows where
// the show is. Screenshots of the speed menu go to /work/speed-desktop.png (and SHOTS).
async function speed(context, base, scratch) {
  const { page, errors } = await openShow(context, base, '#t=1:32');
  const start = Math.round(92 * kRate);
  await waitForFrame(page, start + 140, 30000);
  let s;

  // The bar's speed menu, by the mouse: it lists the program's speeds, the playing one
  // marked; 0.5x from it stays through a seek and a pause.
  await page.mouse.move(640, 300);
  await page.mouse.move(650, 310);
  const menuNow = () => page.evaluate(() => ({
    items: [...document.querySelectorAll('#speed-list button')].map((b) => b.textContent),
    checked: [...document.querySelectorAll('#speed-list [aria-checked="true"]')].map((b) => b.textContent),
    label: document.getElementById('speed').textContent,
    expanded: document.getElementById('speed').getAttribute('aria-expanded'),
    panel: document.getElementById('speed-panel').getBoundingClientRect().toJSON(),
    button: document.getElementById('speed').getBoundingClientRect().toJSON(),
  }));
  await page.click('#speed');
  await page.waitForSelector('#speed-panel:not([hidden])', { timeout: 5000 });
  await page.waitForTimeout(300);
  const menu = await menuNow();
  const facts = await page.evaluate(() => window.vortalo.facts());
  check('the speed menu lists the program\'s speeds, 1x marked, above its button',
        String(facts.speeds) === '0.125,0.25,0.5,1,2' &&
        String(menu.items) === '0.125x,0.25x,0.5x,1x (normal),2x' && String(menu.checked) === '1x (normal)' &&
        menu.expanded === 'true' && menu.panel.bottom <= menu.button.top && menu.panel.right <= 1280,
        JSON.stringify(menu));
  await page.click('#speed-list button:has-text("0.5x")');
  await page.waitForFunction(() => window.vortalo.status().view.speed === 0.5, null, { timeout: 5000 });
  await page.keyboard.press('ArrowLeft');
  await page.waitForTimeout(500);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.vortalo.status().view.paused, null, { timeout: 5000 });
  await page.keyboard.press('Space');
  await page.waitForTimeout(300);
  await page.click('#speed');
  await page.waitForSelector('#speed-panel:not([hidden])', { timeout: 5000 });
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(shots, 'desktop-speed.png') });
  fs.copyFileSync(path.join(shots, 'desktop-speed.png'), '/work/speed-desktop.png');
  const half = await menuNow();
  await page.keyboard.press('Escape');
  await page.waitForTimeout(200);
  s = await status(page);
  check('the menu sets 0.5x, the button says it, a seek and a pause keep it, Escape closes the menu',
        half.label === '0.5x' && String(half.checked) === '0.5x' && s.view.speed === 0.5 &&
        s.audio === 'suspended' && s.phase === 'running' &&
        await page.evaluate(() => document.getElementById('speed-panel').hidden),
        `${half.label}, ${half.checked}, speed ${s.view.speed}, audio ${s.audio}, ${s.phase}`);
  await page.keyboard.press('Backspace');
  await page.waitForFunction(() => window.vortalo.status().view.speed === 1, null, { timeout: 5000 });

  for (let i = 0; i < 4; ++i) await page.keyboard.press('[');
  await page.waitForFunction(() => window.vortalo.status().view.speed === 0.125, null, { timeout: 5000 });
  const said = (await status(page)).osd.split('\n')[0];
  await page.waitForTimeout(400);
  const slow = await framesSeen(page, await watchCanvas(page, 3000));
  const inner = slow.slice(1, -1);
  const steps = slow.filter((f, i) => i > 0 && f.frame !== slow[i - 1].frame + 1);
  const blended = slow.filter((f) => f.canvas !== f.show || f.changed);
  const heldMs = (inner[inner.length - 1].until - inner[0].from) / inner.length;
  check('[ four times: 1/8x, and the display says so', said === 'Speed 0.125x', said);
  check('at 1/8x the canvas shows the show\'s frames in order, each whole, none left out',
        slow.length >= 8 && steps.length === 0 && blended.length === 0,
        `${slow.length} frames from ${slow[0].frame}; out of order: ${steps.map((f) => f.frame)}; ` +
        `not the frame: ${blended.map((f) => `${f.frame} canvas ${f.canvas} vs ${f.show}`)}`);
  check('at 1/8x each frame stays for 8 of its frames\' time', heldMs > 8000 / kRate * 0.8 &&
        (heldMs < 8000 / kRate * 1.25 || busyMachine()),
        `${heldMs.toFixed(1)} ms a frame, want ${(8000 / kRate).toFixed(1)}` +
        (busyMachine() ? ` (${busyNote()})` : ''));
  const some = [slow[1].frame, slow[Math.floor(slow.length / 2)].frame, slow[slow.length - 2].frame];
  const native = referenceHashes(['--from', String(some[0] - 5)], some, scratch);
  await compareFrames(page, native, 'at 1/8x');
  s = await status(page);
  const quiet = await page.evaluate(() => window.vortalo.status().audioFrames);
  await page.waitForTimeout(1000);
  const quietAfter = await page.evaluate(() => window.vortalo.status().audioFrames);
  check('at 1/8x nothing is heard', s.audio === 'suspended' && quietAfter === quiet,
        `audio ${s.audio}, ${quietAfter - quiet} sample frames in a second`);

  // 2x: every other frame, whole.
  for (let i = 0; i < 5; ++i) await page.keyboard.press(']');
  await page.waitForFunction(() => window.vortalo.status().view.speed === 2, null, { timeout: 5000 });
  await page.waitForTimeout(400);
  const fast = await framesSeen(page, await watchCanvas(page, 2000));
  const odd = fast.filter((f) => (f.frame - fast[0].frame) % 2 !== 0);
  const fastBlended = fast.filter((f) => f.canvas !== f.show);
  s = await status(page);
  check('at 2x the canvas shows every other frame of the show, whole, silent',
        fast.length > 10 && odd.length === 0 && fastBlended.length === 0 && s.audio === 'suspended',
        `${fast.length} frames from ${fast[0].frame} to ${fast[fast.length - 1].frame}; off step: ` +
        `${odd.map((f) => f.frame)}; not the frame: ${fastBlended.map((f) => f.frame)}; audio ${s.audio}`);

  // Backspace: 1x, heard again.
  await page.keyboard.press('Backspace');
  await page.waitForFunction(() => window.vortalo.status().view.speed === 1 &&
                             window.vortalo.status().audio === 'running', null, { timeout: 5000 });
  const heard = (await status(page)).audioFrames;
  await page.waitForTimeout(1000);
  s = await status(page);
  check('Backspace: 1x, and the sound plays again', s.audioFrames - heard > 0.5 * s.audioRate,
        `${s.audioFrames - heard} sample frames in a second at ${s.audioRate} Hz`);

  // Page Up more than 3 s into the rotozoomer: its start; again at once: the part before.
  const roto = 6328;
  const land = 5928;
  const reference = referenceHashes(['--from', String(land - 5)], [land, roto], scratch);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.vortalo.status().view.paused, null, { timeout: 5000 });
  const from = Math.round(95 * kRate);
  await page.evaluate(() => { location.hash = '#t=1:35'; });
  await waitForPausedAt(page, from, 20000);
  await page.keyboard.press('PageUp');
  const toStart = await waitForPausedAt(page, roto, 20000).then(() => true, () => false);
  const startHash = await page.evaluate((n) => window.vortalo.frameHash(n), roto);
  await page.keyboard.press('PageUp');
  const toBefore = await waitForPausedAt(page, land, 20000).then(() => true, () => false);
  const landHash = await page.evaluate((n) => window.vortalo.frameHash(n), land);
  check('Page Up more than 3 s into a part goes to its start, within them to the part before',
        from > roto + 3 * kRate && toStart && toBefore && startHash === reference[roto] &&
        landHash === reference[land], `from ${from}: start ${toStart}, before ${toBefore}`);

  // o, playing: the display shows the part, the time and the length, the retrace apart, and
  // fades.
  await page.keyboard.press('Space');
  await page.waitForFunction(() => !window.vortalo.status().view.paused, null, { timeout: 5000 });
  await page.waitForTimeout(2500);
  const before = await page.evaluate(() => document.getElementById('osd').classList.contains('on'));
  await page.keyboard.press('o');
  await page.waitForFunction(() => document.getElementById('osd').classList.contains('on'), null, { timeout: 2000 });
  const shown = await page.evaluate(() => ({ text: document.getElementById('osd').textContent,
                                             frame: window.vortalo.status().lastFrame }));
  const [main, details] = shown.text.split('\n');
  const part = facts.parts.filter((p) => p.start.music <= shown.frame).pop().title;
  const time = showTime(shown.frame);
  await page.waitForTimeout(2500);
  const after = await page.evaluate(() => document.getElementById('osd').classList.contains('on'));
  check('o shows the part, the time and the length, the retrace on the details line, then fades',
        !before && main.startsWith(`${part}  ${time.slice(0, 4)}`) && main.endsWith(' / 04:35') &&
        !/retrace/.test(main) && /^retrace [0-9]+$/.test(details) && !after,
        `${JSON.stringify(shown)}, shown before ${before}, after ${after}`);
  check('no script errors with the speed and the keys', errors.length === 0, errors.join('; '));
  await page.close();
}

// "?+": the hidden part, at an address with a moment (as the page once wrote it): it plays,
// the moment is ignored and none is written, and the part keys do nothing.
async function hiddenPart(context, base, scratch) {
  const hidden = referenceHashes(['--param', '+'], [100, 200], scratch);
  const { page, errors } = await openShow(context, base, '?+#t=189');
  await waitForFrame(page, 200, 30000);
  await compareFrames(page, hidden, '?+#t=189');
  await page.keyboard.press('PageDown');
  await page.waitForTimeout(1500);
  const s = await status(page);
  const hash = await page.evaluate(() => location.hash);
  check('the hidden part plays from its start, writes no moment, has no parts',
        hash === '' && s.view.part === -1 && s.view.hidden && s.lastFrame > 250 && errors.length === 0,
        `address "${hash}", part ${s.view.part}, frame ${s.lastFrame}, ${errors.join('; ')}`);
  const sound = await page.evaluate(() => ({ mute: document.getElementById('mute').disabled,
                                             volume: document.getElementById('volume').hidden }));
  check('the hidden part has no sound, and no sound controls to use', !s.view.music && sound.mute && sound.volume,
        JSON.stringify(sound));
  await page.screenshot({ path: path.join(shots, 'desktop-hidden.png') });
  await page.close();
}

// A folder like web/ with one file changed: `change(folder)` alters its copy.
function brokenCopy(change) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vortalo-broken-'));
  for (const name of fs.readdirSync(webDir)) {
    fs.symlinkSync(path.resolve(webDir, name), path.join(folder, name));
  }
  change(folder);
  return folder;
}

// What goes wrong while loading: each case ends in a message on the page that names the
// file and says what to do, and window.vortalo.status() still answers.
async function failures(context, scratch) {
  const cases = [
    { name: 'a truncated vortalo.wasm', want: /vortalo\.wasm.*damaged.*Reload/s,
      change: (f) => {
        fs.rmSync(path.join(f, 'vortalo.wasm'));
        fs.writeFileSync(path.join(f, 'vortalo.wasm'),
                         fs.readFileSync(path.join(webDir, 'vortalo.wasm')).subarray(0, 200000));
      } },
    { name: 'no vortalo.js', want: /vortalo\.js.*Reload/s,
      change: (f) => fs.rmSync(path.join(f, 'vortalo.js')) },
    { name: 'the network gone for a data file', want: /kvgraph1\.dat.*server could not be reached.*connection/s,
      cut: 'kvgraph1.dat' },
  ];
  for (const c of cases) {
    const folder = brokenCopy(c.change || (() => {}));
    const server = await serve(folder, { cut: c.cut });
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    let shown = '';
    let answer = '';
    try {
      await page.waitForSelector('#failure', { timeout: 20000 });
      shown = await page.evaluate(() => document.getElementById('failure').innerText);
      answer = await page.evaluate(() => window.vortalo.status().phase);
    } catch (e) {
      answer = e.message.split('\n')[0];
    }
    check(`${c.name}: the page says what went wrong and what to do`,
          c.want.test(shown) && answer === 'failed', `${JSON.stringify(shown)}, phase ${answer}`);
    if (c === cases[0]) await page.screenshot({ path: path.join(shots, 'desktop-failed.png') });
    await page.close();
    await server.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }

  // A data file missing from the server: the poster says the show cannot play, before
  // Play, which cannot be pressed.
  const folder = brokenCopy((f) => fs.rmSync(path.join(f, 'kvmusic2.dat')));
  const server = await serve(folder);
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const shown = await page.waitForSelector('#failure', { timeout: 20000 }).then(() => page.evaluate(() => ({
    text: document.getElementById('failure').innerText,
    poster: !document.getElementById('poster').hidden,
    play: document.getElementById('play-big').disabled,
    status: window.vortalo.status(),
  })), (e) => ({ text: e.message.split('\n')[0], status: {} }));
  await page.screenshot({ path: path.join(shots, 'desktop-missing-file.png') });
  check('a missing data file: before Play the poster says the show cannot play here, and Play is disabled',
        shown.poster && shown.play && shown.status.phase === 'failed' && shown.status.lastFrame === -1 &&
        String(shown.status.missingFiles) === 'kvmusic2.dat' &&
        /cannot play.*kvmusic2\.dat is missing on the server.*all the files/s.test(shown.text),
        JSON.stringify(shown.text));
  await page.close();
  await server.stop();
  fs.rmSync(folder, { recursive: true, force: true });
}

// A slow network (150 KB/s) and no service worker: the loading bar knows the whole from the
// start and only goes forward, to the end.
async function slowLoading() {
  const server = await serve(webDir, { rate: 150000 });
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: kArgs });
  const context = await browser.newContext({ serviceWorkers: 'block' });
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const seen = [];
  for (let i = 0; i < 600; ++i) {
    const at = await page.evaluate(() => ({
      bar: parseFloat(document.getElementById('load-done').style.width) || 0,
      text: document.getElementById('load-text').textContent,
      phase: window.vortalo ? window.vortalo.status().phase : 'loading',
    }));
    seen.push(at);
    if (at.phase !== 'loading') break;
    await page.waitForTimeout(50);
  }
  const back = seen.filter((at, i) => i > 0 && at.bar < seen[i - 1].bar);
  const totals = new Set(seen.map((at) => (/of ([0-9.]+) MB/.exec(at.text) || [])[1]).filter((t) => t));
  const last = seen[seen.length - 1];
  check('on a slow network the loading bar only goes forward, with one total, to the end',
        back.length === 0 && totals.size === 1 && last.phase === 'ready' && last.bar >= 99,
        `${seen.length} looks, ${back.length} back (${back.map((b) => b.bar).slice(0, 3)}), totals ${[...totals]}, ` +
        `at ${last.bar} %, ${last.phase}`);
  await browser.close();
  await server.stop();
}

// A phone, 390x844, by touch only: start, the bar on a tap, pause, mute, a seek on the
// scrubber, full screen; the picture uses the width; every control is at least 44 px.
async function phone(base, scratch) {
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: kArgs });
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
  });
  const { page, errors } = await openShow(context, base, '', { start: false });
  await page.screenshot({ path: path.join(shots, 'phone-start.png') });
  const big = await page.evaluate(() => document.getElementById('play-big').getBoundingClientRect().width);
  await page.tap('#play-big');
  await waitForFrame(page, 300, 30000);
  const canvas = await page.evaluate(() => document.getElementById('screen').getBoundingClientRect().width);
  check('phone: the poster\'s play button is large, the picture uses the width', big >= 44 && canvas === 390,
        `play button ${big} px, picture ${canvas} px wide`);

  const tapAt = (x, y) => page.touchscreen.tap(x, y);
  const pictureMiddle = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 3];
  });
  await page.waitForTimeout(3000);
  const small = await page.evaluate(() => {
    const out = [];
    for (const el of document.querySelectorAll('#bar button, #scrub')) {
      const r = el.getBoundingClientRect();
      if (r.width > 0 && (r.width < 44 || r.height < 44)) out.push(`${el.id || el.className} ${r.width}x${r.height}`);
    }
    const bar = document.getElementById('bar');
    const picture = document.getElementById('screen').getBoundingClientRect();
    const edge = (id, side) => document.getElementById(id).getBoundingClientRect()[side];
    return { shown: !bar.classList.contains('hide'),
             under: bar.getBoundingClientRect().top >= picture.bottom - 1, out,
             spread: [edge('play', 'left'), edge('fullscreen', 'right'), bar.getBoundingClientRect().right] };
  });
  check('phone upright: the controls stay under the picture, every one (the scrubber too) 44 px at least',
        small.shown && small.under && small.out.length === 0, JSON.stringify(small));
  check('phone upright: the buttons span the bar, play on the left and full screen on the right, within it',
        small.spread[0] < 20 && small.spread[1] > small.spread[2] - 20 && small.spread[1] <= small.spread[2],
        String(small.spread));

  // The speed menu by touch, under the bar: every item a finger's target.
  await page.tap('#speed');
  await page.waitForSelector('#speed-panel:not([hidden])', { timeout: 5000 });
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(shots, 'phone-speed.png') });
  fs.copyFileSync(path.join(shots, 'phone-speed.png'), '/work/speed-phone.png');
  const speedMenu = await page.evaluate(() => {
    const within = (r) => r.left >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight;
    const items = [...document.querySelectorAll('#speed-panel button')].map((b) => b.getBoundingClientRect());
    return { small: items.filter((r) => r.width < 44 || r.height < 44).length, count: items.length,
             inside: items.every(within), under: document.getElementById('speed-panel').getBoundingClientRect().top >=
                                                 document.getElementById('bar').getBoundingClientRect().bottom - 1 };
  });
  await page.tap('#speed-list button:has-text("0.25x")');
  const quarter = await page.waitForFunction(() => window.vortalo.status().view.speed === 0.25, null,
                                             { timeout: 5000 }).then(() => true, () => false);
  await page.tap('#speed');
  await page.tap('#speed-list button:has-text("1x")');
  const normal = await page.waitForFunction(() => window.vortalo.status().view.speed === 1, null,
                                            { timeout: 5000 }).then(() => true, () => false);
  check('phone: the speed menu by touch, under the bar, every item 44 px at least', speedMenu.small === 0 &&
        speedMenu.count === 6 && speedMenu.inside && speedMenu.under && quarter && normal,
        `${JSON.stringify(speedMenu)}, 0.25x ${quarter}, 1x ${normal}`);

  // A double tap on the right third of the picture seeks 10 s forward, on the left 10 s back.
  const third = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { left: r.x + r.width / 6, right: r.x + r.width * 5 / 6, y: r.y + r.height / 2 };
  });
  const doubleTap = async (x) => {
    const before = (await status(page)).lastFrame;
    await tapAt(x, third.y);
    await page.waitForTimeout(80);
    await tapAt(x, third.y);
    return before;
  };
  let before = await doubleTap(third.right);
  const forward = await page.waitForFunction((n) => window.vortalo.status().lastFrame >= n, before + 650,
                                             { timeout: 8000, polling: 20 }).then(() => true, () => false);
  await page.waitForTimeout(500);
  before = await doubleTap(third.left);
  const back = await page.waitForFunction((n) => window.vortalo.status().lastFrame <= n, before - 600,
                                          { timeout: 8000, polling: 20 }).then(() => true, () => false);
  check('phone: a double tap on the right of the picture seeks 10 s forward, on the left 10 s back',
        forward && back, `forward ${forward}, back ${back}`);
  await page.tap('#play');
  await page.waitForFunction(() => window.vortalo.status().view.paused, null, { timeout: 5000 });
  await page.tap('#mute');
  await page.waitForFunction(() => window.vortalo.status().view.muted, null, { timeout: 5000 });
  const gain = (await status(page)).gain;
  await page.screenshot({ path: path.join(shots, 'phone-paused.png') });
  const scrub = await page.evaluate(() => {
    const r = document.getElementById('scrub').getBoundingClientRect();
    return [r.x + r.width * 0.3, r.y + r.height / 2];
  });
  await tapAt(...scrub);
  const target = Math.round(0.3 * 19282);
  await page.waitForFunction((t) => Math.abs(window.vortalo.status().lastFrame - t) <= 40, target,
                             { timeout: 30000, polling: 20 });
  const landed = (await status(page)).lastFrame;
  const paused = (await status(page)).view.paused;
  const reference = referenceHashes(['--from', String(landed - 5)], [landed], scratch);
  await compareFrames(page, reference, `phone: a tap on the scrubber at 30 %, paused at ${landed}`);
  check('phone: pause and mute by touch', paused && gain === 0, `paused ${paused}, gain ${gain}`);
  await page.tap('#play');
  await page.waitForFunction(() => !window.vortalo.status().view.paused, null, { timeout: 5000 });
  await page.tap('#fullscreen');
  await page.waitForTimeout(500);
  const full = await page.evaluate(() => !!document.fullscreenElement);
  await page.evaluate(() => document.exitFullscreen && document.fullscreenElement && document.exitFullscreen());
  await page.waitForTimeout(300);
  check('phone: full screen by touch', full);
  await tapAt(...pictureMiddle);
  await page.screenshot({ path: path.join(shots, 'phone-playing.png') });

  // On its side the bar lies over the picture: it hides while the show plays, and a tap on
  // the picture shows it.
  await page.setViewportSize({ width: 844, height: 390 });
  await page.waitForTimeout(300);
  const landscape = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return [r.width, r.height];
  });
  await page.waitForFunction(() => document.getElementById('bar').classList.contains('hide'), null,
                             { timeout: 8000 });
  await tapAt(422, 100);
  const shown = await page.evaluate(() => !document.getElementById('bar').classList.contains('hide'));
  check('phone on its side: the picture fills the height at 4:3, a tap shows the controls',
        landscape[0] === 520 && landscape[1] === 390 && shown, `${landscape}, bar shown ${shown}`);
  await page.screenshot({ path: path.join(shots, 'phone-landscape.png') });
  await page.setViewportSize({ width: 390, height: 844 });

  // The scrubber's preview under a finger: touched and held, then let go where it was.
  await page.waitForTimeout(500);  // the page laid out upright again
  const cdp = await context.newCDPSession(page);
  const track = await page.evaluate(() => {
    const r = document.getElementById('scrub').getBoundingClientRect();
    return { x: r.x, y: r.y + r.height / 2, width: r.width };
  });
  const touch = (type, share) => cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: type === 'touchEnd' ? [] : [{ x: track.x + share * track.width, y: track.y }] });
  await touch('touchStart', 0.5);
  await touch('touchMove', 0.55);
  await page.waitForTimeout(400);
  await touch('touchMove', 0.56);
  const held = await page.waitForFunction(() => getComputedStyle(document.getElementById('scrub-tip')).display !== 'none' &&
                                                document.getElementById('scrub-preview').style.backgroundImage !== '',
                                          null, { timeout: 5000 }).then(() => true, () => false);
  await page.waitForTimeout(300);  // the storyboard's picture, for the screenshot
  await page.screenshot({ path: path.join(shots, 'phone-preview.png') });
  await touch('touchEnd');
  check('phone: a finger on the scrubber previews the picture there', held);

  await page.keyboard.press('q');
  await page.waitForFunction(() => window.vortalo.status().phase === 'ended', null, { timeout: 10000 });
  await page.waitForTimeout(800);
  await page.screenshot({ path: path.join(shots, 'phone-end.png') });
  // At the end the link has no moment: the share panel says so, and leaves "Watch again" free.
  await page.tap('#share');
  await page.waitForSelector('#share-panel:not([hidden])', { timeout: 5000 });
  const end = await page.evaluate(() => {
    const r = document.getElementById('again').getBoundingClientRect();
    const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    return { free: !!top && !!top.closest('#again'), what: document.getElementById('share-what').textContent,
             link: document.getElementById('share-link').value };
  });
  await page.screenshot({ path: path.join(shots, 'phone-end-share.png') });
  check('phone at the end: the share panel offers the show from its start and leaves "Watch again" free',
        end.free && end.what === 'It opens the show at its start.' && !end.link.includes('#'), JSON.stringify(end));
  await page.tap('#again');
  await waitForFrameNear(page, 0, 10000);
  check('phone: "Watch again" by touch', (await status(page)).phase === 'running');
  check('phone: no script errors', errors.length === 0, errors.join('; '));
  await browser.close();
}

// The x-ray view on a desktop: off by default and nothing of it drawn; x and its button turn
// it on and off; beside the picture, its raster timeline's rows beside the picture's lines;
// it follows a paused step and a seek; pointing at a line of the timeline lists that line's
// writes in words.
async function xrayDesktop(context, base) {
  const { page, errors } = await openShow(context, base, '#part=rotozoomer');
  await waitForFrameNear(page, 6340, 30000);
  const xray = () => page.evaluate(() => window.vortalo.xray());
  const rect = (id) => page.evaluate((i) => {
    const r = document.getElementById(i).getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  }, id);
  await page.waitForTimeout(1000);
  let v = await xray();
  const full = await rect('screen');
  check('x-ray: off by default, nothing of it drawn', !v.on && v.drawn === 0 && v.view.width === 0 &&
        full.height === 720, JSON.stringify({ on: v.on, drawn: v.drawn, picture: full }));

  const turnedOn = () => page.waitForFunction(() => window.vortalo.xray().on && window.vortalo.xray().drawn > 0,
                                              null, { timeout: 5000 }).then(() => true, () => false);
  const turnedOff = () => page.waitForFunction(() => !window.vortalo.xray().on, null, { timeout: 5000 })
      .then(() => true, () => false);
  await page.keyboard.press('x');
  const byKey = await turnedOn();
  await page.waitForTimeout(500);
  v = await xray();
  const picture = await rect('screen');
  const state = (await status(page)).view;
  check('x-ray: x opens the view beside the picture, the picture 4:3 at the top, the video memory under it',
        byKey && state.xray && v.beside && v.panel.left >= picture.right - 1 && v.panel.left + v.panel.width <= 1280 &&
        picture.top === 0 && Math.abs(picture.width * 3 - picture.height * 4) <= 4 &&
        v.memory.top >= picture.bottom && v.memory.top + v.memory.height <= 720 && v.memory.height >= 80 &&
        v.panel.pixels[0] === Math.round(v.panel.width),
        JSON.stringify({ picture, panel: v.panel, memory: v.memory, xray: state.xray }));

  // Paused, a step and a seek: the panel shows the frame on screen.
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.vortalo.status().view.paused, null, { timeout: 5000 });
  await page.waitForTimeout(300);
  const before = await xray();
  const follows = [];
  // (All in the rotozoomer, 5944 to 6810, whose writes are looked at below.)
  for (const key of ['.', '.', ',', 'ArrowLeft']) {
    const at = (await status(page)).lastFrame;
    const want = key === '.' ? at + 1 : key === ',' ? at - 1 : at - Math.round(5 * kRate);
    await page.keyboard.press(key);
    await waitForPausedAt(page, want, 20000);
    await page.waitForFunction((n) => window.vortalo.xray().panelFrame === n, want, { timeout: 5000 })
        .catch(() => {});
    const after = await xray();
    follows.push(`${key} ${want}: panel ${after.panelFrame}${after.hash === before.hash ? ' unchanged' : ''}`);
    if (after.panelFrame !== want || after.hash === before.hash) follows.push('FAIL');
  }
  // And a click on the scrubber, at a third of the show.
  const scrub = await rect('scrub');
  const target = Math.round(0.33 * 19282);
  await page.mouse.click(scrub.left + 0.33 * scrub.width, scrub.top + scrub.height / 2);
  await page.waitForFunction((t) => {
    const s = window.vortalo.status();
    return s.view.paused && Math.abs(s.lastFrame - t) <= 30 && window.vortalo.xray().panelFrame === s.lastFrame;
  }, target, { timeout: 20000, polling: 50 }).catch(() => {});
  const scrubbed = await xray();
  follows.push(`scrubber ${(await status(page)).lastFrame}: panel ${scrubbed.panelFrame}`);
  if (scrubbed.panelFrame !== (await status(page)).lastFrame || Math.abs(scrubbed.panelFrame - target) > 30) {
    follows.push('FAIL');
  }
  check('x-ray: paused, the panel follows each step, a seek and the scrubber', !follows.includes('FAIL'),
        follows.join(', '));

  // Pointing at the raster timeline: beside a line of the picture, that line is named; in its
  // band of blanking lines under the picture, the retrace's line lists the frame's writes
  // (the rotozoomer's page flip and its drawing, made right after the retrace).
  const told = [];
  for (const line of [20, 137, 250, 399]) {
    await page.mouse.move(v.panel.left + 14, picture.top + (line + 0.5) * picture.height / 400);
    await page.waitForTimeout(80);
    const got = await xray();
    const named = got.words === `line ${got.pointed}: no writes` && Math.abs(got.pointed - line) <= 1;
    told.push(`${line}: ${named ? '' : 'WRONG '}${got.words.slice(0, 60)}`);
  }
  let retrace = null;
  for (let y = Math.ceil(picture.bottom); y < picture.bottom + 80 && !retrace; ++y) {
    await page.mouse.move(v.panel.left + 14, y);
    const got = await xray();
    if (got.pointed === 412) retrace = { y, words: got.words };
  }
  check('x-ray: pointing at the timeline beside a line of the picture names that line, at the retrace it lists the writes',
        told.every((t) => !t.includes('WRONG')) && retrace && /^line 412 \(vertical retrace\): SEQ 02h map mask = .*memory .* bytes.*CRTC 0Ch start address high = /.test(retrace.words),
        `${told.join(' | ')} | ${retrace ? retrace.words.slice(0, 160) : 'no row for line 412'}`);
  // A click keeps the line when the mouse goes; the words follow the frame stepped to.
  const keep = retrace ? retrace.y : 0;
  await page.mouse.click(v.panel.left + 14, keep);
  await page.mouse.move(v.panel.left + v.panel.width / 2, 700);
  await page.waitForTimeout(100);
  const kept = await xray();
  await page.keyboard.press('.');
  await page.waitForFunction((n) => window.vortalo.xray().panelFrame === n, kept.panelFrame + 1, { timeout: 5000 })
      .catch(() => {});
  await page.waitForTimeout(100);
  const stepped = await xray();
  // (The rotozoomer draws the other page each frame: the writes differ.)
  check('x-ray: a click keeps the line, and its words follow a step', kept.kept === 412 &&
        kept.pointed === 412 && kept.words.startsWith('line 412 ') && stepped.pointed === 412 &&
        stepped.words.startsWith('line 412 ') && stepped.words !== kept.words,
        `${kept.words} / ${stepped.words}`);
  await page.screenshot({ path: path.join(shots, 'desktop-xray.png') });
  await page.mouse.move(640, 300);

  // The button: named, with its key in the tip, pressed while on; it closes and opens.
  await page.click('#xray-button');
  const byButton = await turnedOff();
  const button = await page.evaluate(() => {
    const b = document.getElementById('xray-button');
    return { label: b.getAttribute('aria-label'), title: b.title, pressed: b.getAttribute('aria-pressed') };
  });
  const back = await rect('screen');
  await page.click('#xray-button');
  const again = await turnedOn();
  await page.keyboard.press('x');
  const closed = await turnedOff();
  check('x-ray: its button and x close and open it; the picture gets the stage back',
        byButton && again && closed && button.label === 'X-ray view' && button.title.includes('(x)') &&
        button.pressed === 'false' && back.height === 720 && (await xray()).view.width === 0,
        JSON.stringify({ byButton, again, closed, button, back }));
  // Off again, nothing of it is drawn while the show plays.
  await page.keyboard.press('Space');
  const drawn = (await xray()).drawn;
  await page.waitForTimeout(1000);
  const later = await xray();
  check('x-ray: off, the page draws nothing of it while the show plays', later.drawn === drawn && !later.on,
        `${drawn} then ${later.drawn} panels drawn`);
  check('x-ray: no script errors', errors.length === 0, errors.join('; '));
  await page.close();
}

// The x-ray view on a phone held upright, by touch: under the picture and the bar, as wide
// as the screen, at the screen's pixels; a tap on the timeline (a finger's width of it)
// lists the line's writes; its button is a finger's target.
async function xrayPhone(base) {
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: kArgs });
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
  });
  const { page, errors } = await openShow(context, base, '#part=diagonal-bars', { touch: true });
  await waitForFrame(page, 3470, 30000);
  await page.tap('#xray-button');
  const on = await page.waitForFunction(() => window.vortalo.xray().on && window.vortalo.xray().drawn > 0,
                                        null, { timeout: 5000 }).then(() => true, () => false);
  await page.tap('#play');
  await page.waitForFunction(() => window.vortalo.status().view.paused, null, { timeout: 5000 });
  await page.waitForTimeout(500);
  const v = await page.evaluate(() => window.vortalo.xray());
  const layout = await page.evaluate(() => {
    const r = (id) => document.getElementById(id).getBoundingClientRect();
    const b = document.getElementById('xray-button').getBoundingClientRect();
    return { picture: r('screen').bottom, bar: r('bar').bottom, width: document.documentElement.scrollWidth,
             button: [b.width, b.height] };
  });
  check('phone: the x-ray button opens the view under the picture and the bar, as wide as the screen',
        on && !v.beside && v.view.top >= layout.bar - 1 && v.view.top >= layout.picture &&
        v.view.left === 0 && v.view.width === 390 && v.panel.width <= 390 && v.panel.width >= 370 &&
        layout.width <= 390, JSON.stringify({ layout, view: v.view, panel: v.panel }));
  check('phone: the x-ray panel is drawn at the screen\'s pixels, its button a finger\'s target',
        v.panel.pixels[0] === Math.round(v.panel.width * 3) && layout.button[0] >= 44 && layout.button[1] >= 44,
        `${v.panel.pixels} for ${v.panel.width} px; button ${layout.button}`);
  // Taps on the timeline, its 400 lines a pixel each from the panel's top: one a finger's
  // width from its left edge (beyond its own few pixels), and one just under the picture's
  // lines, which finds the retrace's line with its writes (the whole palette sent).
  // The second after the view was scrolled by 200 px (its band then in the middle).
  const taps = [];
  for (const [dx, dy, want] of [[40, 137, 137], [12, 408, 412]]) {
    if (want === 412) await page.evaluate(() => { document.getElementById('xray').scrollTop = 200; });
    const top = await page.evaluate(() => document.getElementById('xray-panel').getBoundingClientRect().top);
    await page.touchscreen.tap(v.panel.left + dx, top + dy + 0.5);
    await page.waitForTimeout(150);
    const got = await page.evaluate(() => window.vortalo.xray());
    taps.push({ x: dx, y: dy, want, pointed: got.pointed, words: got.words.slice(0, 70) });
  }
  check('phone: a tap on the timeline (44 px of it) lists that line\'s writes',
        taps.every((t) => Math.abs(t.pointed - t.want) <= 2 && t.words.startsWith(`line ${t.pointed}`)) &&
        taps[1].pointed === 412 && taps[1].words.includes('DAC 1-200'), JSON.stringify(taps));
  await page.screenshot({ path: path.join(shots, 'phone-xray.png') });
  check('phone x-ray: no script errors', errors.length === 0, errors.join('; '));
  await browser.close();
}

const kArgs = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'];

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
    viewport: { width: 1280, height: 720 },
    permissions: ['clipboard-read', 'clipboard-write'],
    args: kArgs,
  });

  try {
    // E2E_ONLY=name runs one group (and the first visit), while working on it.
    const only = process.env.E2E_ONLY;
    const run = (name) => !only || only === name;
    await firstVisit(context, base, server);
    if (run('withMusic')) await withMusic(context, base, scratch);

    // "?nomusic": no sound device is opened, and the frames are those of a silent capture.
    if (run('nomusic')) {
      const silent = referenceHashes(['--param', 'nomusic'], [1, 150], scratch);
      const { page: quiet } = await openShow(context, base, '?nomusic');
      await waitForFrame(quiet, 150, 30000);
      const q = await status(quiet);
      check('?nomusic opens no audio context', q.audio === 'none', q.audio);
      await compareFrames(quiet, silent, '?nomusic');
      await quiet.close();
      // A moment after the end of the show without music (04:21): the show starts at its start.
      const { page: late, errors: lateErrors } = await openShow(context, base, '?nomusic#t=4:30');
      await waitForFrame(late, 150, 30000);
      const l = await status(late);
      check('an address with a moment after the end plays the show from its start',
            l.firstFrame <= 1 && l.failure === '' && lateErrors.length === 0,
            `first frame ${l.firstFrame}, "${l.failure}" ${lateErrors.join('; ')}`);
      await late.close();
    }

    // The whole show, when asked for (E2E_FULL=1; about five minutes): it ends by itself
    // in the farewell box, with the sound kept up through every precalculation.
    if (process.env.E2E_FULL) {
      const farewell = referenceHashes(['--escape-at', '100'], ['last'], scratch).last;
      const { page: full } = await openShow(context, base, '');
      await full.waitForFunction(() => window.vortalo.status().phase === 'ended', null,
                                 { timeout: 420000, polling: 1000 });
      const f = await status(full);
      const hash = await full.evaluate((n) => window.vortalo.frameHash(n), f.lastFrame);
      check('the whole show ends by itself in the farewell box', hash === farewell,
            `${f.lastFrame} frames, ${f.underruns} short audio callbacks, longest pause ` +
            `${f.longestGapMs.toFixed(0)} ms before frame ${f.longestGapBefore}`);
      await full.close();
    }

    if (run('movingAround')) await movingAround(context, base, scratch);
    if (run('speed')) await speed(context, base, scratch);
    if (run('hiddenPart')) await hiddenPart(context, base, scratch);
    if (run('failures')) await failures(context, scratch);
    if (run('slowLoading')) await slowLoading();
    if (run('phone')) await phone(base, scratch);
    if (run('xray')) {
      await xrayDesktop(context, base);
      await xrayPhone(base);
    }
    if (run('offline')) await offline(context, base, server, scratch);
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
