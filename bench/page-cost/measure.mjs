// Measures the CPU of pages in headless Chromium, one after the other: the show's page
// (started with a click), the same with the x-ray view on (x pressed at the first frame) and
// the emulator's page, each for SECONDS_EACH seconds from its start, at 1280x720 with
// software compositing. A browser of its own for each page, so that the CPU of its whole
// process tree (browser, renderer, compositor, audio) is the page's.
//   node measure.mjs WEB_DIR EMULATOR_DIR SCRATCH
// PAGES (default "page,xray,emulator") says which to measure.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';

import { treeCpu } from '../tree_cpu.mjs';

const [webDir, emulatorDir, scratch] = process.argv.slice(2);
const { chromium } = createRequire(path.join(scratch, 'package.json'))('playwright-core');
const seconds = Number(process.env.SECONDS_EACH || 60);

const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript',
                 '.wasm': 'application/wasm', '.css': 'text/css', '.png': 'image/png' };
// Serves the show at /demos/vortalo/ and the emulator at /emulator/, on localhost only.
const site = http.createServer((req, res) => {
  const pathname = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
  const roots = [['/demos/vortalo/', webDir], ['/emulator/', emulatorDir]];
  const hit = roots.find(([prefix]) => pathname.startsWith(prefix));
  const file = hit ? path.join(hit[1], pathname.slice(hit[0].length) || 'index.html') : '';
  if (!file || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${site.address().port}`;

async function measure(name, url, begin, check) {
  const server = await chromium.launchServer({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--autoplay-policy=no-user-gesture-required'],
  });
  const pid = server.process().pid;
  const browser = await chromium.connect(server.wsEndpoint());
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  // Nothing leaves this machine: only the local server answers.
  await page.route('**/*', (route) => (route.request().url().startsWith(base) ?
      route.continue() : route.abort()));
  await page.goto(url);
  await begin(page);
  const cpu0 = treeCpu(pid);
  const t0 = performance.now();
  await page.waitForTimeout(seconds * 1000);
  const cpu1 = treeCpu(pid);
  const wall = (performance.now() - t0) / 1000;
  const cpu = cpu1.all - cpu0.all;
  const parts = Object.keys(cpu1).filter((k) => k !== 'all' && k !== 'gone')
    .map((k) => `${k} ${(100 * (cpu1[k] - (cpu0[k] || 0)) / wall).toFixed(1)}`).join(', ');
  const detail = await check(page);
  await page.screenshot({ path: path.join(scratch, `${name}.png`) });
  await browser.close();
  await server.close();
  return { name, percent: 100 * cpu / wall, wall, detail: `${detail}; ${parts}` };
}

const pages = (process.env.PAGES || 'page,xray,emulator').split(',');
const results = {};

// The show's page from its play button; with `xray`, x pressed once the first frame is there.
const showPage = (xray) => async (page) => {
  await page.waitForFunction(() => window.vortalo && window.vortalo.status().phase === 'ready',
                             null, { timeout: 60000 });
  await page.click('#play-big');
  if (!xray) return;
  await page.waitForFunction(() => window.vortalo.status().lastFrame >= 0, null, { timeout: 60000 });
  await page.keyboard.press('x');
  await page.waitForFunction(() => window.vortalo.xray().drawn > 0, null, { timeout: 10000 });
};
const showDetail = async (page) => {
  const s = await page.evaluate(() => window.vortalo.status());
  const x = await page.evaluate(() => (window.vortalo.xray ? window.vortalo.xray() : { on: false }));
  return `show frame ${s.lastFrame}, ${s.framesPainted} pictures painted, ${s.pacing} at ` +
         `${s.animationHz.toFixed(1)} Hz, sound ${s.audio}` +
         (x.on ? `, x-ray: ${x.drawn} panels (${x.panel.pixels.join('x')}, ` +
                 `${Math.round(x.panelRows / Math.max(1, x.drawn))} rows each), ` +
                 `${x.memoryDrawn} memory pictures (${x.memory.pixels.join('x')})` : '');
};
if (pages.includes('page')) {
  results.page = await measure('page', `${base}/demos/vortalo/`, showPage(false), showDetail);
}
if (pages.includes('xray')) {
  results.xray = await measure('xray', `${base}/demos/vortalo/`, showPage(true), showDetail);
}
if (pages.includes('emulator')) {
  results.emulator = await measure('emulator', `${base}/emulator/`, async (page) => {
    // DOSBox is up when its canvas is there.
    await page.waitForSelector('canvas', { timeout: 60000 });
  }, async (page) => {
    const canvas = await page.evaluate(() => {
      const c = document.querySelector('canvas');
      return c ? `${c.width}x${c.height}` : 'none';
    });
    return `js-dos 8.4.1, DOSBox, canvas ${canvas}`;
  });
}
site.close();

const kNames = { page: 'the show\'s page', xray: 'the page, x-ray view on', emulator: 'js-dos with test70' };
console.log(`CPU over ${seconds} s from the start, headless Chromium 1280x720, software compositing`);
console.log('page                      % of one core');
for (const r of Object.values(results)) {
  console.log(`${kNames[r.name].padEnd(26)}${r.percent.toFixed(1).padStart(6)}   ${r.detail}`);
}
const { page: show, xray, emulator } = results;
if (show && xray) {
  console.log(`ratio: the x-ray view on takes ${(xray.percent / show.percent).toFixed(2)} times the ` +
              'page\'s CPU without it');
}
if (show && emulator) {
  console.log(`ratio: the page takes ${(100 * show.percent / emulator.percent).toFixed(0)} % of ` +
              'the emulator\'s CPU');
}
console.log(`screenshots: ${Object.keys(results).map((name) => `${scratch}/${name}.png`).join(', ')}`);
