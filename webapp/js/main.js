// The page around the show, a player as video pages have them: a poster with a play button
// while the program and the data files load, the show's frames on a canvas with its sound,
// a control bar, panels, the address that follows the show, and "Watch again" after the
// end. This module ties the others together: the show's phases (loading, ready, running,
// ended, failed), starting the show, and what follows the program's state.
//
//   engine.js   the program: loading it, its commands, keys and facts (nothing else calls it)
//   loading.js  the service worker, the downloads and the loading bar, the poster's messages
//   picture.js  the canvas, its layout, animation frames, full screen, picture-in-picture
//   playback.js the pictures as they come, a seek's progress, the on-screen display
//   bar.js      the control bar and the scrubber with its preview
//   panels.js   the keys, the show, the speed and the share panels
//   address.js  the show's parameter, the address's moment, the link to share
//   sound.js    Web Audio, volume and mute
//   keys.js     the keyboard, clicks and taps on the picture
//   media.js    the Media Session
//   xray.js     the x-ray view: how the frame on screen is made
//   report.js   window.vortalo
import { createAddress, showParameter } from './address.js';
import { createBar } from './bar.js';
import { createEngine } from './engine.js';
import { createKeys } from './keys.js';
import { createLoader } from './loading.js';
import { createMediaSession } from './media.js';
import { createPanels } from './panels.js';
import { createPicture } from './picture.js';
import { createPlayback } from './playback.js';
import { createReport } from './report.js';
import { createSound } from './sound.js';
import { createXray } from './xray.js';

const $ = (id) => document.getElementById(id);
const param = showParameter();

const status = {
  phase: 'loading',  // loading, ready, running, ended, failed
  lastFrame: -1,     // number of the latest frame the program finished
  framesPainted: 0,  // canvas updates
  clickedAt: 0,
  firstFrameAt: 0,
  firstFrame: -1,    // the number of the first frame shown
  missingFiles: [],  // data files the server does not have
  failure: '',       // the message shown when the page cannot go on
  loaded: 0,         // bytes of the program and the data files loaded so far
  audioFrames: 0,    // sample frames taken from the program's ring
  audioPeak: 0,      // loudest sample taken, 0..32768
  longestGapMs: 0,   // longest wall time between two frames (a precalculation)
  longestGapBefore: -1,  // the frame after that gap
  caption: '',       // the program's caption: the part, and whether it is paused
  osd: '',           // the on-screen display's latest text
  pacing: 'none',    // blend: pictures blended to the animation frames; exact: whole frames
  animationHz: 0,    // the animation frames' rate as measured, 0 while not known
  gain: 1,           // the sound output's gain (volume and mute)
  cached: false,     // the service worker holds every file of the folder
  screenshots: 0,
  shared: '',        // the last link the share button gave
};

// What the modules share: the program, the facts it gives, where the viewer is, and the
// page's own actions.
const page = {
  status,
  facts: null,
  hidden: false,  // the hidden part: no parts, no moments in the address
  // What the program says about the show (vortalo_state), refreshed while it runs.
  view: { running: false, retrace: 0, length: 0, part: -1, paused: false, ended: false,
          music: param !== 'nomusic', volume: 100, muted: false, speed: 1, osdSpeed: false,
          hidden: false },
  lastInput: 'pointer',  // 'key' or 'pointer'
  seekGoal: -1,          // where the visitor's seek goes, until it lands
  ready: () => status.phase !== 'loading' && status.phase !== 'failed',
  running: () => status.phase === 'running' || status.phase === 'ended',
  length: () => page.facts.length[page.view.music ? 'music' : 'silent'],
  command(name, value = 0) {
    if (page.running()) engine.command(name, value);
  },
  seekTo(retrace) {
    if (!page.running()) return;
    page.seekGoal = retrace;
    engine.command('seekTo', retrace);
    refresh();
  },
  start,
  refresh,
  togglePlay() {
    if (status.phase === 'ready') start();
    else if (status.phase === 'ended' || page.view.ended) page.command('home');
    else page.command('pause');
  },
  // Play (true) or pause (false), whatever the show does now.
  play(wanted) {
    if (status.phase === 'ready' || status.phase === 'ended' || page.view.ended) {
      if (wanted) page.togglePlay();
    } else if (page.running() && page.view.paused === wanted) {
      page.command('pause');
    }
  },
  playPart(i) {
    if (status.phase === 'ready') {
      address.startAtPart(page.facts.parts[i].name);
      start();
    } else {
      page.seekTo(page.facts.parts[i].start[page.view.music ? 'music' : 'silent']);
    }
  },
  share() {
    const link = address.shareLink();
    status.shared = link.link;
    panels.share(link);
  },
  pictureInPicture: () => picture.pictureInPicture((playing) => page.play(playing)),
};

const loader = createLoader(status);
const picture = createPicture(status);
const sound = createSound(status, { pull: (frames) => engine.pullSound(frames), changed: refresh });
const engine = createEngine({
  ticks: picture.ticks,
  showFrame(...args) {
    playback.showFrame(...args);
    xray.shown();
  },
  ticked: () => xray.ticked(),
  xray: (on) => xray.turned(on),
  seeking: (number) => playback.seekProgress(number),
  caption(text) {
    status.caption = text;
    document.title = text;
  },
  osd: (text, hold) => playback.osd(hold),
  volume: sound.volume,
  audioStart: sound.start,
  audioStop: sound.stop,
  audioPause: sound.pause,
  fullscreen: () => picture.fullscreen(),
  screenshot: picture.screenshot,
  refused: (text) => loader.fail('The show could not start.', text,
                                 'Check the address, or open the page without one.'),
  aborted(what) {
    if (status.phase === 'loading') loader.fail('The show could not be loaded.', what, 'Reload the page.');
    else loader.fail('The show stopped.', what, 'Reload the page to play it again.');
  },
});
Object.assign(page, { engine, picture });
page.panels = createPanels(page, { opened: () => bar.show() });
const panels = page.panels;
const bar = createBar(page);
page.bar = bar;
const address = createAddress(page);
const media = createMediaSession(page);
const playback = createPlayback(page, { refresh });
const xray = createXray(page, { layout: picture.layout });
picture.share(xray);
createKeys(page);
const again = $('again');

// ---- Following the program ---------------------------------------------------------------

let lastMusic = null;
let lastEnded = false;
const expectMusic = () => param !== 'nomusic' && !page.hidden;

// The bar, the address, the title and the Media Session follow the program's state.
function refresh() {
  if (!page.running()) return;
  const s = engine.state();
  const ended = status.phase === 'ended' || s.ended;
  if (status.lastFrame < 0) s.music = expectMusic();  // the program decides at its first frame
  page.view = s;
  if (s.music !== lastMusic) {
    lastMusic = s.music;
    bar.chapters(s.music);
    panels.partList(s.music);
  }
  bar.update(s, ended, page.seekGoal >= 0 ? page.seekGoal : s.retrace);
  if (ended !== lastEnded) {
    lastEnded = ended;
    again.hidden = !ended;
    if (ended) {
      address.clear();
      picture.hideOsd();
      bar.show();
    }
  }
  if (s.paused) bar.show();
  playback.followOsd(s);
  address.follow(s, ended, playback.seeking() || page.seekGoal >= 0);
  media.update(s, ended);
}

let keepHashes = false;
function start() {
  if (status.phase !== 'ready') return;
  status.phase = 'running';
  status.clickedAt = performance.now();
  loader.hide();
  bar.start();
  panels.close();
  if (page.hidden) address.clear();
  engine.start([...address.startOptions(), ...(param ? [param] : [])],
               { volume: sound.saved.volume, muted: sound.saved.muted, keepHashes });
  refresh();
  bar.show();
}

// ---- Loading ----------------------------------------------------------------------------

// The poster's warning names the parts that flash the whole screen, and where they start.
function flashingNotice() {
  const flashing = page.facts.parts.filter((p) => p.flashing);
  if (!flashing.length || page.hidden) return;
  const music = expectMusic() ? 'music' : 'silent';
  const names = flashing.map((p) => `the ${p.title.toLowerCase()} (${engine.clock(p.start[music])})`);
  $('flashing-parts').textContent =
      ` in ${names.slice(0, -1).join(', ')}${names.length > 1 ? ' and ' : ''}${names[names.length - 1]}`;
}

async function load() {
  picture.layout();
  playback.wake();
  bar.sound(sound.saved.volume, sound.saved.muted, param !== 'nomusic');
  bar.fullscreenChanged(false);
  await loader.startWorker();
  let list;
  try {
    list = await loader.fileList();
  } catch (e) {
    loader.failLoad('files.json', e.message);
    return;
  }
  const wasm = loader.download('vortalo.wasm');
  wasm.catch((e) => loader.failLoad('vortalo.wasm', e.message));
  const loaded = new Set();
  const dataFiles = new Map(list.dataFiles.map((name) => [name, loader.download(name).then((bytes) => {
    loaded.add(name);
    return bytes;
  }, (e) => {
    if (!e.missing) {
      loader.failLoad(name, e.message);
      throw e;
    }
    status.missingFiles.push(name);
    return null;
  })]));
  const facts = await engine.load({ script: 'vortalo.js', wasm, dataFiles, failed: loader.failLoad,
                                    loaded: (name) => loader.count(list.load[name] || 0) });
  if (status.phase === 'failed') return;
  page.facts = facts;
  page.hidden = param !== '' && engine.isHiddenPart(param);
  page.view.music = expectMusic();
  flashingNotice();
  // The program names the data files it needs: without one it cannot play.
  const missing = facts.dataFiles.filter((name) => !loaded.has(name));
  if (missing.length) {
    loader.cannotPlay(missing);
    return;
  }
  panels.keyList(engine.keyHelp());
  bar.speeds(facts.speeds);
  lastMusic = page.view.music;
  bar.chapters(lastMusic);
  panels.partList(lastMusic);
  bar.sound(sound.saved.volume, sound.saved.muted, expectMusic());
  media.ready();
  loader.ready(page.hidden ? 'The hidden part' :
               `${engine.clock(page.length())} \u00b7 ${facts.parts.length} parts`);
  loader.fillCache();
}

// ---- The page's own events -----------------------------------------------------------

$('poster').addEventListener('click', (event) => {
  if (status.phase === 'ready' && !event.target.closest('.panel')) start();
});
again.addEventListener('click', () => {
  address.clear();
  page.command('home');
  again.hidden = true;
});
// An address edited while the show runs: go there.
window.addEventListener('hashchange', () => {
  if (!page.running() || page.hidden) return;
  const target = address.target();
  if (target >= 0) page.seekTo(target);
});
window.addEventListener('resize', picture.layout);
for (const name of ['fullscreenchange', 'webkitfullscreenchange']) {
  document.addEventListener(name, () => {
    bar.fullscreenChanged(picture.isFullscreen());
    picture.layout();
  });
}

window.vortalo = createReport(page, { sound, media, address, xray,
                                      keepHashes: () => { keepHashes = true; } });

load();
