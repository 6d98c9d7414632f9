/*
 * Builds the semicolon-separated description of a voice and uses that same text both to list
 * voices and to find one. Language names pass through two tables: the first turns an engine's name
 * into a Windows identifier, the second turns the identifier into the tag clients see, so "cmn"
 * becomes 0x0804 and is shown as "zh-cn". Both walks over the engines start an engine before
 * asking for its voices and skip it when that fails. Since the search runs on finished
 * descriptions, a change to their wording also changes what a search finds.
 */
#include "server/voiceCatalogue.h"

#include <array>

#include "common/ansi.h"

namespace {

struct LanguageTag {
  const char* tag;
  int32_t langid;
};

// Read from identifier to tag, by languageTag. The size is written out, so a new row needs a
// higher count; a count above the number of rows would leave entries with a null tag.
constexpr std::array<LanguageTag, 118> languageTags = {{
    {"af", 0x0436},    {"sq", 0x041C},    {"ar-ae", 0x3801}, {"ar-bh", 0x3C01}, {"ar-dz", 0x1401},
    {"ar-eg", 0x0C01}, {"ar-iq", 0x0801}, {"ar-jo", 0x2C01}, {"ar-kw", 0x3401}, {"ar-lb", 0x3001},
    {"ar-ly", 0x1001}, {"ar-ma", 0x1801}, {"ar-om", 0x2001}, {"ar-qa", 0x4001}, {"ar-sa", 0x0401},
    {"ar-sy", 0x2801}, {"ar-tn", 0x1C01}, {"ar-ye", 0x2401}, {"eu", 0x042D},    {"be", 0x0423},
    {"bg", 0x0402},    {"ca", 0x0403},    {"zh", 0x0004},    {"zh-cn", 0x0804}, {"zh-hk", 0x0C04},
    {"zh-sg", 0x1004}, {"zh-tw", 0x0404}, {"hr", 0x041A},    {"cs", 0x0405},    {"da", 0x0406},
    {"nl", 0x0413},    {"nl-be", 0x0813}, {"en", 0x0009},    {"en-au", 0x0C09}, {"en-bz", 0x2809},
    {"en-ca", 0x1009}, {"en-ie", 0x1809}, {"en-jm", 0x2009}, {"en-nz", 0x1409}, {"en-za", 0x1C09},
    {"en-tt", 0x2C09}, {"en-gb", 0x0809}, {"en-us", 0x0409}, {"et", 0x0425},    {"fa", 0x0429},
    {"fi", 0x040B},    {"fo", 0x0438},    {"fr", 0x040C},    {"fr-be", 0x080C}, {"fr-ca", 0x0C0C},
    {"fr-lu", 0x140C}, {"fr-ch", 0x100C}, {"gd", 0x043C},    {"de", 0x0407},    {"de-at", 0x0C07},
    {"de-li", 0x1407}, {"de-lu", 0x1007}, {"de-ch", 0x0807}, {"el", 0x0408},    {"he", 0x040D},
    {"hi", 0x0439},    {"hu", 0x040E},    {"is", 0x040F},    {"in", 0x0421},    {"it", 0x0410},
    {"it-ch", 0x0810}, {"ja", 0x0411},    {"ko", 0x0412},    {"lv", 0x0426},    {"lt", 0x0427},
    {"mk", 0x042F},    {"ms", 0x043E},    {"mt", 0x043A},    {"no", 0x0414},    {"pl", 0x0415},
    {"pt", 0x0816},    {"pt-br", 0x0416}, {"rm", 0x0417},    {"ro", 0x0418},    {"ro-mo", 0x0818},
    {"ru", 0x0419},    {"ru-mo", 0x0819}, {"sr", 0x0C1A},    {"tn", 0x0432},    {"sl", 0x0424},
    {"sk", 0x041B},    {"sb", 0x042E},    {"es", 0x040A},    {"es-ar", 0x2C0A}, {"es-bo", 0x400A},
    {"es-cl", 0x340A}, {"es-co", 0x240A}, {"es-cr", 0x140A}, {"es-do", 0x1C0A}, {"es-ec", 0x300A},
    {"es-gt", 0x100A}, {"es-hn", 0x480A}, {"es-mx", 0x080A}, {"es-ni", 0x4C0A}, {"es-pa", 0x180A},
    {"es-pe", 0x280A}, {"es-pr", 0x500A}, {"es-py", 0x3C0A}, {"es-sv", 0x440A}, {"es-uy", 0x380A},
    {"es-ve", 0x200A}, {"sx", 0x0430},    {"sv", 0x041D},    {"sv-fi", 0x081D}, {"th", 0x041E},
    {"tr", 0x041F},    {"ts", 0x0431},    {"uk", 0x0422},    {"ur", 0x0420},    {"vi", 0x042A},
    {"xh", 0x0434},    {"ji", 0x043D},    {"zu", 0x0435},
}};

struct LanguageId {
  const char* tag;
  int32_t id;
};

// Engines' language names with the Windows identifier of that language (the country's default
// sublanguage where the name gives none). Names missing here have no identifier of their own, or
// are found through their first subtag.
const LanguageId kLanguageIds[] = {
    {"af", 0x0436},     {"am", 0x045E},  {"ar", 0x0401},     {"as", 0x044D},     {"az", 0x042C},
    {"ba", 0x046D},     {"be", 0x0423},  {"bg", 0x0402},     {"bn", 0x0445},     {"bs", 0x141A},
    {"ca", 0x0403},     {"chr", 0x045C}, {"cmn", 0x0804},    {"cs", 0x0405},     {"cy", 0x0452},
    {"da", 0x0406},     {"de", 0x0407},  {"el", 0x0408},     {"en", 0x0409},     {"en-029", 0x2409},
    {"en-gb", 0x0809},  {"en-us", 0x0409}, {"es", 0x040A},   {"es-419", 0x580A}, {"es-mx", 0x080A},
    {"et", 0x0425},     {"eu", 0x042D},  {"fa", 0x0429},     {"fi", 0x040B},     {"fr", 0x040C},
    {"fr-be", 0x080C},  {"fr-ch", 0x100C}, {"fr-fr", 0x040C}, {"ga", 0x083C},    {"gd", 0x043C},
    {"gu", 0x0447},     {"haw", 0x0475}, {"hbs", 0x041A},    {"he", 0x040D},     {"hi", 0x0439},
    {"hr", 0x041A},     {"hu", 0x040E},  {"hy", 0x042B},     {"id", 0x0421},     {"is", 0x040F},
    {"it", 0x0410},     {"ja", 0x0411},  {"ka", 0x0437},     {"kk", 0x043F},     {"kl", 0x046F},
    {"kn", 0x044B},     {"ko", 0x0412},  {"kok", 0x0457},    {"ky", 0x0440},     {"lb", 0x046E},
    {"lt", 0x0427},     {"lv", 0x0426},  {"mi", 0x0481},     {"mk", 0x042F},     {"ml", 0x044C},
    {"mr", 0x044E},     {"ms", 0x043E},  {"mt", 0x043A},     {"my", 0x0455},     {"nb", 0x0414},
    {"ne", 0x0461},     {"nl", 0x0413},  {"no", 0x0414},     {"om", 0x0472},     {"or", 0x0448},
    {"pa", 0x0446},     {"pap", 0x0479}, {"pl", 0x0415},     {"pt", 0x0816},     {"pt-br", 0x0416},
    {"pt-pt", 0x0816},  {"qu", 0x046B},  {"quc", 0x0486},    {"ro", 0x0418},     {"ru", 0x0419},
    {"sd", 0x0859},     {"si", 0x045B},  {"sk", 0x041B},     {"sl", 0x0424},     {"smj", 0x107B},
    {"sq", 0x041C},     {"sr", 0x0C1A},  {"sv", 0x041D},     {"sw", 0x0441},     {"ta", 0x0449},
    {"te", 0x044A},     {"th", 0x041E},  {"tk", 0x0442},     {"tn", 0x0432},     {"tr", 0x041F},
    {"tt", 0x0444},     {"ug", 0x0480},  {"uk", 0x0422},     {"ur", 0x0420},     {"uz", 0x0443},
    {"vi", 0x042A},     {"yue", 0x0C04}, {"zh", 0x0804},     {"zh-cmn", 0x0804}, {"zh-yue", 0x0C04},
};

// No row of languageTags has this value, so languageTag then falls through to the engine's own
// name.
constexpr int32_t kNoLanguageId = 0x1000;

bool startsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Shortens the name for display by dropping a known maker's prefix. The last case also catches
// "female voice", which contains "male voice"; such generic names give way to the mode name.
std::string voiceName(const VoiceInfo& info) {
  std::string name = info.name;
  if (startsWith(name, "Microsoft ")) {
    name.erase(0, 10);
  } else if (startsWith(name, "ScanSoft ")) {
    name.erase(0, 9);
    size_t underscore = name.find('_');
    // Cuts the suffix from the underscore on: "ScanSoft Abc_Full" is "Abc_Full" after the first
    // erase and "Abc" after this one.
    if (underscore != std::string::npos) name.erase(underscore, 99);
  } else if (name.find("male voice") != std::string::npos) {
    name = info.modeName;
  }
  return name;
}

const char* genderWord(int32_t gender) {
  switch (gender) {
    case 0: return "Neutral";
    case 1: return "Female";
    case 2: return "Male";
    // An unknown gender leaves the last field empty, but the description keeps its three
    // separators.
    default: return "";
  }
}

}  // namespace

int32_t languageIdOfTags(const std::vector<std::string>& languages) {
  for (const std::string& language : languages) {
    std::string tag = language;
    // The voice's first name is cut down completely before the second is tried, so the order of
    // the list outranks an exact match further on.
    while (!tag.empty()) {
      for (const LanguageId& entry : kLanguageIds)
        if (tag == entry.tag) return entry.id;
      // Drops the last subtag: "fr-ca" has no row in kLanguageIds, so it becomes "fr" and yields
      // 0x040C. A name without a dash becomes empty, which ends the loop.
      size_t dash = tag.rfind('-');
      tag = dash == std::string::npos ? std::string() : tag.substr(0, dash);
    }
  }
  return kNoLanguageId;
}

std::string languageTag(const std::vector<std::string>& languages) {
  const int32_t langid = languageIdOfTags(languages);
  for (const auto& entry : languageTags)
    if (entry.langid == langid) return entry.tag;
  // Reached when the identifier has no row: "am" gives 0x045E, which languageTags lacks, so "am"
  // itself is shown.
  return languages.empty() ? "pt-br" : languages.front();
}

std::string voiceDescription(const VoiceInfo& info) {
  std::string name = voiceName(info);
  // The second field is the product, or the vendor when the product holds the not-available text.
  std::string second = info.product == notAvailableText ? info.vendor : info.product;
  // This voice is described as female whatever gender its engine reports. The test uses the
  // shortened name, so it also holds after a prefix and suffix were removed.
  int32_t gender = name == "Juliana" ? 1 : info.gender;
  return name + ";" + second + ";" + languageTag(info.languages) + ";" + genderWord(gender);
}

void listAllVoices(EngineTable& engines, Socket client) {
  for (const EngineRow* row : engines.byNumber()) {
    Engine& engine = engines.engine(*row);
    if (!engine.start()) continue;
    for (const VoiceInfo& voice : engine.voices()) netSendLine(client, voiceDescription(voice));
  }
  // Sent even when no engine started, so the client can read until this line without knowing the
  // number of voices.
  netSendLine(client, ".");
}

// The outputs are written only on a match and keep the caller's values otherwise. The text may
// match in any field, so a product, language or gender finds a voice too.
bool searchVoice(EngineTable& engines, const std::string& text, int32_t& engine, int32_t& voice) {
  const std::string wanted = ansi::upper(text);
  // An empty text would be found at position 0 of the first description and select that voice.
  if (wanted.empty()) return false;
  // A voice whose name begins with the text is taken before one that merely contains it
  // somewhere ("English" is the English voices, not "Chinese (Mandarin, latin as English)").
  bool found = false;
  for (const EngineRow* row : engines.byStartup()) {
    Engine& candidate = engines.engine(*row);
    if (!candidate.start()) continue;
    const std::vector<VoiceInfo> voices = candidate.voices();
    for (size_t n = 1; n <= voices.size(); ++n) {
      const std::string description = ansi::upper(voiceDescription(voices[n - 1]));
      const size_t at = description.find(wanted);
      // Once a voice is held, only a match at position 0 can replace it. Position 0 is the
      // shortened name, without "Microsoft " or "ScanSoft ".
      if (at == std::string::npos || (found && at != 0)) continue;
      engine = row->id;
      // Voice numbers start at 1, hence the index n - 1 above.
      voice = static_cast<int32_t>(n);
      found = true;
      if (at == 0) return true;
    }
  }
  return found;
}
