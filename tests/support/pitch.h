// The pitch heard in recorded speech, measured on the samples by autocorrelation.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// The median fundamental frequency in Hz of the voiced 40 ms frames (every 10 ms) of `samples`, 0
// when none is voiced. A frame is voiced when it is loud (a tenth of the loudest frame's energy)
// and its normalised autocorrelation peaks above 0.5 between the periods of `highHz` and `lowHz`;
// the shortest lag whose correlation comes within 10% of that peak is taken, so that a period of
// two cycles is not read as half the pitch.
inline double medianPitch(const std::vector<int16_t>& samples, int rate, double lowHz = 60, double highHz = 400) {
  const size_t frame = static_cast<size_t>(rate) * 40 / 1000;
  const size_t hop = static_cast<size_t>(rate) * 10 / 1000;
  const size_t minLag = static_cast<size_t>(rate / highHz);
  const size_t maxLag = static_cast<size_t>(rate / lowHz);
  if (samples.size() < frame + maxLag) return 0;
  std::vector<double> energies;
  for (size_t start = 0; start + frame + maxLag <= samples.size(); start += hop) {
    double e = 0;
    for (size_t i = 0; i < frame; ++i) e += double(samples[start + i]) * samples[start + i];
    energies.push_back(e);
  }
  const double loudest = *std::max_element(energies.begin(), energies.end());
  std::vector<double> pitches;
  for (size_t f = 0; f < energies.size(); ++f) {
    if (energies[f] < loudest / 10 || energies[f] == 0) continue;
    const size_t start = f * hop;
    std::vector<double> r(maxLag + 1, 0);
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
      double sum = 0, shifted = 0;
      for (size_t i = 0; i < frame; ++i) {
        sum += double(samples[start + i]) * samples[start + i + lag];
        shifted += double(samples[start + i + lag]) * samples[start + i + lag];
      }
      r[lag] = shifted > 0 ? sum / std::sqrt(energies[f] * shifted) : 0;
    }
    const double peak = *std::max_element(r.begin() + minLag, r.end());
    if (peak < 0.5) continue;
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
      const bool localPeak = lag == minLag || (r[lag] >= r[lag - 1] && (lag == maxLag || r[lag] >= r[lag + 1]));
      if (r[lag] >= 0.9 * peak && localPeak) {
        pitches.push_back(double(rate) / lag);
        break;
      }
    }
  }
  if (pitches.empty()) return 0;
  std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
  return pitches[pitches.size() / 2];
}
