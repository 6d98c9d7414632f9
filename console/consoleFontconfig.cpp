#include "console/consoleFontconfig.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>

namespace {

std::optional<TFontFile> match(const std::string& family, int weight, bool fixedPitch) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  if (fixedPitch) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* found = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!found) return std::nullopt;

  std::optional<TFontFile> font;
  FcChar8* file = nullptr;
  if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
    font.emplace();
    font->path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(found, FC_INDEX, 0, &font->index);
    int fcWeight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(found, FC_WEIGHT, 0, &fcWeight);
    font->weight = FcWeightToOpenType(fcWeight);
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(found, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
      if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) font->sameFace = true;
    }
  }
  FcPatternDestroy(found);
  return font;
}

}  // namespace

std::optional<TFontFile> findConsoleFont(const std::string& faceUtf8, int weight) {
  static const bool ready = FcInit();
  if (!ready) return std::nullopt;
  // fontconfig always answers with some font; only a face of the name asked for counts.
  if (!faceUtf8.empty()) {
    auto font = match(faceUtf8, weight, false);
    if (font && font->sameFace) return font;
  }
  return match("monospace", weight, true);
}
