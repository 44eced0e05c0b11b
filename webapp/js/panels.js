// The panels over the picture (under it on a phone held upright): the keys (the viewer
// core's one table, asked of the program), the show (its parts with their start times, to
// play from, the music, the credits), the speeds to choose from and the link to share.

const $ = (id) => document.getElementById(id);
const kPanels = ['keys', 'about', 'speed-panel', 'share-panel'];

export function createPanels(page, { opened }) {
  function close() {
    for (const p of kPanels) $(p).hidden = true;
  }
  function open(id) {
    for (const p of kPanels) $(p).hidden = p !== id;
    opened();
  }
  for (const p of kPanels) $(p).querySelector('.close').addEventListener('click', close);

  return {
    close,
    open,
    // The panel open, or undefined.
    current: () => kPanels.find((p) => !$(p).hidden),
    toggle(id) {
      if ($(id).hidden) open(id); else close();
    },

    keyList(rows) {
      const table = $('keys-table');
      table.textContent = '';
      for (const row of [...rows, { keys: '?', does: 'this list' }]) {
        const tr = document.createElement('tr');
        for (const text of [row.keys, row.does]) {
          const td = document.createElement('td');
          td.textContent = text;
          tr.append(td);
        }
        table.append(tr);
      }
    },

    // The program's speeds, each a menu item that plays at it (`choose(speed)`).
    speedList(speeds, choose) {
      const list = $('speed-list');
      list.textContent = '';
      for (const speed of speeds) {
        const item = document.createElement('button');
        item.setAttribute('role', 'menuitemradio');
        item.setAttribute('aria-checked', String(speed === 1));
        item.dataset.speed = String(speed);
        item.textContent = speed === 1 ? '1x (normal)' : `${speed}x`;
        item.addEventListener('click', () => {
          close();
          choose(speed);
        });
        list.append(item);
      }
    },
    // The speed playing, marked.
    speedIs(speed) {
      for (const item of $('speed-list').children) {
        item.setAttribute('aria-checked', String(Number(item.dataset.speed) === speed));
      }
    },

    // The parts with where they start (with music or without), each a button that plays
    // from there; none in the hidden part.
    partList(music) {
      const table = $('about-parts');
      table.textContent = '';
      page.facts.parts.forEach((part, i) => {
        const row = document.createElement('tr');
        const name = document.createElement('td');
        const go = document.createElement('button');
        go.textContent = part.title;
        go.title = `Play from ${part.title}`;
        go.disabled = page.hidden;
        go.addEventListener('click', () => {
          close();
          page.playPart(i);
        });
        name.append(go);
        const at = document.createElement('td');
        at.className = 'at';
        at.textContent = page.engine.clock(part.start[music ? 'music' : 'silent']);
        row.append(name, at);
        table.append(row);
      });
    },

    // The link, copied to the clipboard when the browser lets the page.
    async share({ link, at }) {
      let copied = false;
      try {
        await navigator.clipboard.writeText(link);
        copied = true;
      } catch (e) {
        copied = false;
      }
      $('share-title').textContent = copied ? 'Link copied' :
                                     at ? 'The link to this moment' : 'The link to the show';
      $('share-link').value = link;
      $('share-what').textContent = at ? `It opens the show at ${at}.` :
                                    'It opens the show at its start.';
      open('share-panel');
      if (!copied) $('share-link').select();
    },
  };
}
