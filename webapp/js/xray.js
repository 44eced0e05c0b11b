// The x-ray view: how the frame on screen is made, drawn by the program (xray/) and painted
// here. It is off until the visitor turns it on (x, or its button on the bar); the program
// says when it turns on or off. On a stage wider than tall it is a column beside the picture,
// the raster timeline's rows beside the picture's lines, with the video memory under the
// picture; otherwise (a phone held upright) it lies under the picture and the bar, and
// scrolls. Pointing at a line of the timeline marks it and lists what was written on it, in
// words: the mouse over it (a click keeps it), a tap, or the arrows with the panel focused.
// It follows the frame on screen: playing, paused, stepped or sought. While it is off,
// nothing of it is drawn and the program is not asked.

const $ = (id) => document.getElementById(id);
const kPanelMin = 320;  // CSS pixels of the column beside the picture
const kPanelMax = 720;
const kMemoryMin = 96;  // CSS pixels under the picture for the video memory, beside the column
const kMemoryStage = 540;  // on a lower stage the video memory goes in the column
const kFingerReach = 14;  // CSS pixels beside the timeline that a finger's tap still counts on
const kTextEveryMs = 250;  // the line's words while the show plays, at most this often
// The pictures at most this often while the show plays (every other animation frame at
// 60 Hz: the view reads the same and costs half); at once when pointed at.
const kDrawEveryMs = 25;
const kLines = 449;        // scan lines in a frame (the timeline's rows with its band)

export function createXray(page, { layout }) {
  const { engine, status } = page;
  const stage = $('stage');
  const player = $('player');
  const view = $('xray');
  const panel = $('xray-panel');
  const memory = $('xray-memory');
  const words = $('xray-line');
  const button = $('xray-button');
  const panelContext = panel.getContext('2d', { alpha: false });
  const memoryContext = memory.getContext('2d', { alpha: false });

  let on = false;
  let due = false;         // something it shows may have changed: draw at the next turn
  let urgent = false;      // and at once (pointed at, turned on, laid out)
  let drawnAt = -1e9;
  let whole = true;        // the canvases need every row (new sizes)
  let place = null;        // where it goes: {beside, width, stripHeight, memory: {width, height}}
  let hover = -1;          // the line under the mouse
  let kept = -1;           // the line clicked, tapped or chosen with the arrows
  let pointed = -1;        // as the program has it
  let pointerType = 'mouse';
  let textAt = 0;
  const report = { drawn: 0, panelRows: 0, memoryDrawn: 0, panelFrame: -1 };

  // The column beside the picture on a stage `width` wide.
  const columnWidth = (width) => Math.max(kPanelMin, Math.min(kPanelMax, Math.round(width * 3 / 8)));
  // The panel's font and lines this many times over: about the text's size on screen.
  const ratio = () => window.devicePixelRatio || 1;
  const scale = () => Math.max(1, Math.min(4, Math.floor(ratio() + 0.25)));

  function show(on_) {
    on = on_;
    view.hidden = !on;
    memory.hidden = !on;
    button.setAttribute('aria-pressed', String(on));
    stage.classList.toggle('xray', on);
    if (!on) {
      hover = kept = -1;
      point();
    }
    whole = true;
    due = urgent = on;
    layout();
  }

  // The line pointed at: the mouse's, else the one kept.
  function point() {
    const line = hover >= 0 ? hover : kept;
    if (line === pointed) return;
    pointed = line;
    engine.xrayPoint(line);
    textAt = 0;
    due = urgent = true;
  }

  // The words for the line pointed at (none while no line is).
  function tellLine(force) {
    const now = performance.now();
    if (!force && now - textAt < kTextEveryMs && !page.view.paused) return;
    textAt = now;
    // Said aloud when the visitor points or steps, not at every frame of the show.
    words.setAttribute('aria-live', force || page.view.paused ? 'polite' : 'off');
    const text = pointed >= 0 ? engine.xrayLineText(pointed) : '';
    if (words.textContent !== text) words.textContent = text;
  }

  // A picture from the program into its canvas, `cssWidth` wide on the page: its new rows.
  // Returns how many rows were painted.
  function paint(canvas, context, picture, cssWidth) {
    let runs = picture.runs;
    if (canvas.width !== picture.width || canvas.height !== picture.height) {
      canvas.width = picture.width;
      canvas.height = picture.height;
      runs = [0, picture.height];
    }
    const width = `${cssWidth}px`;
    const height = `${picture.height * cssWidth / picture.width}px`;
    if (canvas.style.width !== width) canvas.style.width = width;
    if (canvas.style.height !== height) canvas.style.height = height;
    if (!runs.length) return 0;
    const image = new ImageData(new Uint8ClampedArray(picture.rgba.buffer, picture.rgba.byteOffset,
        picture.width * picture.height * 4), picture.width, picture.height);
    let rows = 0;
    for (let i = 0; i < runs.length; i += 2) {
      context.putImageData(image, 0, 0, 0, runs[i], picture.width, runs[i + 1] - runs[i]);
      rows += runs[i + 1] - runs[i];
    }
    return rows;
  }

  function draw() {
    due = urgent = false;
    drawnAt = performance.now();
    if (!place) return;
    const k = ratio();
    const cssWidth = place.width;
    const got = engine.xrayPanel({ width: Math.round(cssWidth * k), scale: scale(),
                                   stripHeight: Math.round(place.stripHeight * k) }, whole);
    if (!got) return;  // nothing seen yet: drawn with the first frame
    report.panelRows += paint(panel, panelContext, got, cssWidth);
    const m = place.memory;
    const picture = engine.xrayMemory(m.width, m.height, 1, whole);
    if (picture && paint(memory, memoryContext, picture, m.width)) ++report.memoryDrawn;
    whole = false;
    ++report.drawn;
    report.panelFrame = engine.xrayFrame();
    tellLine(false);
  }

  // ---- Pointing at a line of the timeline.

  function lineAt(event, reach) {
    const box = panel.getBoundingClientRect();
    if (!box.width || !box.height) return -1;
    const kx = panel.width / box.width;
    const ky = panel.height / box.height;
    return engine.xrayLineAt(Math.floor((event.clientX - box.left) * kx),
                             Math.floor((event.clientY - box.top) * ky), Math.round(reach * kx));
  }
  panel.addEventListener('pointerdown', (event) => { pointerType = event.pointerType; });
  panel.addEventListener('pointermove', (event) => {
    if (!on || event.pointerType === 'touch') return;
    hover = lineAt(event, 0);
    panel.style.cursor = hover >= 0 ? 'pointer' : '';
    point();
    tellLine(true);
  });
  panel.addEventListener('pointerleave', () => {
    if (hover < 0) return;
    hover = -1;
    point();
    tellLine(true);
  });
  // A click keeps the line (a second click lets it go); a tap keeps the line tapped.
  panel.addEventListener('click', (event) => {
    if (!on) return;
    const touch = pointerType === 'touch' || pointerType === 'pen';
    const line = lineAt(event, touch ? kFingerReach : 0);
    if (line < 0) return;
    kept = !touch && kept === line ? -1 : line;
    point();
    tellLine(true);
  });
  // With the panel focused: the arrows move the line (Shift: ten lines), Escape lets it go;
  // every other key is the player's.
  panel.addEventListener('keydown', (event) => {
    if (!on || event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      const step = (event.key === 'ArrowUp' ? -1 : 1) * (event.shiftKey ? 10 : 1);
      kept = Math.max(0, Math.min(kLines - 1, (pointed >= 0 ? pointed : step > 0 ? -1 : kLines) + step));
    } else if (event.key === 'Escape' && kept >= 0) {
      kept = -1;
    } else {
      return;
    }
    hover = -1;
    event.preventDefault();
    event.stopPropagation();
    point();
    tellLine(true);
  });

  button.addEventListener('click', () => page.command('xray'));

  return {
    on: () => on,
    // The program turned the view on or off.
    turned: show,
    // A picture came from the program: the panel follows it.
    shown() {
      if (on) due = true;
    },
    // After each of the program's turns: drawn when something changed (never while hidden).
    ticked() {
      if (!on || !due || document.hidden) return;
      if (urgent || performance.now() - drawnAt >= kDrawEveryMs) draw();
    },

    // The room the view leaves the picture on a stage `width` x `height` (CSS pixels), or
    // null when the picture keeps the stage (the view off, or under the picture).
    room(width, height) {
      if (!on || width <= height) return null;
      const band = Math.ceil(engine.xrayBand(scale()) / ratio());
      const memory = height >= kMemoryStage ? kMemoryMin : 0;
      return { width: Math.max(0, width - columnWidth(width)), height: Math.max(0, height - band - memory),
               beside: true };
    },
    // Where the picture went (CSS pixels of the stage): the view takes its place around it.
    placed({ width, height, picture, beside, below }) {
      if (!on) return;
      let memoryBox;
      if (beside) {
        const free = Math.max(0, width - columnWidth(width));
        Object.assign(view.style, { left: `${free}px`, top: '0px', width: `${width - free}px` });
        const top = picture.top + picture.height + 8;
        if (height >= kMemoryStage) memoryBox = { width: free - 8, height: Math.max(1, height - top - 4) };
      } else {
        // Under the picture and, on a phone held upright, under the bar too.
        const top = picture.top + picture.height + (below ? $('bar').offsetHeight : 0);
        Object.assign(view.style, { left: '0px', top: `${top}px`, width: `${width}px` });
      }
      if (memoryBox) {
        // Under the picture, beside the column.
        stage.append(memory);
        Object.assign(memory.style, { left: '4px', top: `${picture.top + picture.height + 8}px` });
      } else {
        // In the column, under the panel.
        const across = view.clientWidth || parseFloat(view.style.width);
        memoryBox = { width: across, height: Math.round(across * 0.65) };
        view.insertBefore(memory, words);
        Object.assign(memory.style, { left: '', top: '' });
      }
      view.classList.toggle('beside', beside);
      // (Its width read here, not at each picture: that would lay the page out again.)
      place = { beside, width: view.clientWidth, stripHeight: beside ? picture.height : 0,
                memory: { width: Math.max(1, Math.floor(memoryBox.width)),
                          height: Math.max(1, Math.floor(memoryBox.height)) } };
      whole = true;
      due = urgent = true;
    },

    // For tests: what the view shows and how it lies.
    report() {
      const rect = (element) => {
        const r = element.getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };
      };
      // FNV-1a of the panel's pixels as painted.
      let hash = 0x811c9dc5;
      if (panel.width && panel.height) {
        const d = panelContext.getImageData(0, 0, panel.width, panel.height).data;
        for (let i = 0; i < d.length; i += 4) {
          for (let c = 0; c < 3; ++c) {
            hash ^= d[i + c];
            hash = Math.imul(hash, 0x01000193) >>> 0;
          }
        }
      }
      return { on, pointed, kept, words: words.textContent, beside: !!(place && place.beside), hash,
               panel: { ...rect(panel), pixels: [panel.width, panel.height] },
               memory: { ...rect(memory), pixels: [memory.width, memory.height] },
               view: rect(view), frame: status.lastFrame, ...report };
    },
  };
}
