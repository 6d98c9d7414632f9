/*
 * Converts between the -10 to 10 scale and an engine's own range.
 */
#include "engines/engine.h"

#include <algorithm>

const char* const notAvailableText = "N\xE3o dispon\xEDvel";

namespace {
constexpr int32_t kScaleLow = -10;
constexpr int32_t kScaleHigh = 10;
}  // namespace

int32_t unitsOfScale(int32_t value, int32_t low, int32_t high) {
  value = std::clamp(value, kScaleLow, kScaleHigh);
  const int64_t width = static_cast<int64_t>(high) - low;
  if (width <= 0) return low;
  // Rounds up because scaleOfUnits rounds down: in 0..30, scale 1 gives 17, which reads back as 1,
  // where 16 would read back as 0.
  return static_cast<int32_t>(low + ((value - kScaleLow) * width + (kScaleHigh - kScaleLow - 1)) / (kScaleHigh - kScaleLow));
}

int32_t scaleOfUnits(int32_t value, int32_t low, int32_t high) {
  const int64_t width = static_cast<int64_t>(high) - low;
  if (width == 0) return 0;
  return static_cast<int32_t>((static_cast<int64_t>(value) - low) * 20 / width - 10);
}
