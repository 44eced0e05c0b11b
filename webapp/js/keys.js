// Keys and touches. A key goes to the program, which looks it up in the viewer core's one
// table (the window's): the page keeps no copy. Escape goes to the show itself (it ends),
// or closes a panel; ? shows the key list; every other key (Tab, F5, the browser's own) is
// left to the browser. On the picture a click pauses and resumes and a double-click is full
// screen; a tap shows or hides the controls, and a double tap on the left or right third
// seeks 10 s back or forward, as video pages do.

const $ = (id) => document.getElementById(id);
const kDoubleTapMs = 300;
const kTapSeekSeconds = 10;

export function createKeys(page) {
  const { engine, bar, panels, picture } = page;
  const player = $('player');
  const screen = $('screen');
  const hint = $('tap-hint');
  let pointer = 'mouse';  // the kind of the last pointer on the picture

  function onKeyDown(event) {
    page.lastInput = 'key';
    if (event.ctrlKey || event.metaKey) return;
    const target = event.target;
    const onControl = target instanceof HTMLButtonElement || target instanceof HTMLInputElement;
    if (event.key === 'Escape') {
      if (panels.current()) {
        panels.close();
      } else if (page.running()) {
        engine.escape(true);
      }
      event.preventDefault();
      return;
    }
    if (event.key === '?') {
      panels.toggle('keys');
      event.preventDefault();
      return;
    }
    // A focused button takes Space and Enter; the volume slider its arrows.
    if (onControl && (event.key === ' ' || event.key === 'Enter')) return;
    if (target === $('volume') && event.key.startsWith('Arrow')) return;
    if (page.status.phase === 'ready' && (event.key === ' ' || event.key === 'Enter' || event.key === 'k')) {
      page.start();
      event.preventDefault();
      return;
    }
    // Before the start the table still names full screen (the program takes no command yet).
    if (!page.ready()) return;
    const command = engine.viewerKey(event.key, event.altKey, event.repeat);
    if (!command) return;
    event.preventDefault();
    if (command === 'fullscreen' && !event.repeat) picture.fullscreen();
    if (page.running()) bar.show();
  }
  function onKeyUp(event) {
    if (!page.running()) return;
    if (event.key === 'Escape') {
      if (!panels.current()) engine.escape(false);
    } else {
      engine.viewerKeyUp(event.key);
    }
  }

  // A double tap on a side third of the picture: seek there, and say so on that side.
  let lastTap = { at: 0, side: 0 };
  let tapTimer = 0;
  function tapSide(event) {
    const box = screen.getBoundingClientRect();
    const x = (event.clientX - box.left) / box.width;
    return x < 1 / 3 ? -1 : x > 2 / 3 ? 1 : 0;
  }
  function tapSeek(side) {
    page.command('seekBy', side * kTapSeekSeconds);
    hint.textContent = side < 0 ? `\u00ab ${kTapSeekSeconds} s` : `${kTapSeekSeconds} s \u00bb`;
    hint.className = side < 0 ? 'left on' : 'right on';
    clearTimeout(hint.timer);
    hint.timer = setTimeout(() => { hint.className = hint.className.replace(' on', ''); }, 600);
  }
  function toggleBar() {
    if (bar.shown() && !bar.below()) bar.hide(); else bar.show();
  }
  function onTap(event) {
    const side = tapSide(event);
    const now = performance.now();
    const double = side !== 0 && side === lastTap.side && now - lastTap.at < kDoubleTapMs;
    lastTap = { at: double ? 0 : now, side };
    clearTimeout(tapTimer);
    if (double) {
      tapSeek(side);
    } else if (side === 0) {
      toggleBar();
    } else {
      // A tap on a side waits to see whether a second one follows.
      tapTimer = setTimeout(toggleBar, kDoubleTapMs);
    }
  }

  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  player.addEventListener('pointerdown', (event) => {
    pointer = event.pointerType;
    page.lastInput = 'pointer';
  });
  screen.addEventListener('click', (event) => {
    if (!page.running()) return;
    if (panels.current()) {
      panels.close();
      return;
    }
    if (pointer === 'mouse') {
      page.togglePlay();
      bar.show();
    } else {
      onTap(event);
    }
  });
  // The two clicks paused and resumed: nothing else changes.
  screen.addEventListener('dblclick', () => {
    if (pointer === 'mouse') picture.fullscreen();
  });
  player.addEventListener('pointermove', (event) => {
    if (event.pointerType === 'mouse' && (event.movementX || event.movementY)) bar.show();
  });
  // A button pressed with the mouse or a finger gives the keys back to the player (Space
  // pauses rather than pressing the button again); one reached with Tab keeps them.
  document.addEventListener('click', (event) => {
    const button = event.target.closest && event.target.closest('button');
    if (button && page.lastInput === 'pointer') button.blur();
  });
}
