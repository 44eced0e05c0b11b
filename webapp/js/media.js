// The Media Session: what the browser shows of the show outside the page (media keys, a
// phone's notification and lock screen, the picture-in-picture window's buttons), the title
// with the part playing, the group, the artwork, where the show is, and the actions that
// play, pause, seek and change parts from there.

const kArtist = 'QUILLMOSS';
const kSeekSeconds = 10;

export function createMediaSession(page) {
  const session = navigator.mediaSession;
  const actions = {};
  let title = '';
  let state = '';
  let positionAt = 0;
  let position = null;  // the position state last set

  // The browser's actions, each kept for tests (window.vortalo.mediaAction).
  function on(name, handler) {
    actions[name] = handler;
    try {
      if (session) session.setActionHandler(name, handler);
    } catch (e) { /* an action this browser does not know */ }
  }

  return {
    actions,
    // Once the program is there: the handlers. Seconds become retraces at the show's rate.
    ready() {
      const rate = page.facts.frameRate;
      on('play', () => page.play(true));
      on('pause', () => page.play(false));
      on('seekbackward', (d) => page.command('seekBy', -((d && d.seekOffset) || kSeekSeconds)));
      on('seekforward', (d) => page.command('seekBy', (d && d.seekOffset) || kSeekSeconds));
      on('seekto', (d) => page.seekTo(Math.round(d.seekTime * rate)));
      on('previoustrack', () => page.command('previousPart'));
      on('nexttrack', () => page.command('nextPart'));
      this.update(null, false);
    },

    // Follows the viewer's state `s` (null before the start).
    update(s, ended) {
      if (!session) return;
      const part = s && !ended && s.part >= 0 ? page.facts.parts[s.part].title : '';
      const t = part ? `VORTALO \u00b7 ${part}` : 'VORTALO';
      if (t !== title && window.MediaMetadata) {
        title = t;
        const icon = (src, sizes) => ({ src: new URL(src, location.href).href, sizes, type: 'image/png' });
        session.metadata = new MediaMetadata({
          title: t, artist: kArtist, album: 'VORTALO (1994)',
          artwork: [icon('vortalo-128.png', '128x128'), icon('preview.png', '640x480')],
        });
      }
      // The position goes to the browser when the state (or the speed) changes, after a
      // jump, and once a second while the show plays (the browser moves it on by itself in between).
      const playing = !s ? 'none' : ended || s.paused ? 'paused' : 'playing';
      const rate = page.facts.frameRate;
      const seconds = s ? Math.min(s.retrace, s.length) / rate : 0;
      const now = performance.now();
      const moved = position && Math.abs(position.position + (playing === 'playing' ?
          (now - positionAt) / 1000 * position.playbackRate : 0) - seconds) > 0.5;
      const told = s ? `${playing} ${s.speed}` : playing;
      if (told === state && now - positionAt < 1000 && !moved) return;
      state = told;
      positionAt = now;
      session.playbackState = playing;
      if (s && s.length > 0 && session.setPositionState) {
        position = { duration: s.length / rate, playbackRate: playing === 'playing' ? s.speed : 1,
                     position: seconds };
        try {
          session.setPositionState(position);
        } catch (e) { /* a position the browser would not take */ }
      }
    },

    // For tests: what the browser was told.
    report() {
      const m = session && session.metadata;
      return { title: m ? m.title : '', artist: m ? m.artist : '',
               artwork: m ? m.artwork.map((a) => a.src) : [],
               playbackState: session ? session.playbackState : 'none',
               actions: Object.keys(actions), position };
    },
  };
}
