/*
 * Synthesize renders a Recipe into 8-bit signed sample data at RecipeRate, the rate its base note
 * plays at. A looped recipe has its pitch nudged so the loop holds a whole number of cycles of
 * every oscillator, after a pre-loop stretch where the envelope, filter sweep and noise settle. A
 * one-shot runs free-running phases with an optional pitch glide and a short fade at the end. Each
 * output sample mixes the oscillators, adds noise, then filters, envelopes and saturates the
 * result, and the finished buffer is scaled to its peak.
 */
#include "tools/modcompose/synth.h"

#include <algorithm>
#include <cmath>

namespace modcompose {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Last milliseconds of a one-shot fade to zero, so the sample never ends on a click.
constexpr double kTailFade = 0.003;

// Rounds to the nearest even integer, since sample lengths and loop points are even: 7.2 gives
// lround(3.6) = 4, so 8.
int Even(double value) { return 2 * static_cast<int>(std::lround(value / 2)); }

// The instrument's own noise source (xorshift), seeded from the recipe.
struct Noise {
  uint32_t state;
  double Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Maps the 32-bit state onto [-1, 1): 0 gives -1 and 2^31 gives 0.
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

// Band-limited step correction for saw and square edges (t: phase 0..1, dt: phase step).
double PolyBlep(double t, double dt) {
  if (dt <= 0) return 0;
  if (t < dt) {
    double x = t / dt;
    return x + x - x * x - 1;
  }
  if (t > 1 - dt) {
    double x = (t - 1) / dt;
    return x * x + x + x + 1;
  }
  return 0;
}

struct OscState {
  double phase = 0;
  double held = 0;  // sample-and-hold value of the noise wave
};

// `wrapped` means the phase passed 0 during this step, so the noise wave draws one new random
// value per cycle and holds it until the next wrap.
double WaveValue(const Oscillator& osc, OscState& state, double phase, double dt, bool wrapped,
                 Noise& noise) {
  switch (osc.wave) {
    case Wave::kSine:
      return std::sin(2 * kPi * phase);
    case Wave::kTriangle:
      return 1 - 4 * std::fabs(phase - 0.5);
    case Wave::kSaw:
      return 2 * phase - 1 - PolyBlep(phase, dt);
    case Wave::kSquare: {
      double value = phase < osc.pulse_width ? 1.0 : -1.0;
      double falling = phase - osc.pulse_width;
      if (falling < 0) falling += 1;
      // Less than half a cycle high leaves a DC offset; take it out so mixes stay centred.
      return value - (2 * osc.pulse_width - 1) + PolyBlep(phase, dt) - PolyBlep(falling, dt);
    }
    case Wave::kNoise:
      if (wrapped) state.held = noise.Next();
      return state.held;
  }
  return 0;
}

// Topology-preserving state-variable filter: stable at every cutoff below Nyquist.
struct Filter {
  double ic1 = 0, ic2 = 0;
  double Run(FilterKind kind, double input, double cutoff, double rate, double resonance) {
    // The cutoff is held below 0.45 of the rate so tan stays finite. k is 1/resonance, so
    // resonance must be above zero.
    double g = std::tan(kPi * std::min(cutoff, rate * 0.45) / rate);
    double k = 1 / resonance;
    double a1 = 1 / (1 + g * (g + k));
    double a2 = g * a1;
    double a3 = g * a2;
    double v3 = input - ic2;
    double v1 = a1 * ic1 + a2 * v3;
    double v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    switch (kind) {
      case FilterKind::kLowPass:
        return v2;
      case FilterKind::kHighPass:
        return input - k * v1 - v2;
      case FilterKind::kBandPass:
        return v1;
      case FilterKind::kNone:
        break;
    }
    return input;
  }
};

// Amplitude envelope at time t (seconds).
double Envelope(const Recipe& r, double t, bool looped) {
  if (t < r.attack) return t / r.attack;
  double x = (t - r.attack) / r.decay;
  if (!looped) return std::exp(-x);
  if (x >= 1) return r.sustain;
  // Reaches the sustain level exactly at the end of the decay, so the loop holds a flat level.
  const double end = std::exp(-4.0);
  // At x = 0 this gives 1, and at x = 1 exactly the sustain level.
  return r.sustain + (1 - r.sustain) * (std::exp(-4 * x) - end) / (1 - end);
}

}  // namespace

double RecipeRate(const Recipe& recipe) {
  // Base note 12 plays at 8363 Hz. Base note 0 (period 856) gives 8363 * 428 / 856 = 4181.5 Hz.
  return kRateAtC2 * kPeriods[12] / kPeriods[recipe.base_note];
}

Sample Synthesize(const Recipe& r) {
  const double rate = RecipeRate(r);
  const bool looped = r.loop > 0;
  Sample sample;
  sample.name = r.name;
  sample.volume = r.volume;

  // A loop holds a whole number of cycles of every oscillator, so it repeats without a seam.
  int loop_cycles = 0, loop_length = 0, pre_loop = 0, total = 0;
  double pitch = r.pitch;
  std::vector<int> osc_cycles;
  if (looped) {
    // Example: loop 0.1 s at 261.63 Hz gives 26.16 / 2 rounded = 13, so 26 cycles. At 8363 Hz, 26
    // * 8363 / 261.63 = 831.1 evens to 832 bytes, and the pitch becomes 26 * 8363 / 832 = 261.34
    // Hz.
    loop_cycles = std::max(2, 2 * static_cast<int>(std::lround(r.loop * r.pitch / 2)));
    loop_length = std::max(2, Even(loop_cycles * rate / r.pitch));
    pitch = loop_cycles * rate / loop_length;
    for (const Oscillator& osc : r.oscillators) {
      // Each oscillator gets its ratio times the loop cycles, rounded, plus its detune cycles, and
      // never fewer than one cycle.
      osc_cycles.push_back(
          std::max(1, static_cast<int>(std::lround(loop_cycles * osc.ratio)) + osc.detune_cycles));
    }
    double settle = r.attack + r.decay;
    if (r.cutoff_from > 0) settle = std::max(settle, 5 * r.cutoff_time);
    if (r.noise_level > 0) settle = std::max(settle, r.noise_decay > 0 ? 4 * r.noise_decay : 0.0);
    // The loop starts only after the decay, five cutoff-sweep time constants or four noise-decay
    // time constants, whichever is longest.
    pre_loop = Even(std::ceil(settle * rate));
    total = pre_loop + loop_length;
  } else {
    total = std::max(2, Even(r.length * rate));
  }
  if (total > kMaxSampleBytes) {
    throw SongError(r.line, "instrument '" + r.name + "' needs " + std::to_string(total) +
                                " bytes; a sample holds at most 131070");
  }

  // The seed is spread by a multiply and ORed with 1 so the xorshift state is never zero, which
  // would stay zero forever.
  Noise noise{r.seed * 2654435761u | 1u};
  std::vector<OscState> states(r.oscillators.size());
  Filter filter;
  std::vector<double> out(total);
  double level_sum = 0;
  for (const Oscillator& osc : r.oscillators) level_sum += osc.level;
  // Guards the division below when there are no oscillators or their levels sum to zero or less.
  if (level_sum <= 0) level_sum = 1;

  for (int n = 0; n < total; ++n) {
    double t = n / rate;
    double now_pitch = pitch;
    if (!looped && r.sweep_from > 0) {
      now_pitch = r.pitch + (r.sweep_from - r.pitch) * std::exp(-t / r.sweep_time);
    }
    double tone = 0;
    for (size_t i = 0; i < r.oscillators.size(); ++i) {
      const Oscillator& osc = r.oscillators[i];
      OscState& state = states[i];
      double phase, dt;
      bool wrapped;
      if (looped) {
        int64_t c = osc_cycles[i];
        // Integer arithmetic makes the phase exact, and at n = loop_length it returns to 0, so the
        // loop joins without a seam. int64 keeps c * n from overflowing.
        phase = static_cast<double>((c * n) % loop_length) / loop_length;
        dt = static_cast<double>(c) / loop_length;
        wrapped = n == 0 || (c * n) % loop_length < c;
      } else {
        dt = now_pitch * osc.ratio / rate;
        phase = state.phase;
        wrapped = n == 0 || phase < dt;
        state.phase = std::fmod(state.phase + dt, 1.0);
      }
      // dt is capped at 0.5 so PolyBlep's rising and falling correction regions never overlap.
      tone += osc.level * WaveValue(osc, state, phase, std::min(dt, 0.5), wrapped, noise);
    }
    tone /= level_sum;
    if (r.noise_level > 0) {
      double level = r.noise_level;
      if (r.noise_decay > 0) level *= std::exp(-t / r.noise_decay);
      // In a looped sample the recipe's noise fades linearly to nothing across the pre-loop, so
      // the loop itself holds none.
      if (looped) level *= n < pre_loop ? 1.0 - static_cast<double>(n) / pre_loop : 0.0;
      tone += level * noise.Next();
    }
    double value = tone;
    if (r.filter != FilterKind::kNone) {
      double cutoff = r.cutoff;
      // The cutoff sweep stops at the loop start, so the looped part is filtered at a fixed
      // cutoff.
      if (r.cutoff_from > 0 && !(looped && n >= pre_loop)) {
        cutoff += (r.cutoff_from - r.cutoff) * std::exp(-t / r.cutoff_time);
      }
      value = filter.Run(r.filter, value, cutoff, rate, r.resonance);
    }
    value *= Envelope(r, t, looped);
    // Dividing by tanh(drive) keeps an input of 1 at 1.
    if (r.drive > 0) value = std::tanh(r.drive * value) / std::tanh(r.drive);
    if (!looped) {
      double left = (total - n) / rate;
      if (left < kTailFade) value *= left / kTailFade;
    }
    out[n] = value;
  }

  double peak = 0;
  for (double v : out) peak = std::max(peak, std::fabs(v));
  // The peak maps to 127 * gain. A silent buffer scales to all zeros, and the clamp below catches
  // gains above 1.
  double scale = peak > 0 ? 127.0 * r.gain / peak : 0;
  sample.data.resize(total);
  for (int n = 0; n < total; ++n) {
    long v = std::lround(out[n] * scale);
    sample.data[n] = static_cast<int8_t>(std::clamp(v, -128L, 127L));
  }
  if (looped) {
    sample.loop_start = pre_loop;
    sample.loop_length = loop_length;
  }
  return sample;
}

}  // namespace modcompose
