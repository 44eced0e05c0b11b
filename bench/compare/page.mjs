// Two builds of the page side by side in one run, in Debian's Chromium, headless, at
// 1280x720 with software compositing: an older page (OLD_WEB, e.g. tools/build-web.sh run
// in a worktree at an older commit) and today's (NEW_WEB).
//
//   node bench/compare/page.mjs OLD_WEB NEW_WEB [timings] [backwards] [cpu] [size]
//
// With no group named, every group runs, in this order:
//   size       vortalo.wasm of each, as served and gzipped (-9).
//   timings    seeks, part jumps and steps back while paused, from the command to the
//              canvas showing the target frame: the scrubber clicked (the mouse moved
//              there, pressed and let go) at 40 random moments (vortalo-bench's), Page Down
//              and Page Up from a second into every part, and the key , at the same 40
//              moments (each reached first with the scrubber, not timed). Once plainly and
//              once with Chromium's CPU throttled 4x (CDP Emulation.setCPUThrottlingRate).
//              The two pages are open at once, each in a browser of its own, and take
//              turns, one command each, so that the machine's load falls on both alike.
//   backwards  the key , held down for 6 s (pressed, then repeated every 33 ms after
//              500 ms, as a keyboard does, then let go) at 1:35 (the rotozoomer) and 2:30
//              (the text pages): the show's frames gone back a second and the pictures
//              painted that went back, from the first repeat to the key let go.
//   cpu        each page playing the show with music from its start for CPU_SECONDS
//              (default 60), a browser of its own, the CPU of its whole process tree in %
//              of one core; twice each, old, new, new, old.
//
// Both pages are driven only through what works on both: the scrubber and the keyboard
// (the older page's address is read through a call that returns a Promise under Asyncify,
// so an address edited while it plays goes nowhere). A command's time runs from the moment
// the page had it (the mouse button let go over the scrubber, or the keydown event, both
// seen before the page's own handlers) to the return of the page's showFrame for the
// target frame (its picture put into the canvas); after each, the canvas's pixels are
// hashed and compared with the program's frameHash of that frame (window.vortalo, hashes
// kept from the start). Before the timings each page is paused and left SETTLE seconds
// (default 20: today's page fills in saved states while paused), and the share of its main
// thread busy in the 2 s after is printed. The load average is printed with each figure.
// Needs playwright-core (npm ci in tests/e2e) and Debian's chromium. Environment: CHROMIUM,
// CPU_SECONDS, MOMENTS (40), SETTLE.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { treeCpu } from '../tree_cpu.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const { chromium } = createRequire(path.join(root, 'tests/e2e/package.json'))('playwright-core');

const [oldDir, newDir, ...asked] = process.argv.slice(2);
if (!oldDir || !newDir) {
  console.error('usage: node bench/compare/page.mjs OLD_WEB NEW_WEB [timings] [backwards] [cpu] [size]');
  process.exit(2);
}
const groups = asked.length ? asked : ['size', 'timings', 'backwards', 'cpu'];
const cpuSeconds = Number(process.env.CPU_SECONDS || 60);
const moments = Number(process.env.MOMENTS || 40);
const settleSeconds = Number(process.env.SETTLE || 20);
const load = () => os.loadavg().map((x) => x.toFixed(2)).join(' ');

// ---- The two pages on one local server: /old/ and /new/ ------------------------------

const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                 '.png': 'image/png', '.json': 'application/json', '.ico': 'image/vnd.microsoft.icon' };
const dirs = { old: path.resolve(oldDir), new: path.resolve(newDir) };
const site = http.createServer((req, res) => {
  const pathname = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
  const m = /^\/(old|new)\/(.*)$/.exec(pathname);
  const file = m ? path.join(dirs[m[1]], m[2] || 'index.html') : '';
  if (!file || !file.startsWith(dirs[m[1]]) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${site.address().port}`;

// ---- Figures ----------------------------------------------------------------------------

function percentile(values, p) {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.min(v.length - 1, Math.round(p * (v.length - 1)))];
}
const figures = (ms) => `median ${percentile(ms, 0.5).toFixed(1)}, 95th ${percentile(ms, 0.95).toFixed(1)}, ` +
                        `worst ${Math.max(...ms).toFixed(1)} ms (${ms.length})`;

// ---- A page, driven --------------------------------------------------------------------

// In the page: the time each showFrame call returned, with its frame number; a promise for
// the next picture of a given frame; the time of the last keydown (capture phase, before
// the page's own handler); the canvas's pixels hashed as the e2e test hashes frames.
function instrument() {
  const host = window.Module.vortaloPage;
  const show = host.showFrame;
  window.bench = { keyAt: 0, waiting: -1, resolve: null, shown: [], record: false };
  host.showFrame = function (...args) {
    const result = show.apply(this, args);
    const now = performance.now();
    const b = window.bench;
    if (b.record) b.shown.push([args[3], now]);
    if (b.waiting === args[3] && b.resolve) {
      b.waiting = -1;
      b.resolve(now);
    }
    return result;
  };
  window.addEventListener('keydown', () => { window.bench.keyAt = performance.now(); }, true);
  // A scrubber let go: the retrace it names, as both pages reckon it, awaited from then on.
  window.addEventListener('pointerup', (event) => {
    const b = window.bench;
    if (!b.scrubLength) return;
    const box = document.getElementById('scrub').getBoundingClientRect();
    const share = Math.max(0, Math.min(1, (event.clientX - box.left) / box.width));
    b.arm(Math.min(b.scrubLength - 1, Math.round(share * b.scrubLength)));
    b.target = b.waiting;
    b.upAt = performance.now();
  }, true);
  window.bench.arm = (frame) => {
    window.bench.waiting = frame;
    window.bench.landed = new Promise((resolve) => { window.bench.resolve = resolve; });
  };
  window.bench.canvasHash = () => {
    const screen = document.getElementById('screen');
    const d = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data;
    let h = 0x811c9dc5;
    for (let i = 0; i < d.length; i += 4) {
      for (let c = 0; c < 3; ++c) {
        h ^= d[i + c];
        h = Math.imul(h, 0x01000193) >>> 0;
      }
    }
    return h;
  };
}

const kLaunch = {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--autoplay-policy=no-user-gesture-required'],
};
const launch = () => chromium.launch(kLaunch);

// Opens a build's page, starts the show (frames hashed from the start) and instruments it.
async function open(name, { throttle = 1 } = {}) {
  const browser = await launch();
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  page.on('crash', () => console.log(`  ${name}: the page crashed`));
  page.on('pageerror', (e) => console.log(`  ${name}: ${e.message}`));
  await page.route('**/*', (route) => (route.request().url().startsWith(base) ?
      route.continue() : route.abort()));
  await page.goto(`${base}/${name}/`);
  await page.waitForFunction(() => window.vortalo && window.vortalo.status().phase === 'ready',
                             null, { timeout: 120000 });
  await page.evaluate(() => window.vortalo.keepFrameHashes());
  await page.evaluate(instrument);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  if (throttle !== 1) await cdp.send('Emulation.setCPUThrottlingRate', { rate: throttle });
  await page.click('#play-big');
  await page.waitForFunction(() => window.vortalo.status().lastFrame >= 70, null, { timeout: 120000 });
  return { name, browser, page, cdp };
}

// Busy seconds of the page's main thread so far (CDP's TaskDuration).
async function busy(p) {
  const { metrics } = await p.cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value;
}

// Pauses the show and leaves it SETTLE seconds (default 20; today's page fills in its saved
// states while paused), then returns the share of the page's main thread busy over 2 s.
async function pauseAndSettle(p) {
  await p.page.keyboard.press('p');
  await p.page.waitForFunction(() => window.vortalo.status().view.paused, null, { timeout: 60000 });
  await new Promise((r) => setTimeout(r, settleSeconds * 1000));
  const before = await busy(p);
  await new Promise((r) => setTimeout(r, 2000));
  return ((await busy(p)) - before) / 2;
}

// Clicks the scrubber at `share` of its width (as a visitor does, the mouse moved there
// first so that the bar shows), and waits for the frame it names: {frame, ms} from the
// button let go to the frame's picture.
async function seek(p, share, length) {
  await p.page.evaluate((n) => { window.bench.scrubLength = n; }, length);
  const box = await p.page.evaluate(() => {
    const r = document.getElementById('scrub').getBoundingClientRect();
    return { left: r.left, width: r.width, y: r.top + r.height / 2 };
  });
  const x = Math.round(box.left + share * box.width);
  await p.page.mouse.move(x, box.y);
  await p.page.mouse.down();
  await p.page.mouse.up();
  const landed = await p.page.evaluate(async () => {
    const b = window.bench;
    b.scrubLength = 0;
    return { frame: b.target, ms: (await b.landed) - b.upAt };
  });
  await p.page.mouse.move(0, 0);
  return landed;
}

// Presses `key` and waits for `frame`'s picture; the time from the keydown.
async function press(p, key, frame) {
  await p.page.evaluate((f) => window.bench.arm(f), frame);
  await p.page.keyboard.press(key);
  return p.page.evaluate(async () => (await window.bench.landed) - window.bench.keyAt);
}

// Whether the canvas shows frame `frame` exactly, as the program made it.
async function showsFrame(p, frame) {
  return p.page.evaluate((f) => window.bench.canvasHash() === window.vortalo.frameHash(f), frame);
}

// The show's facts, from today's page: the parts with their starts, and the length.
async function showFacts() {
  const browser = await launch();
  const page = await browser.newPage();
  await page.goto(`${base}/new/`);
  await page.waitForFunction(() => window.vortalo && window.vortalo.status().phase === 'ready',
                             null, { timeout: 120000 });
  const facts = await page.evaluate(() => window.vortalo.facts());
  await browser.close();
  return { parts: facts.parts.map((x) => ({ name: x.name, start: x.start.music })),
           length: facts.length.music };
}

// Random moments as vortalo-bench draws them (the same generator and seed).
function randomMoments(count, length) {
  const out = [];
  let seed = 12345;
  for (let i = 0; i < count; ++i) {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    out.push(seed % (length - 1));
  }
  return out;
}

// ---- The groups ---------------------------------------------------------------------------

function size() {
  console.log('vortalo.wasm            bytes   gzipped (-9)');
  for (const [name, dir] of Object.entries(dirs)) {
    const bytes = fs.readFileSync(path.join(dir, 'vortalo.wasm'));
    const gz = zlib.gzipSync(bytes, { level: 9 }).length;
    console.log(`  ${name.padEnd(5)} ${String(bytes.length).padStart(14)} ${String(gz).padStart(9)}`);
  }
}

async function timings(facts, throttle) {
  console.log(`\nSeeks, part jumps and steps back while paused, CPU throttled ${throttle}x ` +
              `(load ${load()})`);
  const pages = [await open('old', { throttle }), await open('new', { throttle })];
  for (const p of pages) {
    p.settle = await pauseAndSettle(p);
    p.times = { seek: [], 'part jump': [], 'step back': [] };
    p.wrong = {};
  }
  console.log(`  paused ${settleSeconds} s, then the main thread busy: ` +
              `old ${(100 * pages[0].settle).toFixed(0)} %, new ${(100 * pages[1].settle).toFixed(0)} % ` +
              `(load ${load()})`);
  // One command on each page in turn: `run(p)` gives {frame, ms}.
  const timed = async (what, run) => {
    for (const p of pages) {
      const { frame, ms } = await run(p);
      p.times[what].push(ms);
      if (!(await showsFrame(p, frame))) p.wrong[what] = (p.wrong[what] || 0) + 1;
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const length = facts.length;
  const shares = randomMoments(moments, length).map((t) => t / length);
  for (const share of shares) await timed('seek', (p) => seek(p, share, length));
  const parts = facts.parts;
  for (let i = 0; i < parts.length; ++i) {
    // From about a second into part i: Page Down to the next part, Page Up to the one before.
    const inside = (parts[i].start + 70) / length;
    if (i + 1 < parts.length) {
      await timed('part jump', async (p) => {
        await seek(p, inside, length);
        return { frame: parts[i + 1].start, ms: await press(p, 'PageDown', parts[i + 1].start) };
      });
    }
    if (i > 0) {
      await timed('part jump', async (p) => {
        await seek(p, inside, length);
        return { frame: parts[i - 1].start, ms: await press(p, 'PageUp', parts[i - 1].start) };
      });
    }
  }
  for (const share of shares) {
    await timed('step back', async (p) => {
      const { frame } = await seek(p, share, length);
      return { frame: frame - 1, ms: await press(p, ',', frame - 1) };
    });
  }
  for (const what of ['seek', 'part jump', 'step back']) {
    for (const p of pages) console.log(`  ${what.padEnd(10)} ${p.name}: ${figures(p.times[what])}`);
  }
  for (const p of pages) {
    const wrong = Object.entries(p.wrong).map(([what, n]) => `${n} of the ${what}s`).join(', ');
    console.log(`  ${p.name}: the canvas showed the target frame exactly (its hash the program's ` +
                `frameHash) ${wrong ? `but for ${wrong}` : 'every time'}`);
  }
  console.log(`  (load at the end ${load()})`);
  for (const p of pages) await p.browser.close();
}

async function backwards(throttle, facts) {
  for (const at of [95, 150]) {
    const clock = `${Math.floor(at / 60)}:${String(at % 60).padStart(2, '0')}`;
    console.log(`\nThe key , held down at ${clock} for 6 s, CPU throttled ${throttle}x (load ${load()})`);
    for (const name of ['old', 'new']) {
      const p = await open(name, { throttle });
      await pauseAndSettle(p);
      await seek(p, at * 70.086 / facts.length, facts.length);
      await p.page.evaluate(() => { window.bench.shown = []; window.bench.record = true; });
      const kb = p.page.keyboard;
      await kb.down(',');
      await new Promise((r) => setTimeout(r, 500));
      const repeatAt = await p.page.evaluate(() => performance.now());
      const end = Date.now() + 5500;
      while (Date.now() < end) {
        await kb.down(',');  // held: a repeat
        await new Promise((r) => setTimeout(r, 33));
      }
      const upAt = await p.page.evaluate(() => performance.now());
      await kb.up(',');
      await new Promise((r) => setTimeout(r, 500));
      const shown = await p.page.evaluate(() => window.bench.shown);
      const s = await p.page.evaluate(() => window.vortalo.status());
      const during = shown.filter(([, t]) => t >= repeatAt && t <= upAt);
      let back = 0;
      for (let i = 1; i < during.length; ++i) if (during[i][0] < during[i - 1][0]) ++back;
      const seconds = (upAt - repeatAt) / 1000;
      const span = during.length ? during[0][0] - during[during.length - 1][0] : 0;
      const after = shown.filter(([, t]) => t > upAt);
      let later = 0;
      for (let i = 1; i < after.length; ++i) if (after[i][0] < after[i - 1][0]) ++later;
      console.log(`  ${name}: ${(span / seconds).toFixed(1)} show frames back a second, ` +
                  `${(back / seconds).toFixed(1)} pictures a second that went back (${during.length} ` +
                  `pictures in ${seconds.toFixed(1)} s; animation frames ${s.animationHz.toFixed(1)} Hz; ` +
                  `${later} pictures more went back in the 0.5 s after the key was let go) (load ${load()})`);
      await p.browser.close();
    }
  }
}

async function cpu() {
  console.log(`\nCPU of the page playing the show with music, ${cpuSeconds} s from its start, ` +
              '% of one core (the browser\'s whole process tree)');
  const results = { old: [], new: [] };
  for (const name of ['old', 'new', 'new', 'old']) {
    // A browser server of its own, for the process id of its whole tree.
    const server = await chromium.launchServer(kLaunch);
    const pid = server.process().pid;
    const browser = await chromium.connect(server.wsEndpoint());
    const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    await page.route('**/*', (route) => (route.request().url().startsWith(base) ?
        route.continue() : route.abort()));
    await page.goto(`${base}/${name}/`);
    await page.waitForFunction(() => window.vortalo && window.vortalo.status().phase === 'ready',
                               null, { timeout: 120000 });
    await page.click('#play-big');
    const load0 = load();
    const cpu0 = treeCpu(pid);
    const t0 = performance.now();
    await page.waitForTimeout(cpuSeconds * 1000);
    const share = 100 * (treeCpu(pid).all - cpu0.all) / ((performance.now() - t0) / 1000);
    const s = await page.evaluate(() => window.vortalo.status());
    results[name].push(share);
    console.log(`  ${name}: ${share.toFixed(1)} % (show frame ${s.lastFrame}, ${s.framesPainted} ` +
                `pictures painted, ${s.pacing} at ${s.animationHz.toFixed(1)} Hz, sound ${s.audio}, ` +
                `underruns ${s.underruns}; load ${load0} -> ${load()})`);
    await browser.close();
    await server.close();
  }
  for (const name of ['old', 'new']) {
    console.log(`  ${name}: mean ${(results[name].reduce((a, b) => a + b) / results[name].length).toFixed(1)} %`);
  }
}

if (groups.includes('size')) size();
const needFacts = groups.includes("timings") || groups.includes("backwards");
const facts = needFacts ? await showFacts() : null;
if (groups.includes('timings')) {
  await timings(facts, 1);
  await timings(facts, 4);
}
if (groups.includes("backwards")) await backwards(1, facts);
if (groups.includes('cpu')) await cpu();
site.close();
