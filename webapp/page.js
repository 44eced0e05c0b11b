// The page around the show: loads the data files into the program's file system, starts
// the program on the visitor's click with the address's first parameter, draws its frames
// on the canvas at the browser's animation-frame rate, plays its sound through Web Audio
// (the audio worklet of sound_worklet.js), and passes Escape on. The viewer's keys (Space,
// Right, Page Down, Page Up, Home), the row of parts and the progress bar under the canvas
// move around in the show; the address follows the show (#part=NAME, #t=RETRACE) and a show
// opened at such an address starts there. `window.vortalo` reports what happened, for tests.
'use strict';

(function () {
  const kDataFiles = ['kvmusic1.dat', 'kvmusic2.dat', 'kvmusic3.dat', 'kvgraph1.dat'];
  const kEscMake = 0x01;
  const kEscBreak = 0x81;

  const stage = document.getElementById('stage');
  const screen = document.getElementById('screen');
  const screenContext = screen.getContext('2d', { alpha: false });
  const startButton = document.getElementById('start');
  const startText = document.getElementById('start-text');
  const fullscreenButton = document.getElementById('fullscreen');
  const controls = document.getElementById('controls');
  const partsRow = document.getElementById('parts');
  const progressBar = document.getElementById('progress-done');

  // The viewer's commands, in the program's order (hw::ShowCommand).
  const kCommands = { pause: 0, step: 1, next: 2, previous: 3, home: 4, jumpTo: 5 };
  const kKeys = { ' ': 'pause', ArrowRight: 'step', PageDown: 'next', PageUp: 'previous',
                  Home: 'home' };
  let parts = [];       // {name, button}, in show order
  let partStarts = null;  // retraces, once the program knows whether music plays
  let showLength = 1;
  let currentPart = -1;
  let addressAt = 0;     // when the address was last brought up to date

  // The latest frame at its own size (320x400 or 720x400).
  const source = document.createElement('canvas');
  const sourceContext = source.getContext('2d', { alpha: false });
  let image = null;
  let dirty = false;

  const status = {
    phase: 'loading',  // loading, ready, running, ended, failed
    lastFrame: -1,     // number of the latest frame the program finished
    framesPainted: 0,  // canvas updates
    clickedAt: 0,
    firstFrameAt: 0,
    missingFiles: [],
    audioFrames: 0,    // sample frames taken from the program's ring
    audioPeak: 0,      // loudest sample taken, 0..32768
    longestGapMs: 0,   // longest wall time between two frames (a precalculation)
    longestGapBefore: -1,  // the frame after that gap
    caption: '',       // the program's caption: the part, and whether it is paused
    pacing: 'none',    // blend: pictures blended to the animation frames; exact: whole frames
    animationHz: 0,    // the animation frames' rate as measured, 0 while not known
  };
  let lastFrameAt = 0;

  let audioContext = null;
  let audioNode = null;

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

  // The largest 4:3 area in the stage; the canvas holds the frame enlarged by whole numbers
  // to at least that many device pixels.
  function layout() {
    const width = stage.clientWidth;
    const height = stage.clientHeight - controls.offsetHeight;
    let areaWidth = Math.min(width, Math.floor(height * 4 / 3));
    let areaHeight = Math.floor(areaWidth * 3 / 4);
    screen.style.width = areaWidth + 'px';
    screen.style.height = areaHeight + 'px';
    const ratio = window.devicePixelRatio || 1;
    const kx = Math.max(1, Math.ceil(areaWidth * ratio / source.width));
    const ky = Math.max(1, Math.ceil(areaHeight * ratio / source.height));
    if (screen.width !== source.width * kx || screen.height !== source.height * ky) {
      screen.width = source.width * kx;
      screen.height = source.height * ky;
    }
    dirty = image !== null;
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

  function paint(now) {
    tick(now);
    if (dirty) {
      sourceContext.putImageData(image, 0, 0);
      screenContext.imageSmoothingEnabled = false;
      screenContext.drawImage(source, 0, 0, screen.width, screen.height);
      dirty = false;
      ++status.framesPainted;
    }
    requestAnimationFrame(paint);
  }

  // Called by the program with each picture as RGBA bytes; `number` is the latest show
  // frame in it.
  function showFrame(pixels, width, height, number, last, blended) {
    if (!image || image.width !== width || image.height !== height) {
      image = new ImageData(width, height);
      source.width = width;
      source.height = height;
      layout();
    }
    image.data.set(pixels);
    dirty = true;
    status.lastFrame = number;
    status.pacing = blended ? 'blend' : 'exact';
    const now = performance.now();
    if (!status.firstFrameAt) status.firstFrameAt = now;
    if (lastFrameAt && now - lastFrameAt > status.longestGapMs) {
      status.longestGapMs = now - lastFrameAt;
      status.longestGapBefore = number;
    }
    lastFrameAt = now;
    if (last) status.phase = 'ended';
    followShow(number, last);
  }

  // ---- Moving around in the show -------------------------------------------------------

  function makePartsRow() {
    const count = Module._vortalo_part_count();
    for (let i = 0; i < count; ++i) {
      const name = Module.UTF8ToString(Module._vortalo_part_name(i));
      const button = document.createElement('button');
      button.textContent = name;
      button.title = 'Jump to ' + name;
      button.addEventListener('click', () => {
        button.blur();
        jumpToPart(i);
      });
      partsRow.appendChild(button);
      parts.push({ name, button });
    }
    layout();
  }

  function jumpToPart(index) {
    if (status.phase === 'ready') {
      history.replaceState(null, '', '#part=' + parts[index].name);
      start();
    } else if (status.phase === 'running' && partStarts) {
      Module._vortalo_command(kCommands.jumpTo, partStarts[index]);
    }
  }

  // Where the address asks the show to start: program options, or none.
  function addressStart() {
    const hash = location.hash.slice(1);
    const part = /^part=([a-z-]+)$/.exec(hash);
    if (part && parts.some((p) => p.name === part[1])) return ['--part', part[1]];
    const at = /^t=(\d{1,9})$/.exec(hash);
    if (at) return ['--at', at[1]];
    return [];
  }

  // The row, the bar and the address follow the frame just shown.
  function followShow(number, last) {
    if (!partStarts) {
      partStarts = parts.map((p, i) => Module._vortalo_part_start(i));
      showLength = Module._vortalo_show_length();
    }
    let part = 0;
    for (let i = 0; i < partStarts.length; ++i) if (partStarts[i] <= number) part = i;
    if (part !== currentPart) {
      if (currentPart >= 0) parts[currentPart].button.classList.remove('current');
      parts[part].button.classList.add('current');
      currentPart = part;
    }
    progressBar.style.width = Math.min(100, 100 * number / showLength).toFixed(2) + '%';
    // A moment to share: the part near its start, else the retrace; once a second, and at
    // once while paused.
    const now = performance.now();
    const paused = status.caption.endsWith('(paused)');
    if (!last && (paused || now - addressAt > 1000)) {
      addressAt = now;
      const nearStart = !paused && number - partStarts[part] < 140;
      const hash = nearStart ? 'part=' + parts[part].name : 't=' + number;
      if (location.hash !== '#' + hash) history.replaceState(null, '', '#' + hash);
    }
  }

  function caption(text) {
    status.caption = text;
    document.title = text;
  }

  // The sound device: an AudioContext at the player's rate if the browser allows it (else
  // at its own), played by the processor of sound_worklet.js on the audio thread. It asks
  // for samples as it needs them; they are pulled here from the program's ring. Audio
  // worklets need a secure page (https or localhost); elsewhere the show runs silently.
  function audioStart(rate) {
    if (!window.AudioContext || !window.AudioWorkletNode) return false;
    try {
      audioContext = new AudioContext({ sampleRate: rate });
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
    context.audioWorklet.addModule('sound_worklet.js').then(() => {
      if (audioContext !== context) return;  // stopped in the meantime
      audioNode = new AudioWorkletNode(context, 'vortalo-sound', {
        numberOfInputs: 0,
        outputChannelCount: [2],
        processorOptions: { rate },
      });
      audioNode.port.onmessage = (event) => pullSound(event.data);
      audioNode.connect(context.destination);
    }).catch((e) => console.warn('vortalo: no sound:', e));
    context.resume();
    return true;
  }

  function audioPause(paused) {
    if (!audioContext || audioContext.state === 'closed') return;
    if (paused) {
      audioContext.suspend();
    } else {
      audioContext.resume();
    }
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
  }

  function start() {
    if (status.phase !== 'ready') return;
    status.phase = 'running';
    status.clickedAt = performance.now();
    startButton.hidden = true;
    Module.callMain([...addressStart(), ...firstParameter()]);
  }

  function onKey(event, code) {
    if (status.phase !== 'running') return;
    if (event.key === 'Escape') {
      Module._vortalo_key(code);
      event.preventDefault();
    } else if (code === kEscMake && kKeys[event.key]) {
      // Right arrow held down steps on; the other keys act once a press.
      if (!event.repeat || event.key === 'ArrowRight') {
        Module._vortalo_command(kCommands[kKeys[event.key]], 0);
      }
      event.preventDefault();
    }
  }

  // An address edited while the show runs: go there.
  function onAddressChange() {
    if (status.phase !== 'running' || !partStarts) return;
    const asked = addressStart();
    if (asked[0] === '--part') {
      Module._vortalo_command(kCommands.jumpTo, partStarts[parts.findIndex((p) => p.name === asked[1])]);
    } else if (asked[0] === '--at') {
      Module._vortalo_command(kCommands.jumpTo, Number(asked[1]));
    }
  }

  window.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    preRun: [() => {
      Module.FS.mkdir('/show');
      for (const name of kDataFiles) {
        Module.addRunDependency(name);
        fetch(name)
          .then((response) => (response.ok ? response.arrayBuffer() : null))
          .catch(() => null)
          .then((data) => {
            // A missing file is the program's to report, as on the command line.
            if (data) {
              Module.FS.writeFile('/show/' + name, new Uint8Array(data));
            } else {
              status.missingFiles.push(name);
            }
            Module.removeRunDependency(name);
          });
      }
    }],
    onRuntimeInitialized: () => {
      status.phase = 'ready';
      makePartsRow();
      startButton.disabled = false;
      startText.textContent = 'Click to start';
    },
    onAbort: () => {
      status.phase = 'failed';
    },
    vortaloPage: { showFrame, audioStart, audioStop, audioPause, caption, ticks },
  };

  startButton.addEventListener('click', start);
  window.addEventListener('keydown', (event) => onKey(event, kEscMake));
  window.addEventListener('keyup', (event) => onKey(event, kEscBreak));
  window.addEventListener('hashchange', onAddressChange);
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  fullscreenButton.addEventListener('click', () => {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen();
    }
    fullscreenButton.blur();
  });

  // What tests and curious visitors can ask.
  window.vortalo = {
    status: () => ({
      ...status,
      clickToFirstFrameMs: status.firstFrameAt ? status.firstFrameAt - status.clickedAt : -1,
      audio: audioContext ? audioContext.state : 'none',
      audioNode: audioNode ? audioNode.constructor.name : 'none',
      audioRate: audioContext ? audioContext.sampleRate : 0,
      underruns: status.phase === 'loading' ? 0 : Module._vortalo_audio_underruns(),
    }),
    // FNV-1a of frame n's red, green and blue bytes, or -1 before it was shown.
    frameHash: (n) => Module._vortalo_frame_hash(n),
    // The latest frame in figures: its size, how many colours it has and how much of it
    // is not black.
    frameSummary: () => {
      if (!image) return null;
      const colours = new Set();
      let lit = 0;
      const d = image.data;
      for (let i = 0; i < d.length; i += 4) {
        const rgb = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        colours.add(rgb);
        if (rgb !== 0) ++lit;
      }
      return { width: image.width, height: image.height, number: status.lastFrame,
               colours: colours.size, litFraction: lit / (d.length / 4) };
    },
  };

  layout();
  requestAnimationFrame(paint);
})();
