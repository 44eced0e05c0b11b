// The picture: the canvas that holds the show's frame at its own size (the browser's
// compositor scales it), its place on the page, the animation frames' rate (for the
// program's pacing), full screen, picture-in-picture, the on-screen display, and the
// frame saved as a PNG.

const $ = (id) => document.getElementById(id);

export function createPicture(status) {
  const stage = $('stage');
  const player = $('player');
  const bar = $('bar');
  const screen = $('screen');
  const context = screen.getContext('2d', { alpha: false });
  const osd = $('osd');

  // A view that shares the stage with the picture (js/xray.js): `room(width, height)` says
  // what it leaves the picture (null: the whole stage), `placed(...)` hears where the
  // picture went.
  let sharer = null;

  // The largest 4:3 area of the stage (all the width on a phone held upright), or of the
  // room a view beside it leaves, at the top of that room.
  function layout() {
    const width = stage.clientWidth;
    const height = stage.clientHeight;
    const room = sharer ? sharer.room(width, height) : null;
    const beside = !!room;
    const areaWidth = Math.min(room ? room.width : width, Math.floor((room ? room.height : height) * 4 / 3));
    const areaHeight = Math.floor(areaWidth * 3 / 4);
    player.style.width = areaWidth + 'px';
    player.style.height = areaHeight + 'px';
    player.style.marginLeft = beside ? Math.floor((room.width - areaWidth) / 2) + 'px' : '';
    stage.classList.toggle('beside', beside);
    // With room under the picture (a phone held upright), the bar and the panels go there
    // and the bar stays.
    const below = !beside && height - areaHeight >= 160;
    stage.classList.toggle('below', below);
    player.classList.toggle('below', below);
    if (below) bar.classList.remove('hide');
    const ratio = window.devicePixelRatio || 1;
    // Below the show's own size (a small window) the compositor's smooth scaling keeps the
    // picture readable; above it, square pixels, which also cost the compositor a third of
    // smooth scaling.
    screen.classList.toggle('smooth', areaWidth * ratio < screen.width ||
                                      areaHeight * ratio < screen.height);
    if (sharer) {
      sharer.placed({ width, height, beside, below, picture: {
        left: player.offsetLeft, top: player.offsetTop, width: areaWidth, height: areaHeight } });
    }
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

  // Picture-in-picture: the canvas drawn at 4:3 into a second one, whose stream a video
  // element plays in the browser's floating window.
  const pip = { canvas: null, context: null, video: null };
  const pipSupported = !!(document.pictureInPictureEnabled &&
                          HTMLCanvasElement.prototype.captureStream &&
                          HTMLVideoElement.prototype.requestPictureInPicture);
  const inPip = () => !!pip.video && document.pictureInPictureElement === pip.video;
  function paintPip() {
    pip.context.drawImage(screen, 0, 0, pip.canvas.width, pip.canvas.height);
  }

  let osdTimer = 0;

  return {
    screen,
    ticks,
    tick,
    layout,
    pipSupported,
    share(view) {
      sharer = view;
    },

    // A picture as RGBA bytes (a view of the program's memory) of which rows [from, to)
    // changed: they go straight into the canvas. A picture that did not change is not
    // painted.
    paint(pixels, width, height, from, to) {
      if (screen.width !== width || screen.height !== height) {
        screen.width = width;
        screen.height = height;
        layout();
        from = 0;
        to = height;
      }
      if (to <= from) return;
      context.putImageData(new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset,
          width * height * 4), width, height), 0, 0, 0, from, width, to - from);
      ++status.framesPainted;
      if (inPip()) paintPip();
    },

    fullscreen() {
      if (document.fullscreenElement || document.webkitFullscreenElement) {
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
    },
    isFullscreen: () => !!(document.fullscreenElement || document.webkitFullscreenElement),

    // Picture-in-picture on and off; `playing(on)` hears the floating window's own play
    // and pause buttons.
    async pictureInPicture(playing) {
      if (!pipSupported) return;
      if (inPip()) {
        await document.exitPictureInPicture().catch(() => {});
        return;
      }
      if (!pip.video) {
        pip.canvas = document.createElement('canvas');
        pip.canvas.width = 640;
        pip.canvas.height = 480;
        pip.context = pip.canvas.getContext('2d', { alpha: false });
        pip.context.imageSmoothingEnabled = false;
        pip.video = document.createElement('video');
        pip.video.muted = true;
        pip.video.playsInline = true;
        pip.video.srcObject = pip.canvas.captureStream();
        pip.video.addEventListener('pause', () => { if (inPip()) playing(false); });
        pip.video.addEventListener('play', () => { if (inPip()) playing(true); });
      }
      paintPip();
      try {
        await pip.video.play();
        await pip.video.requestPictureInPicture();
      } catch (e) {
        console.warn('vortalo: no picture-in-picture:', e.message);
      }
    },
    inPictureInPicture: inPip,
    pipVideo: () => pip.video,

    // The on-screen display over the picture (never in the frame): a headline and a line of
    // details; `hold` keeps it, else it fades after 1.5 s.
    osd(text, hold) {
      osd.textContent = text;
      osd.classList.add('on');
      clearTimeout(osdTimer);
      if (!hold) osdTimer = setTimeout(() => osd.classList.remove('on'), 1500);
    },
    hideOsd() {
      clearTimeout(osdTimer);
      osd.classList.remove('on');
    },

    // The frame on screen as a PNG download, at the show's own pixels.
    screenshot(rgba, width, height, number) {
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
    },

    // For tests: the canvas's pixels in figures, and their hash as the program hashes a
    // frame (FNV-1a over the red, green and blue bytes).
    summary() {
      const colours = new Set();
      let lit = 0;
      const d = context.getImageData(0, 0, screen.width, screen.height).data;
      for (let i = 0; i < d.length; i += 4) {
        const rgb = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        colours.add(rgb);
        if (rgb !== 0) ++lit;
      }
      return { width: screen.width, height: screen.height, number: status.lastFrame,
               colours: colours.size, litFraction: lit / (d.length / 4) };
    },
    hash() {
      const d = context.getImageData(0, 0, screen.width, screen.height).data;
      let h = 0x811c9dc5;
      for (let i = 0; i < d.length; i += 4) {
        for (let c = 0; c < 3; ++c) {
          h ^= d[i + c];
          h = Math.imul(h, 0x01000193) >>> 0;
        }
      }
      return h;
    },
  };
}
