// The one module that talks to the program (vortalo.js and vortalo.wasm, built from
// webapp/web_main.cpp and host/web_*.cpp): loading it, starting and driving the show, the
// viewer's commands and keys, and what the program knows and says. No other module touches
// `Module`; how the show is driven can change here alone.
//
// The show moves on when the page calls vortalo_tick: at every animation frame, and from a
// timer while the page is hidden (it gets none). Each call runs the frames due and gives the
// page its thread back.
//
// The program calls the page back through `host` (Module.vortaloPage), an object with:
//   showFrame(rgba, width, height, number, last, blended, from, to)  a picture to paint
//   ticks {last, period}              the page's animation frames, for the program's pacing
//   seeking(number)                   a jump going ahead unseen has reached frame `number`
//   caption(text), osd(text, hold)    the show's caption; the viewer core's display is due
//   volume(level, muted)              for the page's sound output
//   audioStart(rate) -> bool, audioStop(), audioPause(paused)   the sound device
//   fullscreen(), screenshot(rgba, width, height, number)
//   xray(on)                          the x-ray view was turned on or off
//   ticked()                          a call of vortalo_tick is over (the x-ray view draws)
//   refused(text)                     the program would not start (a bad address)
//   aborted(text)                     the program stopped
//
// Every fact the page needs of the show (commands, the speeds, parts with their titles and
// starts, the show's length, the data files, the frame rate) comes from the program: `facts`,
// after load.

export function createEngine(host) {
  let Module = null;
  let facts = null;
  let commandNames = [];  // command number -> name
  const pending = { frame: 0, timer: 0, on: false };

  function drive() {
    cancelAnimationFrame(pending.frame);
    clearTimeout(pending.timer);
    pending.on = Module._vortalo_tick() !== 0;
    host.ticked();
    if (!pending.on) return;
    if (document.hidden) pending.timer = setTimeout(drive, 15);
    else pending.frame = requestAnimationFrame(drive);
  }
  document.addEventListener('visibilitychange', () => { if (pending.on) drive(); });

  // Calls `use` with `text` as a C string in the program's memory.
  function withString(text, use) {
    const size = Module.lengthBytesUTF8(text) + 1;
    const at = Module._malloc(size);
    try {
      Module.stringToUTF8(text, at, size);
      return use(at);
    } finally {
      Module._free(at);
    }
  }
  const json = (pointer) => JSON.parse(Module.UTF8ToString(pointer));
  // An x-ray picture (webapp/web_main.cpp's PagePicture: five numbers, then the runs of rows
  // that are new) as the page paints it.
  function xrayPicture(at) {
    if (!at) return null;
    const [rgba, width, height, runs, count] = Module.HEAP32.subarray(at >> 2, (at >> 2) + 5);
    return { rgba: Module.HEAPU8.subarray(rgba, rgba + width * height * 4), width, height,
             runs: Module.HEAP32.slice(runs >> 2, (runs >> 2) + 2 * count) };
  }

  return {
    // Loads the program: `script` (vortalo.js) is added to the page, which compiles the
    // bytes of `wasm` (a Promise); `dataFiles` maps each data file's name to a Promise of
    // its bytes, or of null for one the server does not have (the program refuses without
    // it). `loaded(name)` hears that the script came; `failed(name, why)` that the script or
    // the program could not be had (a failed download is the caller's to report). Resolves
    // with the facts once the program can start.
    load({ script, wasm, dataFiles, loaded, failed }) {
      return new Promise((resolve) => {
        Module = {
          print: (text) => console.log(text),
          printErr: (text) => console.warn(text),
          instantiateWasm(imports, receive) {
            wasm.then((bytes) => WebAssembly.instantiate(bytes, imports).then(
              (result) => receive(result.instance, result.module),
              () => failed('vortalo.wasm', 'is damaged or incomplete (it is not a WebAssembly ' +
                                           'program the browser can compile)')),
            () => {});
            return {};
          },
          preRun: [() => {
            Module.FS.mkdir('/show');
            for (const [name, bytes] of dataFiles) {
              Module.addRunDependency(name);
              bytes.then((b) => {
                if (b) Module.FS.writeFile('/show/' + name, b);
                Module.removeRunDependency(name);
              }, () => {});
            }
          }],
          onRuntimeInitialized() {
            facts = json(Module._vortalo_facts());
            commandNames = [];
            for (const [name, number] of Object.entries(facts.commands)) commandNames[number] = name;
            resolve(facts);
          },
          onAbort: (what) => host.aborted(String(what || 'The program stopped.')),
          vortaloPage: host,
        };
        window.Module = Module;
        const element = document.createElement('script');
        element.src = script;
        element.async = true;
        element.onload = () => loaded(script);
        element.onerror = () => failed(script, 'could not be loaded');
        document.body.append(element);
        window.addEventListener('error', (event) => {
          if (!facts && (event.filename || '').endsWith(script)) {
            failed(script, `could not be run (${event.message})`);
          }
        });
      });
    },

    get facts() { return facts; },

    // Starts the show with the program's arguments, at the visitor's volume, and drives it
    // from then on; with `keepHashes` every frame is hashed for frameHash.
    start(args, { volume, muted, keepHashes }) {
      Module._vortalo_set_start_sound(volume, muted ? 1 : 0);
      if (keepHashes) Module._vortalo_keep_frame_hashes();
      Module.callMain(args);
      drive();
    },

    // A viewer's command by its name (facts.commands), with its value.
    command(name, value = 0) {
      Module._vortalo_command(facts.commands[name], value);
    },
    // A key pressed, as KeyboardEvent.key spells it: the name of the command the viewer's
    // key table gives it (posted, but for full screen, which is the page's), or null for none.
    viewerKey(key, alt, repeat) {
      const n = withString(key, (at) => Module._vortalo_viewer_key(at, alt ? 1 : 0, repeat ? 1 : 0));
      return n < 0 ? null : commandNames[n];
    },
    // A key let go (the step back held down stops playing backwards).
    viewerKeyUp(key) {
      withString(key, (at) => Module._vortalo_viewer_key_up(at));
    },
    // Escape pressed or let go: it goes to the show itself, which ends.
    escape(pressed) {
      Module._vortalo_escape(pressed ? 1 : 0);
    },

    // Where the viewer is: {running, retrace, length, part, paused, ended, music, volume,
    // muted, speed, osdSpeed (the display says the speed), hidden}.
    state: () => json(Module._vortalo_state()),
    // The key table for the key list: [{keys, does}].
    keyHelp: () => json(Module._vortalo_key_help()),
    // A moment as people write it ("85.3s", "1:25.3", "5978") as a retrace, or -1.
    parsePosition: (text) => withString(text, (at) => Module._vortalo_parse_position(at)),
    // "mm:ss" as a player's clock shows a retrace, and "mm:ss.cc".
    clock: (retrace) => Module.UTF8ToString(Module._vortalo_format_time(retrace, 1)),
    time: (retrace) => Module.UTF8ToString(Module._vortalo_format_time(retrace, 0)),
    // The part playing at `retrace` (an index into facts.parts).
    partAt: (retrace, music) => Module._vortalo_part_at(retrace, music ? 1 : 0),
    // Whether the show's parameter asks for the hidden part (no parts, no moments).
    isHiddenPart: (param) => withString(param, (at) => Module._vortalo_is_hidden_part(at)) === 1,

    // `frames` stereo sample frames from the program's sound ring (a view of its memory,
    // valid until the next call).
    pullSound(frames) {
      const at = Module._vortalo_audio_pull(frames) >> 1;
      return Module.HEAP16.subarray(at, at + 2 * frames);
    },
    underruns: () => Module._vortalo_audio_underruns(),

    // The x-ray view's pictures for the frame on screen, or null while it is off: the panel
    // `width` pixels wide at `scale`, its raster timeline's displayed lines `stripHeight`
    // rows tall from row `stripTop` (0: its own), the video memory in it or not; and the
    // video memory alone. {rgba (a view of the program's memory, valid until the next call),
    // width, height, runs}: the rows [runs[0], runs[1]), [runs[2], runs[3]) ... are new since
    // the last call, all of them with `whole`.
    xrayPanel({ width, scale, stripTop = 0, stripHeight = 0, memory = false }, whole) {
      return xrayPicture(Module._vortalo_xray_panel(width, scale, stripTop, stripHeight,
                                                    memory ? 1 : 0, whole ? 1 : 0));
    },
    xrayMemory: (width, height, scale, whole) =>
      xrayPicture(Module._vortalo_xray_memory(width, height, scale, whole ? 1 : 0)),
    // The rows the timeline's band of blanking lines takes below the picture's, at `scale`.
    xrayBand: (scale) => Module._vortalo_xray_band(scale),
    // The scan line at (x, y) of the last panel (`reach` pixels beside the timeline count),
    // or -1; the line pointed at (-1: none); what was written on a line, in words.
    xrayLineAt: (x, y, reach) => Module._vortalo_xray_line_at(x, y, reach),
    xrayPoint: (line) => Module._vortalo_xray_point(line),
    xrayLineText: (line) => Module.UTF8ToString(Module._vortalo_xray_line_text(line)),
    // The number of the frame the view last saw, or -1.
    xrayFrame: () => Module._vortalo_xray_frame(),
    // FNV-1a of show frame n's RGB bytes, before any blending, or -1 before it was shown.
    frameHash: (n) => Module._vortalo_frame_hash(n),
  };
}
