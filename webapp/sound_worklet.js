// The page's sound output, on the browser's audio thread. js/sound.js pulls the program's
// samples from its ring on the page's thread, when this processor asks for them, and posts
// them here as interleaved stereo; this plays them at the context's rate, with linear
// interpolation when the browser would not run the context at the player's rate.
'use strict';

const kChunk = 1024;  // sample frames asked for at a time
const kAhead = 2048;  // sample frames held here or asked for, at most

class VortaloSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.step = options.processorOptions.rate / sampleRate;
    this.chunks = [];  // Float32Array, left and right interleaved
    this.at = 0;       // next frame of chunks[0]
    this.queued = 0;   // frames in chunks
    this.pending = 0;  // frames asked for and not yet here
    // The two source frames the output lies between, and how far it is from the first.
    this.prevLeft = 0;
    this.prevRight = 0;
    this.left = 0;
    this.right = 0;
    this.frac = 1;
    this.stopped = false;
    this.port.onmessage = (event) => {
      if (event.data === 'stop') {
        this.stopped = true;
        return;
      }
      const chunk = event.data;
      this.pending -= chunk.length / 2;
      if (chunk.length > 0) {
        this.chunks.push(chunk);
        this.queued += chunk.length / 2;
      }
    };
  }

  // Moves on by one source frame; false when none has arrived yet.
  advance() {
    if (this.queued === 0) return false;
    const chunk = this.chunks[0];
    this.prevLeft = this.left;
    this.prevRight = this.right;
    this.left = chunk[2 * this.at];
    this.right = chunk[2 * this.at + 1];
    --this.queued;
    if (++this.at * 2 >= chunk.length) {
      this.chunks.shift();
      this.at = 0;
    }
    return true;
  }

  process(inputs, outputs) {
    if (this.stopped) return false;
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    for (let i = 0; i < left.length; ++i) {
      while (this.frac >= 1 && this.advance()) this.frac -= 1;
      if (this.frac >= 1) {
        left[i] = right[i] = 0;  // nothing here yet: silence, and the sound resumes where it was
        continue;
      }
      left[i] = this.prevLeft + (this.left - this.prevLeft) * this.frac;
      right[i] = this.prevRight + (this.right - this.prevRight) * this.frac;
      this.frac += this.step;
    }
    while (this.queued + this.pending < kAhead) {
      this.port.postMessage(kChunk);
      this.pending += kChunk;
    }
    return true;
  }
}

registerProcessor('vortalo-sound', VortaloSound);
