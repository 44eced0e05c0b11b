// Loading and the poster: the service worker that keeps the folder for offline visits, the
// files the show needs downloaded with a loading bar that only goes forward (the build's
// files.json gives every size up front), the poster's text, and the messages that say what
// went wrong and what the visitor can do.

const $ = (id) => document.getElementById(id);

export function createLoader(status) {
  const poster = $('poster');
  const playBig = $('play-big');
  const loadText = $('load-text');
  let total = 0;   // bytes of every file to load, from files.json
  let shown = 0;   // the share of it the bar shows; never less than before
  let worker = null;

  function progress() {
    if (status.phase !== 'loading' || !total) return;
    shown = Math.max(shown, Math.min(1, status.loaded / total));
    $('load-done').style.width = (100 * shown).toFixed(1) + '%';
    loadText.textContent = `Loading ${Math.floor(100 * shown)} % ` +
        `(${(shown * total / 1e6).toFixed(1)} of ${(total / 1e6).toFixed(1)} MB)`;
  }

  // The message over the picture (the poster, before the start).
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
    $('player').append(failure);
    console.error(`vortalo: ${status.failure}`);
  }

  // Stops the page with a message: what went wrong, and what the visitor can do.
  function fail(title, what, todo) {
    if (status.phase === 'failed') return;
    status.phase = 'failed';
    notice(title, what, todo);
    playBig.disabled = true;
    loadText.textContent = 'Could not load';
  }

  // Why a file could not be had, for the message.
  function failLoad(name, why) {
    if (navigator.onLine === false || why === 'network') {
      fail('The show could not be loaded.',
           `${name} could not be downloaded: the server could not be reached.`,
           'Check the connection and reload the page. Once it has played, the page also ' +
           'plays offline.');
    } else {
      fail('The show could not be loaded.', `${name} ${why}.`,
           'Reload the page. If this happens again, the copy of the show on this server is ' +
           'broken: it needs all the files of the web folder as the build wrote them.');
      if (worker) worker.postMessage({ forget: [name] });
    }
  }

  // A file of the folder, whole, as bytes, counted in the loading bar; rejects with the
  // reason in words (`missing` set when the server does not have it).
  async function download(name) {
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
    const size = Number(response.headers.get('Content-Length')) || 0;
    const chunks = [];
    let length = 0;
    try {
      const reader = response.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        chunks.push(value);
        length += value.length;
        status.loaded += value.length;
        progress();
      }
    } catch (e) {
      throw new Error('network');
    }
    if (size && length !== size) throw new Error(`arrived incomplete (${length} of ${size} bytes)`);
    const bytes = new Uint8Array(length);
    let at = 0;
    for (const c of chunks) {
      bytes.set(c, at);
      at += c.length;
    }
    return bytes;
  }

  return {
    fail,
    failLoad,
    download,

    // What the page loads before the show can start, with the sizes: {load: {name: bytes},
    // dataFiles: [names]}. The total is known from here on.
    async fileList() {
      let response;
      try {
        response = await fetch('files.json');
      } catch (e) {
        throw new Error('network');
      }
      if (!response.ok) throw new Error(`is missing on the server (HTTP ${response.status})`);
      const list = await response.json();
      total = Object.values(list.load).reduce((sum, size) => sum + size, 0);
      progress();
      return list;
    },
    // A file loaded whole without its own progress (the program's script).
    count(bytes) {
      status.loaded += bytes;
      progress();
    },

    // The service worker, which keeps the folder for offline visits: on a first visit the
    // page waits for it (briefly) so that the program and the data files pass through it
    // and are downloaded once; then it asks it to fill in the rest.
    startWorker() {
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
    },
    fillCache() {
      if (!worker) return;
      const loaded = [location.href, ...performance.getEntriesByType('resource').map((e) => e.name)];
      worker.postMessage({ fill: loaded });
    },

    // The program is there: the poster says how long the show is, or why it cannot play.
    ready(text) {
      status.phase = 'ready';
      playBig.disabled = false;
      $('load').classList.add('ready');
      loadText.textContent = text;
    },
    // The show cannot play: a data file is missing on the server. Said before Play.
    cannotPlay(missing) {
      fail('The show cannot play here.',
           `${missing.join(', ')} ${missing.length > 1 ? 'are' : 'is'} missing on the server.`,
           'The copy of the show on this server is incomplete: it needs all the files of the ' +
           'web folder as the build wrote them. Reload the page once they are there.');
      loadText.textContent = 'Cannot play';
    },
    hide() {
      poster.hidden = true;
    },
  };
}
