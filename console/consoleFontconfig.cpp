/*
 * Asks fontconfig for the font file that best fits a face name and weight, and falls back to a
 * fixed-pitch face when the answer is a different family. Each lookup builds a pattern, lets
 * fontconfig complete and match it, and copies the result out before the fontconfig objects are
 * released.
 */
#include "console/consoleFontconfig.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>

namespace {

std::optional<FontFile> match(FcConfig* config, const std::string& family, int weight, bool fixedPitch) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // fontconfig has its own weight scale, so the value is converted here and converted back for the
  // result.
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  if (fixedPitch) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  // FcFontMatch expects a pattern that has been through both substitutions.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* found = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!found) return std::nullopt;

  std::optional<FontFile> font;
  FcChar8* file = nullptr;
  if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
    font.emplace();
    // The string belongs to the found pattern, so it is copied before that pattern is destroyed.
    font->path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(found, FC_INDEX, 0, &font->index);
    int fcWeight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(found, FC_WEIGHT, 0, &fcWeight);
    font->weight = FcWeightToOpenType(fcWeight);
    FcChar8* name = nullptr;
    // A font can carry several family names, and a match with any of them counts, whatever the
    // letter case.
    for (int i = 0; FcPatternGetString(found, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
      if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) font->sameFace = true;
    }
  }
  FcPatternDestroy(found);
  return font;
}

}  // namespace

std::optional<FontFile> findConsoleFont(const std::string& faceUtf8, int weight) {
  // A configuration of our own, released at once: the font is looked up once per window.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return std::nullopt;
  // fontconfig always answers with some font; only a face of the name asked for counts.
  std::optional<FontFile> font;
  if (!faceUtf8.empty()) font = match(config, faceUtf8, weight, false);
  // This result replaces the first one even when it is empty.
  if (!font || !font->sameFace) font = match(config, "monospace", weight, true);
  FcConfigDestroy(config);
  return font;
}
