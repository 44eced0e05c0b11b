// The control bar: play and pause, the time, the part, a scrubber with the parts as chapters
// and a preview of the picture at the pointer's moment, the speed with its menu, mute and
// volume, share, picture-in-picture, the panels' buttons and full screen. Over the picture it shows on
// mouse movement or a tap and hides after 2.5 s; it stays while paused, at the end, while
// the pointer is on it, and on a phone held upright, where it lies under the picture.

const $ = (id) => document.getElementById(id);
const kHideAfterMs = 2500;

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

export function createBar(page) {
  const { engine } = page;
  const player = $('player');
  const bar = $('bar');
  const scrub = $('scrub');
  const done = scrub.querySelector('.done');
  const thumb = scrub.querySelector('.thumb');
  const tip = $('scrub-tip');
  const preview = $('scrub-preview');
  const playButton = $('play');
  const muteButton = $('mute');
  const volumeSlider = $('volume');
  const fullscreenButton = $('fullscreen');
  const pipButton = $('pip');
  const speedButton = $('speed');
  const speedPanel = $('speed-panel');
  let hideTimer = 0;
  let pinned = false;    // the pointer is over the bar
  let dragging = -1;     // the scrubber's retrace while it is dragged
  let storyboard = null; // the scrubber's preview pictures, once asked for

  const shown = () => !bar.hidden && !bar.classList.contains('hide');
  const below = () => player.classList.contains('below');
  const length = () => (page.hidden ? 0 : page.view.length || page.length());

  function show() {
    if (bar.hidden) return;
    bar.classList.remove('hide');
    player.classList.remove('idle');
    clearTimeout(hideTimer);
    hideTimer = setTimeout(maybeHide, kHideAfterMs);
  }
  function maybeHide() {
    const keyFocus = page.lastInput === 'key' && bar.contains(document.activeElement);
    if (pinned || page.view.paused || page.status.phase === 'ended' || page.panels.current() ||
        dragging >= 0 || keyFocus) {
      hideTimer = setTimeout(maybeHide, kHideAfterMs);
      return;
    }
    if (below()) return;
    bar.classList.add('hide');
    player.classList.add('idle');
  }

  // ---- The scrubber: click or drag, seeks on release; the tip shows the picture there,
  // the part and the time.

  function retraceAt(event) {
    const box = scrub.getBoundingClientRect();
    const share = Math.max(0, Math.min(1, (event.clientX - box.left) / box.width));
    const n = length();
    return Math.min(Math.max(0, n - 1), Math.round(share * n));
  }

  // The storyboard, a picture every few seconds of the show with music, made by the build.
  function loadStoryboard() {
    if (storyboard) return;
    storyboard = { ready: false };
    fetch('storyboard.json').then((r) => r.json()).then((index) => {
      Object.assign(storyboard, index, { ready: true });
      preview.style.backgroundImage = `url("${index.image}")`;
      preview.style.width = index.width + 'px';
      preview.style.height = index.height + 'px';
    }).catch(() => {});
  }
  // The storyboard's picture for `retrace`: without music the parts start later, so the
  // retrace is moved to the same place in its part with music.
  function showPreview(retrace) {
    if (!storyboard || !storyboard.ready) return;
    let r = retrace;
    if (!page.view.music) {
      const part = page.facts.parts[engine.partAt(retrace, false)];
      r = part.start.music + retrace - part.start.silent;
    }
    const i = Math.max(0, Math.min(storyboard.count - 1, Math.round(r / storyboard.every)));
    preview.style.backgroundPosition = `-${(i % storyboard.columns) * storyboard.width}px ` +
                                       `-${Math.floor(i / storyboard.columns) * storyboard.height}px`;
  }
  function showTip(retrace) {
    const n = length();
    if (!n) return;
    $('scrub-label').textContent =
        `${page.facts.parts[engine.partAt(retrace, page.view.music)].title} \u00b7 ${engine.clock(retrace)}`;
    showPreview(retrace);
    const box = scrub.getBoundingClientRect();
    // Kept whole over the scrubber (the tip's width is 0 while it is still hidden).
    const half = Math.max(50, tip.offsetWidth / 2, storyboard && storyboard.ready ? storyboard.width / 2 + 4 : 0);
    tip.style.left = Math.max(half, Math.min(box.width - half, box.width * retrace / n)) + 'px';
  }

  scrub.addEventListener('pointerenter', loadStoryboard);
  scrub.addEventListener('pointermove', (event) => {
    if (!page.running() || page.hidden) return;
    const at = retraceAt(event);
    showTip(at);
    if (dragging >= 0) {
      dragging = at;
      page.refresh();
    }
  });
  scrub.addEventListener('pointerdown', (event) => {
    if (!page.running() || page.hidden || event.button > 0) return;
    loadStoryboard();
    scrub.setPointerCapture(event.pointerId);
    scrub.classList.add('drag');
    dragging = retraceAt(event);
    showTip(dragging);
    page.refresh();
    event.preventDefault();
  });
  const endDrag = (event, seek) => {
    if (dragging < 0) return;
    const at = event.type === 'pointerup' ? retraceAt(event) : dragging;
    dragging = -1;
    scrub.classList.remove('drag');
    if (seek) page.seekTo(at);
    show();
  };
  scrub.addEventListener('pointerup', (event) => endDrag(event, true));
  scrub.addEventListener('pointercancel', (event) => endDrag(event, false));

  // ---- The buttons.

  playButton.addEventListener('click', () => { page.togglePlay(); show(); });
  muteButton.addEventListener('click', () => page.command('mute'));
  volumeSlider.addEventListener('input', () => page.command('setVolume', Number(volumeSlider.value)));
  $('share').addEventListener('click', () => page.share());
  $('about-button').addEventListener('click', () => page.panels.toggle('about'));
  $('keys-button').addEventListener('click', () => page.panels.toggle('keys'));
  fullscreenButton.addEventListener('click', () => page.picture.fullscreen());
  pipButton.hidden = !page.picture.pipSupported;
  pipButton.addEventListener('click', () => page.pictureInPicture());
  // The speed menu opens above its button (under the bar on a phone held upright).
  speedButton.addEventListener('click', () => {
    page.panels.toggle('speed-panel');
    if (speedPanel.hidden) return;
    const box = speedButton.getBoundingClientRect();
    const area = player.getBoundingClientRect();
    speedPanel.style.left = Math.max(8, Math.min(area.width - speedPanel.offsetWidth - 8,
                                                 box.right - area.left - speedPanel.offsetWidth)) + 'px';
    const current = speedPanel.querySelector('[aria-checked="true"]');
    if (current && page.lastInput === 'key') current.focus();
  });
  bar.addEventListener('pointerenter', () => { pinned = true; });
  bar.addEventListener('pointerleave', () => { pinned = false; });
  bar.addEventListener('focusin', show);

  function setIcon(button, name, label, title = label) {
    if (button.dataset.icon === name && button.getAttribute('aria-label') === label) return;
    button.dataset.icon = name;
    button.innerHTML = icon(name);
    button.setAttribute('aria-label', label);
    button.title = title;
  }
  // Mute and volume, or neither where the show has no sound (?nomusic, the hidden part).
  function soundControls(volume, muted, music) {
    if (document.activeElement !== volumeSlider) volumeSlider.value = String(volume);
    const quiet = muted || volume === 0;
    setIcon(muteButton, quiet ? 'muted' : 'sound', muted ? 'Unmute' : 'Mute',
            music ? `${muted ? 'Unmute' : 'Mute'} (m)` : 'This show has no sound');
    muteButton.disabled = !music;
    volumeSlider.disabled = !music;
    volumeSlider.hidden = !music;
  }

  return {
    show,
    shown,
    below,
    hide() {
      bar.classList.add('hide');
    },
    dragging: () => dragging >= 0,

    // The bar appears with the show: the scrubber only where the show has a length.
    start() {
      bar.hidden = false;
      scrub.style.visibility = page.hidden ? 'hidden' : '';
    },
    // The parts as chapter marks on the scrubber.
    chapters(music) {
      for (const mark of scrub.querySelectorAll('.mark')) mark.remove();
      const n = length();
      if (!n) return;
      page.facts.parts.forEach((part, i) => {
        if (i === 0) return;
        const mark = document.createElement('div');
        mark.className = 'mark';
        mark.style.left = (100 * part.start[music ? 'music' : 'silent'] / n) + '%';
        scrub.querySelector('.track').append(mark);
      });
      scrub.setAttribute('aria-valuemax', String(n));
    },
    // Before the show: the sound as the visitor left it.
    sound: soundControls,
    // The speed menu's items: the program's speeds.
    speeds(speeds) {
      page.panels.speedList(speeds, (speed) => page.command('setSpeed', speed));
    },
    fullscreenChanged(on) {
      setIcon(fullscreenButton, on ? 'exitFull' : 'full', on ? 'Leave full screen' : 'Full screen',
              on ? 'Leave full screen (f)' : 'Full screen (f)');
    },

    // Follows the viewer's state `s`; `at` is where the show is or is going.
    update(s, ended, at) {
      if (dragging >= 0) at = dragging;
      const n = length();
      $('time-now').textContent = engine.clock(at);
      $('time-length').textContent = page.hidden ? '' : ` / ${engine.clock(n)}`;
      $('chapter').textContent = ended ? 'The end' : s.part >= 0 ? page.facts.parts[s.part].title :
                                 page.hidden ? 'The hidden part' : '';
      const share = n > 0 ? Math.min(1, at / n) : 0;
      done.style.width = (100 * share).toFixed(3) + '%';
      thumb.style.left = (100 * share).toFixed(3) + '%';
      scrub.setAttribute('aria-valuenow', String(at));
      scrub.setAttribute('aria-valuetext', `${engine.clock(at)} of ${engine.clock(n)}`);
      const playing = !s.paused && !ended;
      if (ended) setIcon(playButton, 'again', 'Watch again', 'Watch again (Space)');
      else if (playing) setIcon(playButton, 'pause', 'Pause', 'Pause (Space)');
      else setIcon(playButton, 'play', 'Play', 'Play (Space)');
      soundControls(s.volume, s.muted, s.music);
      const speed = `${s.speed}x`;
      if (speedButton.textContent !== speed) {
        speedButton.textContent = speed;
        speedButton.classList.toggle('off', s.speed !== 1);
        speedButton.setAttribute('aria-label', `Speed ${speed}`);
        page.panels.speedIs(s.speed);
      }
      speedButton.setAttribute('aria-expanded', String(!speedPanel.hidden));
    },
  };
}
