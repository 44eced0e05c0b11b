// The page around the show, a player as video pages have them: a poster with a play button
// while the program and the data files load (with progress), the show's frames on a canvas,
// its sound through Web Audio (the audio worklet of sound_worklet.js, with the volume and
// mute applied here, after the show's own mix), a control bar (play and pause, the time,
// a scrubber with the parts as chapters, mute and volume, a link to share, the show's
// story, the keys, full screen), and "Watch again" after the end.
//
// The keys are the viewer core's one table, asked of the program (vortalo_viewer_key), and
// every button posts the core's commands (vortalo_command): the page keeps no copy of
// either. The address follows the show (#t=mm:ss.cc; #t=RETRACE and #part=NAME are read
// too), and a show opened at such an address starts there. `window.vortalo` reports what
// happened, for tests.
'use strict';

(function () {
  const kDataFiles = ['kvmusic1.dat', 'kvmusic2.dat', 'kvmusic3.dat', 'kvgraph1.dat'];
  const kEscMake = 0x01;
  const kEscBreak = 0x81;
  // The viewer core's commands, in the order of ViewerCommand (conductor/controls.h).
  const C = { pause: 0, stepForward: 1, stepBack: 2, seekBy: 3, seekTo: 4, nextPart: 5,
              previousPart: 6, home: 7, volumeBy: 8, setVolume: 9, mute: 10, screenshot: 11,
              fullscreen: 12, quit: 13, backwards: 14 };
  const kHideAfterMs = 2500;

  const $ = (id) => document.getElementById(id);
  const stage = $('stage');
  const player = $('player');
  const screen = $('screen');
  const screenContext = screen.getContext('2d', { alpha: false });
  const poster = $('poster');
  const playBig = $('play-big');
  const bar = $('bar');
  const scrub = $('scrub');
  const scrubDone = scrub.querySelector('.done');
  const scrubThumb = scrub.querySelector('.thumb');
  const scrubTip = $('scrub-tip');
  const playButton = $('play');
  const muteButton = $('mute');
  const volumeSlider = $('volume');
  const fullscreenButton = $('fullscreen');
  const timeText = $('time');
  const chapterText = $('chapter');
  const again = $('again');
  const osd = $('osd');

  const kIcons = {
    play: '<path d="M8 5v14l11-7z"/>',
    pause: '<path d="M6 5h4v14H6zm8 0h4v14h-4z"/>',
    again: '<path d="M12 5V1L7 6l5 5V7c3.3 0 6 2.7 6 6s-2.7 6-6 6-6-2.7-6-6H4c0 4.4 3.6 8 8 8s8-3.6 8-8-3.6-8-8-8z"/>',
    sound: '<path d="M3 9v6h4l5 5V4L7 9zm13.5 3A4.5 4.5 0 0 0 14 8v8a4.5 4.5 0 0 0 2.5-4zM14 3.2v2.1a7 7 0 0 1 0 13.4v2.1a9 9 0 0 0 0-17.6z"/>',
    muted: '<path d="M16.5 12A4.5 4.5 0 0 0 14 8v2.2l2.5 2.5zM19 12a7 7 0 0 1-.6 2.8l1.5 1.5A9 9 0 0 0 14 3.2v2.1a7 7 0 0 1 5 6.7zM4.3 3 3 4.3 7.7 9H3v6h4l5 5v-6.7l4.3 4.3a7 7 0 0 1-2.3 1.2v2.1a9 9 0 0 0 3.7-1.8l2 2 1.3-1.3-9-9zM12 4 9.9 6.1 12 8.2z"/>',
    full: '<path d="M7 14H5v5h5v-2H7zm-2-4h2V7h3V5H5zm12 7h-3v2h5v-5h-2zM14 5v2h3v3h2V5z"/>',
    exitFull: '<path d="M5 16h3v3h2v-5H5zm3-8H5v2h5V5H8zm6 11h2v-3h3v-2h-5zm2-11V5h-2v5h5V8z"/>',
  };
  const icon = (name) => `<svg viewBox="0 0 24 24">${kIcons[name]}</svg>`;

  // The show's one parameter: the address's query up to the first '&', so that
  // "index.html?nomusic" and "index.html?+" reach the program as "nomusic" and "+".
  function firstParameter() {
    const query = location.search.slice(1).split('&')[0];
    if (!query) return [];
    try {
      return [decodeURIComponent(query)];
    } catch (e) {
      return [query];
    }
  }
  const param = firstParameter()[0] || '';

  const status = {
    phase: 'loading',  // loading, ready, running, ended, failed
    lastFrame: -1,     // number of the latest frame the program finished
    framesPainted: 0,  // canvas updates
    clickedAt: 0,
    firstFrameAt: 0,
    firstFrame: -1,    // the number of the first frame shown
    missingFiles: [],
    failure: '',       // the message shown when the page cannot go on
    loaded: 0,         // bytes of the program and the data files loaded so far
    audioFrames: 0,    // sample frames taken from the program's ring
    audioPeak: 0,      // loudest sample taken, 0..32768
    longestGapMs: 0,   // longest wall time between two frames (a precalculation)
    longestGapBefore: -1,  // the frame after that gap
    caption: '',       // the program's caption: the part, and whether it is paused
    osd: '',           // the viewer core's latest on-screen text
    pacing: 'none',    // blend: pictures blended to the animation frames; exact: whole frames
    animationHz: 0,    // the animation frames' rate as measured, 0 while not known
    gain: 1,           // the sound output's gain (volume and mute)
    cached: false,     // the service worker holds every file of the folder
    screenshots: 0,
  };
  let lastFrameAt = 0;
  let lastEndedShown = false;

  // What the program says about the show (vortalo_state), refreshed while it runs.
  let view = { running: false, retrace: 0, length: 0, part: -1, paused: false, ended: false,
               music: param !== 'nomusic', volume: 100, muted: false, hidden: false };
  let parts = [];  // {name, title}
  let hidden = false;  // the hidden part: no parts, no moments in the address
  let rate = 70.086;

  // The visitor's volume, kept from one visit to the next.
  const saved = (() => {
    try {
      const s = JSON.parse(localStorage.getItem('vortalo.sound') || '{}');
      return { volume: Number.isInteger(s.volume) ? Math.max(0, Math.min(100, s.volume)) : 100,
               muted: !!s.muted };
    } catch (e) {
      return { volume: 100, muted: false };
    }
  })();

  const ready = () => status.phase !== 'loading' && status.phase !== 'failed';
  const running = () => status.phase === 'running' || status.phase === 'ended';

  // ---- Failures -------------------------------------------------------------------------

  // Stops the page with a message: what went wrong, and what the visitor can do.
  function fail(title, what, todo) {
    if (status.phase === 'failed') return;
    status.phase = 'failed';
    notice(title, what, todo);
    playBig.disabled = true;
    $('load-text').textContent = 'Could not load';
  }

  // The message over the picture.
  function notice(title, what, todo) {
    status.failure = `${title} ${what}`;
    const box = document.createElement('div');
    box.setAttribute('role', 'alert');
    const h = document.createElement('h2');
    h.textContent = title;
    const p = document.createElement('p');
    p.textContent = what;
    const q = document.createElement('p');
    q.textContent = todo;
    const reload = document.createElement('button');
    reload.textContent = 'Reload the page';
    reload.addEventListener('click', () => location.reload());
    box.append(h, p, q, reload);
    const failure = document.createElement('div');
    failure.id = 'failure';
    failure.append(box);
    player.append(failure);
    console.error(`vortalo: ${status.failure}`);
  }

  // The program refused to run without a data file (its own message is on the canvas):
  // what the visitor can do about it.
  function missingNotice() {
    if (player.querySelector('#failure')) return;
    const names = status.missingFiles.join(', ');
    notice('The show cannot run here.',
           `${names} ${status.missingFiles.length > 1 ? 'are' : 'is'} missing on the server.`,
           'The copy of the show on this server is incomplete: it needs all the files of the ' +
           'web folder as the build wrote them. Reload the page once they are there.');
  }

  // Why a file could not be had, for the message.
  function failLoad(name, why) {
    const offline = navigator.onLine === false || why === 'network';
    if (offline) {
      fail('The show could not be loaded.',
           `${name} could not be downloaded: the server could not be reached.`,
           'Check the connection and reload the page. Once it has played, the page also ' +
           'plays offline.');
    } else {
      fail('The show could not be loaded.', `${name} ${why}.`,
           'Reload the page. If this happens again, the copy of the show on this server is ' +
           'broken: it needs all the files of the web folder as the build wrote them.');
      forget([name]);
    }
  }

  // ---- Loading, with progress --------------------------------------------------------

  // Sizes of the files the program needs, as the server tells them (for the progress).
  const loading = new Map();  // name -> {loaded, total}
  function progress() {
    let loaded = 0;
    let total = 0;
    for (const f of loading.values()) {
      loaded += f.loaded;
      total += f.total || f.loaded;
    }
    status.loaded = loaded;
    if (status.phase !== 'loading') return;
    const share = total ? Math.min(1, loaded / total) : 0;
    $('load-done').style.width = (100 * share).toFixed(1) + '%';
    $('load-text').textContent = total ?
        `Loading ${Math.round(100 * share)} % (${(loaded / 1e6).toFixed(1)} of ${(total / 1e6).toFixed(1)} MB)` :
        'Loading\u2026';
  }

  // A file of the folder, whole, as bytes; rejects with the reason in words.
  async function load(name) {
    let response;
    try {
      response = await fetch(name);
    } catch (e) {
      throw new Error('network');
    }
    if (!response.ok) {
      const e = new Error(`is missing on the server (HTTP ${response.status})`);
      e.missing = true;
      throw e;
    }
    const total = Number(response.headers.get('Content-Length')) || 0;
    const entry = { loaded: 0, total };
    loading.set(name, entry);
    const chunks = [];
    try {
      const reader = response.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        chunks.push(value);
        entry.loaded += value.length;
        progress();
      }
    } catch (e) {
      throw new Error('network');
    }
    if (total && entry.loaded !== total) throw new Error(`arrived incomplete (${entry.loaded} of ${total} bytes)`);
    const bytes = new Uint8Array(entry.loaded);
    let at = 0;
    for (const c of chunks) {
      bytes.set(c, at);
      at += c.length;
    }
    return bytes;
  }

  // The program's module: compiled from vortalo.wasm as loaded here, with progress.
  function instantiateWasm(imports, receive) {
    load('vortalo.wasm')
      .then((bytes) => WebAssembly.instantiate(bytes, imports).catch(() => {
        throw new Error('is damaged or incomplete (it is not a WebAssembly program the browser ' +
                        'can compile)');
      }))
      .then((result) => receive(result.instance, result.module))
      .catch((e) => failLoad('vortalo.wasm', e.message));
    return {};
  }

  // The data files go into the program's file system. A missing one is the program's to
  // report, as on the command line (it refuses with its own message); a broken transfer is
  // the page's.
  function loadDataFiles() {
    Module.FS.mkdir('/show');
    for (const name of kDataFiles) {
      Module.addRunDependency(name);
      load(name).then((bytes) => {
        Module.FS.writeFile('/show/' + name, bytes);
        Module.removeRunDependency(name);
      }, (e) => {
        if (e.missing) {
          status.missingFiles.push(name);
          Module.removeRunDependency(name);
        } else {
          failLoad(name, e.message);
        }
      });
    }
  }

  // The service worker, which keeps the folder for offline visits: on a first visit the
  // page waits for it (briefly) so that the program and the data files pass through it and
  // are downloaded once; then it asks it to fill in the rest.
  let worker = null;
  function startWorker() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return Promise.resolve();
    return new Promise((resolve) => {
      navigator.serviceWorker.register('sw.js').then(() => {
        if (navigator.serviceWorker.controller) resolve();
      }, () => resolve());
      navigator.serviceWorker.addEventListener('controllerchange', resolve);
      navigator.serviceWorker.addEventListener('message', (event) => {
        if (event.data && 'filled' in event.data) status.cached = event.data.filled;
      });
      setTimeout(resolve, 3000);
    }).then(() => {
      worker = navigator.serviceWorker.controller;
    });
  }
  function fillCache() {
    if (!worker) return;
    const loaded = [location.href, ...performance.getEntriesByType('resource').map((e) => e.name)];
    worker.postMessage({ fill: loaded });
  }
  function forget(names) {
    if (worker) worker.postMessage({ forget: names });
  }

  function loadProgram() {
    const script = document.createElement('script');
    script.src = 'vortalo.js';
    script.async = true;
    script.onerror = () => failLoad('vortalo.js', 'could not be loaded');
    document.body.append(script);
  }

  // ---- The picture ----------------------------------------------------------------------

  // The largest 4:3 area of the stage (all the width on a phone held upright).
  function layout() {
    const width = stage.clientWidth;
    const height = stage.clientHeight;
    const areaWidth = Math.min(width, Math.floor(height * 4 / 3));
    const areaHeight = Math.floor(areaWidth * 3 / 4);
    player.style.width = areaWidth + 'px';
    player.style.height = areaHeight + 'px';
    // With room under the picture (a phone held upright), the bar and the panels go there
    // and the bar stays.
    const below = height - areaHeight >= 160;
    stage.classList.toggle('below', below);
    player.classList.toggle('below', below);
    if (below) bar.classList.remove('hide');
    const ratio = window.devicePixelRatio || 1;
    const kx = areaWidth * ratio / screen.width;
    const ky = areaHeight * ratio / screen.height;
    // Below the show's own size (a small window) the compositor's smooth scaling keeps
    // the picture readable; above it, square pixels, which also cost the compositor a
    // third of smooth scaling.
    screen.classList.toggle('smooth', kx < 1 || ky < 1);
  }

  // The animation frames' times, for the program's pacing: the latest, and their mean
  // period over the last 60 when those came evenly (0 until then).
  const ticks = { last: -1, period: 0, times: [] };
  function tick(now) {
    const times = ticks.times;
    times.push(now);
    if (times.length > 61) times.shift();
    ticks.last = now;
    if (times.length < 61) return;
    const mean = (now - times[0]) / 60;
    let even = true;
    for (let i = 1; i < times.length && even; ++i) even = times[i] - times[i - 1] < 1.5 * mean;
    if (even) {
      ticks.period = mean;
      status.animationHz = 1000 / mean;
    }
  }

  let latest = null;  // the latest picture, as RGBA bytes at the show's size (for tests)
  let stateAt = 0;
  // Animation frames only while the picture moves (and until their rate is known): a
  // paused show, its end or a failure cost nothing; a timer looks at the state then.
  let ticking = false;
  const moving = () => ticks.period === 0 && status.phase !== 'failed' ||
                       status.phase === 'running' && !view.paused && !view.ended;
  function animationFrame(now) {
    tick(now);
    if (running() && now - stateAt > (barShown() ? 100 : 500)) {
      stateAt = now;
      refresh();
    }
    if (moving()) {
      requestAnimationFrame(animationFrame);
    } else {
      ticking = false;
      ticks.times = [];
    }
  }
  function wake() {
    if (ticking || !moving()) return;
    ticking = true;
    requestAnimationFrame(animationFrame);
  }
  setInterval(() => {
    if (ticking) return;
    if (running()) refresh();
    wake();
  }, 250);

  // Called by the program with each picture as RGBA bytes (a view of its memory), of which
  // rows [from, to) changed; `number` is the latest show frame in it. The canvas is the
  // show's size: the changed rows go straight in, and the browser's compositor scales the
  // canvas to the page. A picture that did not change is not painted.
  function showFrame(pixels, width, height, number, last, blended, from, to) {
    if (screen.width !== width || screen.height !== height) {
      screen.width = width;
      screen.height = height;
      layout();
      from = 0;
      to = height;
    }
    latest = { width, height };
    if (to > from) {
      screenContext.putImageData(new ImageData(new Uint8ClampedArray(pixels.buffer,
          pixels.byteOffset, width * height * 4), width, height), 0, 0, 0, from, width, to - from);
      ++status.framesPainted;
    }
    status.lastFrame = number;
    status.pacing = blended ? 'blend' : 'exact';
    const now = performance.now();
    if (!status.firstFrameAt) {
      status.firstFrameAt = now;
      status.firstFrame = number;
    }
    if (lastFrameAt && now - lastFrameAt > status.longestGapMs) {
      status.longestGapMs = now - lastFrameAt;
      status.longestGapBefore = number;
    }
    lastFrameAt = now;
    if (inSeek) {
      inSeek = false;
      seekGoal = -1;
      osd.classList.remove('on');
    }
    status.phase = last ? 'ended' : 'running';
    if (last || !ticking) refresh();
    if (!last && !ticking) wake();
  }

  // ---- The control bar --------------------------------------------------------------------

  const readable = (name) => name.charAt(0).toUpperCase() + name.slice(1).replace(/-/g, ' ');
  const clock = (retrace) => Module.UTF8ToString(Module._vortalo_format_time(retrace, 1));
  const exactTime = (retrace) => Module.UTF8ToString(Module._vortalo_format_time(retrace, 0));
  const partStart = (i) => Module._vortalo_part_start(i, view.music ? 1 : 0);
  const showLength = () => (hidden ? 0 : Module._vortalo_show_length(view.music ? 1 : 0));
  const partAt = (retrace) => {
    let at = 0;
    for (let i = 0; i < parts.length; ++i) if (partStart(i) <= retrace) at = i;
    return at;
  };

  function command(which, value = 0) {
    if (running()) Module._vortalo_command(which, value);
  }

  let hideTimer = 0;
  let barPinned = false;  // the pointer is over the bar, or a panel is open
  const barShown = () => !bar.hidden && !bar.classList.contains('hide');
  const barBelow = () => player.classList.contains('below');
  function showBar() {
    if (bar.hidden) return;
    bar.classList.remove('hide');
    player.classList.remove('idle');
    clearTimeout(hideTimer);
    hideTimer = setTimeout(maybeHideBar, kHideAfterMs);
  }
  function maybeHideBar() {
    const keyFocus = lastInput === 'key' && bar.contains(document.activeElement);
    const keep = barPinned || view.paused || status.phase === 'ended' || openPanel() ||
                 scrub.classList.contains('drag') || keyFocus;
    if (keep) {
      hideTimer = setTimeout(maybeHideBar, kHideAfterMs);
      return;
    }
    if (barBelow()) return;
    bar.classList.add('hide');
    player.classList.add('idle');
  }

  function makeChapters() {
    for (const mark of scrub.querySelectorAll('.mark')) mark.remove();
    const table = $('about-parts');
    table.textContent = '';
    const length = showLength();
    parts.forEach((part, i) => {
      if (length > 0 && i > 0) {
        const mark = document.createElement('div');
        mark.className = 'mark';
        mark.style.left = (100 * partStart(i) / length) + '%';
        scrub.querySelector('.track').append(mark);
      }
      const row = document.createElement('tr');
      const name = document.createElement('td');
      const go = document.createElement('button');
      go.textContent = part.title;
      go.title = `Play from ${part.title}`;
      go.disabled = hidden;
      go.addEventListener('click', () => playPart(i));
      name.append(go);
      const at = document.createElement('td');
      at.className = 'at';
      at.textContent = clock(partStart(i));
      row.append(name, at);
      table.append(row);
    });
    scrub.setAttribute('aria-valuemax', String(length));
  }

  function playPart(i) {
    closePanels();
    if (status.phase === 'ready') {
      history.replaceState(null, '', '#part=' + parts[i].name);
      start();
    } else {
      command(C.seekTo, partStart(i));
    }
  }

  let lastMusic = null;
  // The bar, the address and the title follow the program's state.
  function refresh() {
    if (!running()) return;
    const s = JSON.parse(Module.UTF8ToString(Module._vortalo_state()));
    const ended = status.phase === 'ended' || s.ended;
    view = s;
    if (s.music !== lastMusic) {
      lastMusic = s.music;
      makeChapters();
    }
    const length = showLength();
    const at = dragging >= 0 ? dragging : s.retrace;
    timeText.textContent = hidden ? clock(at) : `${clock(at)} / ${clock(length)}`;
    chapterText.textContent = ended ? 'The end' : s.part >= 0 ? parts[s.part].title :
                              hidden ? 'The hidden part' : '';
    const share = length > 0 ? Math.min(1, at / length) : 0;
    scrubDone.style.width = (100 * share).toFixed(3) + '%';
    scrubThumb.style.left = (100 * share).toFixed(3) + '%';
    scrub.setAttribute('aria-valuenow', String(at));
    scrub.setAttribute('aria-valuetext', `${clock(at)} of ${clock(length)}`);
    const playing = !s.paused && !ended;
    const what = ended ? 'again' : playing ? 'pause' : 'play';
    if (playButton.dataset.icon !== what) {
      playButton.dataset.icon = what;
      playButton.innerHTML = icon(what);
      const label = ended ? 'Watch again' : playing ? 'Pause' : 'Play';
      playButton.setAttribute('aria-label', label);
      playButton.title = `${label} (Space)`;
    }
    const quiet = s.muted || s.volume === 0;
    muteButton.innerHTML = icon(quiet ? 'muted' : 'sound');
    muteButton.setAttribute('aria-label', s.muted ? 'Unmute' : 'Mute');
    if (document.activeElement !== volumeSlider) volumeSlider.value = String(s.volume);
    if (ended !== lastEndedShown) {
      lastEndedShown = ended;
      again.hidden = !ended;
      if (ended) {
        history.replaceState(null, '', location.pathname + location.search);
        osd.classList.remove('on');
        showBar();
        if (status.missingFiles.length) missingNotice();
      }
    }
    if (s.paused) showBar();
    followAddress(s, ended);
  }

  // The address follows the show: mm:ss once a second while it plays, to the hundredth
  // while paused; nothing in the hidden part, and none after the end.
  let addressAt = 0;
  function followAddress(s, ended) {
    if (hidden || ended || inSeek) return;
    const now = performance.now();
    if (!s.paused && now - addressAt < 1000) return;
    addressAt = now;
    const hash = '#t=' + (s.paused ? exactTime(s.retrace) : clock(s.retrace));
    if (location.hash !== hash) history.replaceState(null, '', hash);
  }

  // The link to the moment on screen.
  function shareLink() {
    const base = location.href.split('#')[0];
    if (hidden || !running() || status.phase === 'ended') return base;
    return `${base}#t=${exactTime(view.retrace)}`;
  }

  async function share() {
    const link = shareLink();
    let copied = false;
    try {
      await navigator.clipboard.writeText(link);
      copied = true;
    } catch (e) {
      copied = false;
    }
    $('share-title').textContent = copied ? 'Link copied' : 'The link to this moment';
    $('share-link').value = link;
    status.shared = link;
    openPanel('share-panel');
    if (!copied) $('share-link').select();
  }

  // Scrubber: click or drag, seeks on release; the tip names the part and the time.
  let dragging = -1;
  function scrubAt(event) {
    const box = scrub.getBoundingClientRect();
    const share = Math.max(0, Math.min(1, (event.clientX - box.left) / box.width));
    const length = showLength();
    return Math.min(Math.max(0, length - 1), Math.round(share * length));
  }
  function showTip(retrace) {
    const length = showLength();
    if (!length) return;
    scrubTip.textContent = `${parts[partAt(retrace)].title} \u00b7 ${clock(retrace)}`;
    const box = scrub.getBoundingClientRect();
    const x = Math.max(50, Math.min(box.width - 50, box.width * retrace / length));
    scrubTip.style.left = x + 'px';
  }
  scrub.addEventListener('pointermove', (event) => {
    if (!running() || hidden) return;
    const at = scrubAt(event);
    showTip(at);
    if (dragging >= 0) {
      dragging = at;
      refresh();
    }
  });
  scrub.addEventListener('pointerdown', (event) => {
    if (!running() || hidden || event.button > 0) return;
    scrub.setPointerCapture(event.pointerId);
    scrub.classList.add('drag');
    dragging = scrubAt(event);
    showTip(dragging);
    refresh();
    event.preventDefault();
  });
  const endDrag = (event, seek) => {
    if (dragging < 0) return;
    const at = event.type === 'pointerup' ? scrubAt(event) : dragging;
    dragging = -1;
    scrub.classList.remove('drag');
    if (seek) seekTo(at);
    showBar();
  };
  scrub.addEventListener('pointerup', (event) => endDrag(event, true));
  scrub.addEventListener('pointercancel', (event) => endDrag(event, false));

  // A seek runs the show again unseen up to the target: the display says how far it is.
  let seekGoal = -1;  // where the visitor's seek goes, when known
  let inSeek = false;  // a seek is running ahead, unseen
  function seekTo(retrace) {
    seekGoal = retrace;
    command(C.seekTo, retrace);
  }
  function seeking(number) {
    inSeek = true;
    osd.textContent = seekGoal > 0 ?
        `Seeking ${clock(seekGoal)} \u2026 ${Math.min(99, Math.round(100 * number / seekGoal))} %` :
        `Seeking \u2026 ${clock(number)}`;
    osd.classList.add('on');
  }

  // ---- Panels ----------------------------------------------------------------------------

  const panels = ['keys', 'about', 'share-panel'];
  function openPanel(id) {
    if (!id) return panels.find((p) => !$(p).hidden);
    for (const p of panels) $(p).hidden = p !== id;
    showBar();
    return id;
  }
  function togglePanel(id) {
    if ($(id).hidden) openPanel(id); else closePanels();
  }
  function closePanels() {
    for (const p of panels) $(p).hidden = true;
  }
  for (const p of panels) $(p).querySelector('.close').addEventListener('click', closePanels);

  function makeKeyList() {
    const table = $('keys-table');
    const rows = JSON.parse(Module.UTF8ToString(Module._vortalo_key_help()));
    rows.push({ keys: '?', does: 'this list' });
    for (const row of rows) {
      const tr = document.createElement('tr');
      for (const text of [row.keys, row.does]) {
        const td = document.createElement('td');
        td.textContent = text;
        tr.append(td);
      }
      table.append(tr);
    }
  }

  // ---- Full screen, OSD, screenshots -------------------------------------------------

  function fullscreen() {
    const el = document.fullscreenElement || document.webkitFullscreenElement;
    if (el) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
      return;
    }
    const request = stage.requestFullscreen || stage.webkitRequestFullscreen;
    if (!request) return;
    Promise.resolve(request.call(stage, { navigationUI: 'hide' })).then(() => {
      // A phone turns to the picture's side when it can.
      const o = window.screen.orientation;
      if (o && o.lock) o.lock('landscape').catch(() => {});
    }).catch(() => {});
  }
  function fullscreenIcon() {
    const on = !!(document.fullscreenElement || document.webkitFullscreenElement);
    fullscreenButton.innerHTML = icon(on ? 'exitFull' : 'full');
    fullscreenButton.setAttribute('aria-label', on ? 'Leave full screen' : 'Full screen');
    layout();
  }

  let osdTimer = 0;
  function showOsd(text, hold) {
    status.osd = text;
    if (inSeek) return;
    osd.textContent = text;
    osd.classList.add('on');
    clearTimeout(osdTimer);
    if (!hold) osdTimer = setTimeout(() => osd.classList.remove('on'), 1500);
  }

  function screenshot(rgba, width, height, number) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
    canvas.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = `vortalo-${String(number).padStart(5, '0')}.png`;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
      ++status.screenshots;
    }, 'image/png');
  }

  // ---- Sound ---------------------------------------------------------------------------

  let audioContext = null;
  let audioNode = null;
  let gainNode = null;

  // The sound device: an AudioContext at the player's rate if the browser allows it (else
  // at its own), played by the processor of sound_worklet.js on the audio thread, through
  // a gain for the visitor's volume. It asks for samples as it needs them; they are pulled
  // here from the program's ring. Audio worklets need a secure page (https or localhost);
  // elsewhere the show runs silently.
  function audioStart(sampleRate) {
    if (!window.AudioContext || !window.AudioWorkletNode) return false;
    try {
      audioContext = new AudioContext({ sampleRate });
    } catch (e) {
      try {
        audioContext = new AudioContext();
      } catch (e2) {
        return false;
      }
    }
    if (!audioContext.audioWorklet) {
      audioContext.close();
      audioContext = null;
      return false;
    }
    const context = audioContext;
    gainNode = context.createGain();
    gainNode.gain.value = status.gain;
    gainNode.connect(context.destination);
    context.audioWorklet.addModule('sound_worklet.js').then(() => {
      if (audioContext !== context) return;  // stopped in the meantime
      audioNode = new AudioWorkletNode(context, 'vortalo-sound', {
        numberOfInputs: 0,
        outputChannelCount: [2],
        processorOptions: { rate: sampleRate },
      });
      audioNode.port.onmessage = (event) => pullSound(event.data);
      audioNode.connect(gainNode);
    }).catch((e) => console.warn('vortalo: no sound:', e));
    context.resume();
    return true;
  }

  // Suspends or resumes the sound. The two are asynchronous: when one comes quickly after
  // the other (a resume, then the end), the state is checked again once each settles, so
  // that the last wish wins.
  let audioWanted = 'running';
  function audioPause(paused) {
    audioWanted = paused ? 'suspended' : 'running';
    settleAudio(3);
  }
  function settleAudio(tries) {
    const context = audioContext;
    if (!context || context.state === 'closed' || context.state === audioWanted || tries === 0) return;
    const change = audioWanted === 'suspended' ? context.suspend() : context.resume();
    change.catch(() => {}).then(() => settleAudio(tries - 1));
  }

  // The volume as the ear hears it: the slider's square.
  function volume(level, muted) {
    status.gain = muted ? 0 : (level / 100) * (level / 100);
    if (gainNode) gainNode.gain.setTargetAtTime(status.gain, gainNode.context.currentTime, 0.015);
    saved.volume = level;
    saved.muted = muted;
    try {
      localStorage.setItem('vortalo.sound', JSON.stringify(saved));
    } catch (e) { /* private browsing */ }
    if (running()) refresh();
  }

  // Takes `frames` sample frames from the program's ring for the sound processor.
  function pullSound(frames) {
    if (!audioNode) return;
    const at = Module._vortalo_audio_pull(frames) >> 1;
    const samples = Module.HEAP16;
    const chunk = new Float32Array(2 * frames);
    for (let j = 0; j < 2 * frames; ++j) {
      const v = samples[at + j];
      if (Math.abs(v) > status.audioPeak) status.audioPeak = Math.abs(v);
      chunk[j] = v / 32768;
    }
    status.audioFrames += frames;
    audioNode.port.postMessage(chunk, [chunk.buffer]);
  }

  function audioStop() {
    if (audioNode) {
      audioNode.port.postMessage('stop');
      audioNode.disconnect();
    }
    if (audioContext) audioContext.close();
    audioNode = null;
    gainNode = null;
  }

  // A moment as people write it, as a retrace (-1 for none).
  const parsePosition = (text) =>
    Module.ccall('vortalo_parse_position', 'number', ['string'], [text]);

  // ---- Starting, keys, taps ----------------------------------------------------------

  // Where the address asks the show to start: program options, or none. The hidden part
  // has no moments: an address with one plays it from its start.
  function addressStart() {
    if (hidden) return [];
    const hash = location.hash.slice(1);
    const part = /^part=([a-z-]+)$/.exec(hash);
    if (part && parts.some((p) => p.name === part[1])) return ['--part', part[1]];
    const at = /^t=([0-9:.s]{1,16})$/.exec(hash);
    if (at && parsePosition(at[1]) >= 0) return ['--at', at[1]];
    return [];
  }

  function start() {
    if (status.phase !== 'ready') return;
    status.phase = 'running';
    status.clickedAt = performance.now();
    poster.hidden = true;
    bar.hidden = false;
    scrub.style.visibility = hidden ? 'hidden' : '';  // the hidden part has no length
    closePanels();
    if (hidden && location.hash) history.replaceState(null, '', location.pathname + location.search);
    Module._vortalo_set_start_sound(saved.volume, saved.muted ? 1 : 0);
    if (keepHashes) Module._vortalo_keep_frame_hashes();
    Module.callMain([...addressStart(), ...firstParameter()]);
    drive();
    refresh();
    showBar();
  }

  // The show moves on at every animation frame (and from a timer while the page is hidden,
  // which gets none): each call runs the frames due and gives the page its thread back.
  const pendingDrive = { frame: 0, timer: 0 };
  function drive() {
    cancelAnimationFrame(pendingDrive.frame);
    clearTimeout(pendingDrive.timer);
    if (!Module._vortalo_tick()) return;
    if (document.hidden) pendingDrive.timer = setTimeout(drive, 15);
    else pendingDrive.frame = requestAnimationFrame(drive);
  }
  document.addEventListener('visibilitychange', () => { if (running()) drive(); });

  function togglePlay() {
    if (status.phase === 'ready') start();
    else if (status.phase === 'ended' || view.ended) command(C.home);
    else command(C.pause);
  }

  function watchAgain() {
    history.replaceState(null, '', location.pathname + location.search);
    command(C.home);
    again.hidden = true;
  }

  let lastInput = 'pointer';
  function onKeyDown(event) {
    lastInput = 'key';
    if (event.ctrlKey || event.metaKey) return;
    const target = event.target;
    const onControl = target instanceof HTMLButtonElement || target instanceof HTMLInputElement;
    if (event.key === 'Escape') {
      if (openPanel()) {
        closePanels();
      } else if (running()) {
        Module._vortalo_key(kEscMake);
      }
      event.preventDefault();
      return;
    }
    if (event.key === '?') {
      togglePanel('keys');
      event.preventDefault();
      return;
    }
    // A focused button takes Space and Enter; the volume slider its arrows.
    if (onControl && (event.key === ' ' || event.key === 'Enter')) return;
    if (target === volumeSlider && event.key.startsWith('Arrow')) return;
    if (status.phase === 'ready' && (event.key === ' ' || event.key === 'Enter' || event.key === 'k')) {
      start();
      event.preventDefault();
      return;
    }
    if (!ready()) return;
    const which = Module.ccall('vortalo_viewer_key', 'number', ['string', 'number', 'number'],
                               [event.key, event.altKey ? 1 : 0, event.repeat ? 1 : 0]);
    if (which < 0) return;
    event.preventDefault();
    if (which === C.fullscreen && !event.repeat) fullscreen();
    if (running()) showBar();
  }
  function onKeyUp(event) {
    if (event.key === 'Escape' && running() && !openPanel()) Module._vortalo_key(kEscBreak);
    if (running()) Module.ccall('vortalo_viewer_key_up', null, ['string'], [event.key]);
  }

  // A tap on the picture shows the controls (and hides them when they show); a click
  // pauses and resumes; a double-click is full screen.
  let lastPointer = 'mouse';
  player.addEventListener('pointerdown', (event) => {
    lastPointer = event.pointerType;
    lastInput = 'pointer';
  });
  screen.addEventListener('click', () => {
    if (!running()) return;
    if (openPanel()) {
      closePanels();
      return;
    }
    if (lastPointer === 'mouse') {
      togglePlay();
      showBar();
    } else if (barShown() && !barBelow()) {
      bar.classList.add('hide');
    } else {
      showBar();
    }
  });
  screen.addEventListener('dblclick', () => {
    if (lastPointer !== 'mouse') return;
    fullscreen();
    // The two clicks paused and resumed: nothing else changes.
  });
  player.addEventListener('pointermove', (event) => {
    if (event.pointerType === 'mouse' && (event.movementX || event.movementY)) showBar();
  });
  // A button pressed with the mouse or a finger gives the keys back to the player (Space
  // pauses rather than pressing the button again); one reached with Tab keeps them.
  document.addEventListener('click', (event) => {
    const button = event.target.closest && event.target.closest('button');
    if (button && lastInput === 'pointer') button.blur();
  });
  bar.addEventListener('pointerenter', () => { barPinned = true; });
  bar.addEventListener('pointerleave', () => { barPinned = false; });
  bar.addEventListener('focusin', showBar);

  poster.addEventListener('click', (event) => {
    if (status.phase === 'ready' && !event.target.closest('.panel')) start();
  });
  playButton.addEventListener('click', () => { togglePlay(); showBar(); });
  again.addEventListener('click', watchAgain);
  muteButton.addEventListener('click', () => {
    if (running()) command(C.mute); else volume(saved.volume, !saved.muted);
  });
  volumeSlider.addEventListener('input', () => {
    if (running()) command(C.setVolume, Number(volumeSlider.value));
  });
  $('share').addEventListener('click', share);
  $('about-button').addEventListener('click', () => togglePanel('about'));
  $('keys-button').addEventListener('click', () => togglePanel('keys'));
  fullscreenButton.addEventListener('click', fullscreen);

  // An address edited while the show runs: go there.
  function onAddressChange() {
    if (!running() || hidden) return;
    const asked = addressStart();
    if (asked[0] === '--part') {
      seekTo(partStart(parts.findIndex((p) => p.name === asked[1])));
    } else if (asked[0] === '--at') {
      seekTo(parsePosition(asked[1]));
    }
  }

  // ---- The program -------------------------------------------------------------------

  window.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    instantiateWasm,
    preRun: [loadDataFiles],
    onRuntimeInitialized: () => {
      if (status.phase === 'failed') return;
      hidden = param !== '' && Module.ccall('vortalo_is_hidden_part', 'number', ['string'], [param]) === 1;
      rate = Module._vortalo_frame_rate();
      const count = Module._vortalo_part_count();
      for (let i = 0; i < count; ++i) {
        const name = Module.UTF8ToString(Module._vortalo_part_name(i));
        parts.push({ name, title: readable(name) });
      }
      makeChapters();
      makeKeyList();
      status.phase = 'ready';
      playBig.disabled = false;
      $('load').classList.add('ready');
      $('load-text').textContent = hidden ? 'The hidden part' : `${clock(showLength())} \u00b7 ${parts.length} parts`;
      fillCache();
    },
    onAbort: (what) => {
      if (status.phase === 'loading') {
        fail('The show could not be loaded.', String(what || 'The program stopped.'),
             'Reload the page.');
      } else {
        fail('The show stopped.', String(what || 'The program stopped.'), 'Reload the page to play it again.');
      }
    },
    vortaloPage: {
      showFrame, audioStart, audioStop, audioPause, ticks, seeking, volume, fullscreen, screenshot,
      caption: (text) => {
        status.caption = text;
        document.title = text;
      },
      osd: showOsd,
      refused: (text) => fail('The show could not start.', text, 'Check the address, or open the page without one.'),
    },
  };

  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  window.addEventListener('hashchange', onAddressChange);
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', fullscreenIcon);
  document.addEventListener('webkitfullscreenchange', fullscreenIcon);
  window.addEventListener('error', (event) => {
    if (status.phase === 'loading' && /vortalo/.test(event.filename || '')) {
      failLoad('vortalo.js', 'could not be run (' + event.message + ')');
    }
  });
  volumeSlider.value = String(saved.volume);
  muteButton.innerHTML = icon(saved.muted ? 'muted' : 'sound');
  playButton.innerHTML = icon('pause');
  fullscreenIcon();
  if (param === 'nomusic') {
    muteButton.disabled = true;
    volumeSlider.disabled = true;
    muteButton.title = 'No music (?nomusic)';
  }

  // What tests and curious visitors can ask; it never throws.
  let keepHashes = false;
  window.vortalo = {
    // Frames are hashed from the start on (call before the show starts).
    keepFrameHashes: () => { keepHashes = true; },
    status: () => {
      const s = { ...status, clickToFirstFrameMs: status.firstFrameAt ? status.firstFrameAt - status.clickedAt : -1,
                  audio: audioContext ? audioContext.state : 'none',
                  audioNode: audioNode ? audioNode.constructor.name : 'none',
                  audioRate: audioContext ? audioContext.sampleRate : 0, underruns: 0, view: { ...view } };
      try {
        if (running()) s.underruns = Module._vortalo_audio_underruns();
      } catch (e) { /* the program is gone */ }
      return s;
    },
    // FNV-1a of frame n's red, green and blue bytes, or -1 before it was shown.
    frameHash: (n) => {
      try {
        return Module._vortalo_frame_hash(n);
      } catch (e) {
        return -1;
      }
    },
    // The latest picture in figures: its size, how many colours it has and how much of it
    // is not black.
    frameSummary: () => {
      if (!latest) return null;
      const colours = new Set();
      let lit = 0;
      const d = screenContext.getImageData(0, 0, screen.width, screen.height).data;
      for (let i = 0; i < d.length; i += 4) {
        const rgb = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        colours.add(rgb);
        if (rgb !== 0) ++lit;
      }
      return { width: screen.width, height: screen.height, number: status.lastFrame,
               colours: colours.size, litFraction: lit / (d.length / 4) };
    },
    state: () => (running() ? { ...view } : null),
    share: shareLink,
  };

  layout();
  wake();
  startWorker().then(loadProgram);
})();
