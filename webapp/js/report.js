// window.vortalo: what tests and curious visitors can ask of the page. It never throws.

export function createReport(page, { sound, media, address, xray, keepHashes }) {
  const { status, engine, picture } = page;
  return {
    // Frames are hashed from the start on (call before the show starts).
    keepFrameHashes: keepHashes,
    status() {
      const s = { ...status, ...sound.report(), underruns: 0, view: { ...page.view },
                  clickToFirstFrameMs: status.firstFrameAt ? status.firstFrameAt - status.clickedAt : -1 };
      try {
        if (page.running()) s.underruns = engine.underruns();
      } catch (e) { /* the program is gone */ }
      return s;
    },
    // FNV-1a of frame n's red, green and blue bytes, or -1 before it was shown.
    frameHash(n) {
      try {
        return engine.frameHash(n);
      } catch (e) {
        return -1;
      }
    },
    // The canvas's own pixels hashed the same way: what the visitor sees.
    canvasHash: () => picture.hash(),
    // The latest picture in figures: its size, how many colours it has and how much of it
    // is not black.
    frameSummary: () => (status.lastFrame < 0 ? null : picture.summary()),
    state: () => (page.running() ? { ...page.view } : null),
    share: () => address.shareLink().link,
    // What the program told the page of the show.
    facts: () => page.facts,
    // The Media Session as the browser was told it; an action as the browser would call it.
    media: () => media.report(),
    mediaAction(name, details) {
      if (media.actions[name]) media.actions[name](details);
    },
    // The x-ray view: on or off, the line pointed at and its words, where its parts lie.
    xray: () => xray.report(),
  };
}
