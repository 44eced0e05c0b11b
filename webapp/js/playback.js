// The show as it plays: the program's pictures to the canvas (and what they tell of the
// show's progress and of a seek that landed), the note while a seek runs ahead unseen, the
// on-screen display as a visitor reads it (its time going on while it shows), and the
// page's own animation frames only while the picture moves (a paused show, its end or a
// failure cost nothing; a timer looks at the state then).

export function createPlayback(page, { refresh }) {
  const { status, engine, picture, bar } = page;
  const osd = document.getElementById('osd');
  let lastFrameAt = 0;
  let inSeek = false;  // a seek is running ahead, unseen
  let ticking = false;
  let stateAt = 0;

  // A picture from the program: `number` is the latest show frame in it, `last` the end.
  function showFrame(pixels, width, height, number, last, blended, from, to) {
    picture.paint(pixels, width, height, from, to);
    const previous = status.lastFrame;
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
    // The visitor's seek has landed: after a jump (the frames are not the next ones) or there.
    const jumped = number < previous || number > previous + 3;
    if (page.seekGoal >= 0 && (inSeek || jumped || Math.abs(number - page.seekGoal) <= 2)) {
      page.seekGoal = -1;
    }
    if (inSeek) {
      inSeek = false;
      picture.hideOsd();
    }
    status.phase = last ? 'ended' : 'running';
    if (last || !ticking) refresh();
    if (!last && !ticking) wake();
  }

  // The part, the time and the show's length, then the details; or, when the display says
  // the speed, the speed, then the part and the time.
  function osdText(s) {
    const part = page.hidden ? 'The hidden part' : s.part >= 0 ? page.facts.parts[s.part].title : '';
    const length = s.length > 0 ? ` / ${engine.clock(s.length)}` : '';
    const position = `${part}  ${engine.time(s.retrace)}${length}`;
    if (s.osdSpeed) return `Speed ${s.speed}x\n${position}`;
    const details = [`retrace ${s.retrace}`];
    if (s.paused) details.push('paused');
    if (s.speed !== 1) details.push(`speed ${s.speed}x`);
    if (s.muted) details.push('muted');
    else if (s.volume !== 100 && s.music) details.push(`volume ${s.volume} %`);
    return `${position}\n${details.join(' \u00b7 ')}`;
  }

  const moving = () => picture.ticks.period === 0 && status.phase !== 'failed' ||
                       status.phase === 'running' && !page.view.paused && !page.view.ended;
  function animationFrame(now) {
    picture.tick(now);
    if (page.running() && now - stateAt > (bar.shown() ? 100 : 500)) {
      stateAt = now;
      refresh();
    }
    if (moving()) {
      requestAnimationFrame(animationFrame);
    } else {
      ticking = false;
      picture.ticks.times = [];
    }
  }
  function wake() {
    if (ticking || !moving()) return;
    ticking = true;
    requestAnimationFrame(animationFrame);
  }
  setInterval(() => {
    if (ticking) return;
    if (page.running()) refresh();
    wake();
  }, 250);

  return {
    showFrame,
    wake,
    seeking: () => inSeek,

    // A seek runs the show again unseen up to the target: the display says how far it is.
    seekProgress(number) {
      inSeek = true;
      const goal = page.seekGoal;
      osd.textContent = goal > 0 ?
          `Seeking ${engine.clock(goal)} \u2026 ${Math.min(99, Math.round(100 * number / goal))} %` :
          `Seeking \u2026 ${engine.clock(number)}`;
      osd.classList.add('on');
    },

    // The on-screen display, as a visitor reads it: the part and the time, then the details.
    osd(hold) {
      status.osd = osdText(engine.state());
      if (!inSeek) picture.osd(status.osd, hold);
    },
    // While it shows, its time goes on with the show's state `s`.
    followOsd(s) {
      if (inSeek || !osd.classList.contains('on')) return;
      status.osd = osdText(s);
      osd.textContent = status.osd;
    },
  };
}
