// The sound: an AudioContext at the player's rate if the browser allows it (else at its
// own), played by the processor of sound_worklet.js on the audio thread, through a gain for
// the visitor's volume and mute (applied here, after the show's own mix, and kept for the
// next visit). The processor asks for samples as it needs them; they are pulled from the
// program's ring. Audio worklets need a secure page (https or localhost); elsewhere the
// show runs silently.

export function createSound(status, { pull, changed }) {
  let context = null;
  let node = null;
  let gain = null;
  let wanted = 'running';

  // The visitor's volume, from the last visit.
  const saved = (() => {
    try {
      const s = JSON.parse(localStorage.getItem('vortalo.sound') || '{}');
      return { volume: Number.isInteger(s.volume) ? Math.max(0, Math.min(100, s.volume)) : 100,
               muted: !!s.muted };
    } catch (e) {
      return { volume: 100, muted: false };
    }
  })();

  // Takes `frames` sample frames from the program's ring for the processor.
  function feed(frames) {
    if (!node) return;
    const samples = pull(frames);
    const chunk = new Float32Array(2 * frames);
    for (let j = 0; j < 2 * frames; ++j) {
      const v = samples[j];
      if (Math.abs(v) > status.audioPeak) status.audioPeak = Math.abs(v);
      chunk[j] = v / 32768;
    }
    status.audioFrames += frames;
    node.port.postMessage(chunk, [chunk.buffer]);
  }

  // Suspends or resumes. Both are asynchronous: when one follows the other quickly (a
  // resume, then the end), the state is looked at again once each settles, so that the last
  // wish wins.
  function settle(tries) {
    const c = context;
    if (!c || c.state === 'closed' || c.state === wanted || tries === 0) return;
    const change = wanted === 'suspended' ? c.suspend() : c.resume();
    change.catch(() => {}).then(() => settle(tries - 1));
  }

  return {
    saved,

    // The program's sound device (host/web_audio.cpp): false when there can be none.
    start(rate) {
      if (!window.AudioContext || !window.AudioWorkletNode) return false;
      try {
        context = new AudioContext({ sampleRate: rate });
      } catch (e) {
        try {
          context = new AudioContext();
        } catch (e2) {
          return false;
        }
      }
      if (!context.audioWorklet) {
        context.close();
        context = null;
        return false;
      }
      const c = context;
      gain = c.createGain();
      gain.gain.value = status.gain;
      gain.connect(c.destination);
      c.audioWorklet.addModule('sound_worklet.js').then(() => {
        if (context !== c) return;  // stopped in the meantime
        node = new AudioWorkletNode(c, 'vortalo-sound', {
          numberOfInputs: 0,
          outputChannelCount: [2],
          processorOptions: { rate },
        });
        node.port.onmessage = (event) => feed(event.data);
        node.connect(gain);
      }).catch((e) => console.warn('vortalo: no sound:', e));
      c.resume();
      return true;
    },
    pause(paused) {
      wanted = paused ? 'suspended' : 'running';
      settle(3);
    },
    stop() {
      if (node) {
        node.port.postMessage('stop');
        node.disconnect();
      }
      if (context) context.close();
      node = null;
      gain = null;
    },

    // The volume as the ear hears it: the slider's square.
    volume(level, muted) {
      status.gain = muted ? 0 : (level / 100) * (level / 100);
      if (gain) gain.gain.setTargetAtTime(status.gain, gain.context.currentTime, 0.015);
      saved.volume = level;
      saved.muted = muted;
      try {
        localStorage.setItem('vortalo.sound', JSON.stringify(saved));
      } catch (e) { /* private browsing */ }
      changed();
    },

    // For window.vortalo.status().
    report: () => ({
      audio: context ? context.state : 'none',
      audioNode: node ? node.constructor.name : 'none',
      audioRate: context ? context.sampleRate : 0,
    }),
  };
}
