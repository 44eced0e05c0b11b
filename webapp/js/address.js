// The address and sharing. The show's parameter is the query (?nomusic, ?+). The address
// follows the show: #t=mm:ss once a second while it plays, to the hundredth while paused,
// nothing in the hidden part or after the end. An address with #t= (minutes and seconds,
// seconds or a retrace) or #part=NAME starts the show there, and editing it while the show
// runs goes there. The share button gives the link to the moment on screen.

// The show's one parameter: the query up to the first '&', so that "index.html?nomusic"
// and "index.html?+" reach the program as "nomusic" and "+".
export function showParameter() {
  const query = location.search.slice(1).split('&')[0];
  try {
    return decodeURIComponent(query);
  } catch (e) {
    return query;
  }
}

export function createAddress(page) {
  const { engine } = page;
  let writtenAt = 0;
  const plain = () => location.pathname + location.search;

  // Where the address asks the show to start: {part} (an index), {retrace}, or null. The
  // hidden part has no moments.
  function asked() {
    if (page.hidden) return null;
    const hash = location.hash.slice(1);
    const part = /^part=([a-z-]+)$/.exec(hash);
    if (part) {
      const i = page.facts.parts.findIndex((p) => p.name === part[1]);
      if (i >= 0) return { part: i, name: part[1] };
    }
    // A moment after the end (a link from a longer show) is none: the show starts at its start.
    const at = /^t=([0-9:.s]{1,16})$/.exec(hash);
    if (at) {
      const retrace = engine.parsePosition(at[1]);
      if (retrace >= 0 && retrace < page.length()) return { retrace, text: at[1] };
    }
    return null;
  }

  return {
    // The program's options for where the address starts the show.
    startOptions() {
      const a = asked();
      if (!a) return [];
      return a.name ? ['--part', a.name] : ['--at', a.text];
    },
    // An address edited while the show runs: the retrace it names, or -1.
    target() {
      const a = asked();
      if (!a) return -1;
      return a.name ? page.facts.parts[a.part].start[page.view.music ? 'music' : 'silent'] : a.retrace;
    },
    startAtPart(name) {
      history.replaceState(null, '', '#part=' + name);
    },
    clear() {
      if (location.hash) history.replaceState(null, '', plain());
    },
    // Follows the viewer's state `s`.
    follow(s, ended, seeking) {
      if (page.hidden || ended || seeking) return;
      const now = performance.now();
      if (!s.paused && now - writtenAt < 1000) return;
      writtenAt = now;
      const hash = '#t=' + (s.paused ? engine.time(s.retrace) : engine.clock(s.retrace));
      if (location.hash !== hash) history.replaceState(null, '', hash);
    },
    // The link to the moment on screen, and whether it has one.
    shareLink() {
      const base = location.href.split('#')[0];
      if (page.hidden || !page.running() || page.status.phase === 'ended') return { link: base };
      const at = engine.time(page.view.retrace);
      return { link: `${base}#t=${at}`, at };
    },
  };
}
