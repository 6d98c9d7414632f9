#include "server/voiceCatalogue.h"

#include <array>

#include "common/ansi.h"
#include "engines/engineLayer.h"

namespace {

struct LanguageTag {
  const char* tag;
  int32_t langid;
};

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

bool startsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string voiceName(const VoiceInfo& info) {
  std::string name = info.name;
  if (startsWith(name, "Microsoft ")) {
    name.erase(0, 10);
  } else if (startsWith(name, "ScanSoft ")) {
    name.erase(0, 9);
    size_t underscore = name.find('_');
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
    default: return "";
  }
}

// Listing and searching go through every engine; the current one is re-initialised afterwards.
VoiceParams saveCurrent() {
  VoiceParams saved;
  sapiGetParams(saved);
  sapiClose();
  return saved;
}

void restore(const VoiceParams& saved) { sapiInit(saved.voice, saved.rate, saved.pitch, saved.engine, ""); }

}  // namespace

std::string languageTag(int32_t langid, const std::string& engineTag) {
  for (const auto& entry : languageTags)
    if (entry.langid == langid) return entry.tag;
  return engineTag.empty() ? "pt-br" : engineTag;
}

std::string voiceDescription(int32_t n) {
  VoiceInfo info;
  sapiVoiceInfo(n, info);
  std::string name = voiceName(info);
  std::string second = info.product == notAvailableText ? info.vendor : info.product;
  int32_t gender = name == "Juliana" ? 1 : info.gender;
  return name + ";" + second + ";" + languageTag(info.language, info.languageTag) + ";" + genderWord(gender);
}

void listAllVoices(Socket client) {
  const VoiceParams saved = saveCurrent();
  for (int32_t kind : {ekBuiltin, ekFlite, ekEspeak}) {
    if (!sapiInit(1, 0, 0, kind, "")) continue;
    for (int32_t n = 1, count = sapiVoiceCount(); n <= count; ++n) netSendLine(client, voiceDescription(n));
    sapiClose();
  }
  netSendLine(client, ".");
  restore(saved);
}

bool searchVoice(const std::string& text, int32_t& engine, int32_t& voice) {
  const VoiceParams saved = saveCurrent();
  const std::string wanted = ansi::upper(text);
  // A voice whose name begins with the text is taken before one that merely contains it
  // somewhere ("English" is the English voices, not "Chinese (Mandarin, latin as English)").
  bool found = false, named = false;
  for (int32_t kind : {ekEspeak, ekFlite, ekBuiltin}) {
    if (wanted.empty()) break;
    if (!sapiInit(1, 0, 0, kind, "")) continue;
    for (int32_t n = 1, count = sapiVoiceCount(); n <= count && !named; ++n) {
      const std::string description = ansi::upper(voiceDescription(n));
      size_t at = description.find(wanted);
      if (at == std::string::npos) continue;
      named = at == 0;
      if (named || !found) {
        engine = kind;
        voice = n;
        found = true;
      }
    }
    sapiClose();
    if (named) break;
  }
  restore(saved);
  return found;
}
