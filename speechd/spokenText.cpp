#include "speechd/spokenText.h"

#include "common/ansi.h"
#include "common/speechText.h"
#include "common/textFilters.h"
#include "synth/textPipeline.h"

namespace {

// Marks whose pauses carry the sentence: read as pauses unless every mark is to be named.
constexpr std::string_view kClauseMarks = ".,!?;:";
// Symbols that running text keeps silent or reads the same: named from "some" on.
constexpr std::string_view kSomeSymbols = "#&=@\\_~";

const char* nameOf(char c, Punctuation mode) {
  switch (mode) {
    case Punctuation::None:
      return nullptr;
    case Punctuation::Some:
      return kSomeSymbols.find(c) != std::string_view::npos ? symbolName(c) : nullptr;
    case Punctuation::Most:
      if (kClauseMarks.find(c) != std::string_view::npos) return nullptr;
      [[fallthrough]];
    case Punctuation::All:
      if (const char* name = symbolName(c)) return name;
      return typographyName(c);
  }
  return nullptr;
}

SpeechPiece textPiece(std::string text) { return {SpeechPiece::Kind::Text, std::move(text), false}; }
SpeechPiece spelledPiece(std::string text) { return {SpeechPiece::Kind::Text, std::move(text), true}; }

// Key names of SSIP and how they are read. Names the letter rules would read badly are written
// as a Brazilian says them.
struct KeyName {
  std::string_view key;
  const char* spoken;
};
constexpr KeyName kKeys[] = {
    {"space", "espa\xE7o"},
    {"underscore", "sublinhado"},
    {"double-quote", "aspas"},
    {"alt", "alt"},
    {"control", "contr\xF3l"},
    {"hyper", "r\xE1iper"},
    {"meta", "meta"},
    {"shift", "xift"},
    {"super", "s\xFAper"},
    {"backspace", "b\xE9k sp\xEAice"},
    {"break", "br\xEAik"},
    {"delete", "dil\xEDt"},
    {"down", "seta para baixo"},
    {"end", "\xE9nd"},
    {"enter", "\xEAnter"},
    {"escape", "esc"},
    {"home", "r\xF4um"},
    {"insert", "ins\xE9rt"},
    {"left", "seta para a esquerda"},
    {"menu", "menu"},
    {"next", "p\xE9idi d\xE1un"},
    {"num-lock", "num l\xF3k"},
    {"pause", "p\xF3uze"},
    {"print", "print scr\xEDn"},
    {"prior", "p\xE9idi \xE1p"},
    {"return", "\xEAnter"},
    {"right", "seta para a direita"},
    {"scroll-lock", "scr\xF3l l\xF3k"},
    {"tab", "t\xE9" "b"},
    {"up", "seta para cima"},
    {"window", "u\xEDndous"},
};

constexpr KeyName kKeypad[] = {
    {"*", "asterisco"}, {"+", "mais"}, {"-", "menos"}, {".", "ponto"}, {"/", "barra"}, {"enter", "\xEAnter"},
};

// One character of UTF-8 (a key or a CHAR), as the Windows-1252 byte the voice reads.
bool singleCharacter(std::string_view utf8, std::string& cp1252) {
  if (utf8.empty()) return false;
  const auto lead = static_cast<unsigned char>(utf8[0]);
  const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length != utf8.size()) return false;
  cp1252 = ansi::speechTextFromUtf8(utf8);
  return true;
}

// One part of a key name: a key of the table, a character, or a name read as it stands.
void addKeyPart(std::string_view part, std::vector<SpeechPiece>& pieces) {
  for (const KeyName& k : kKeys) {
    if (part == k.key) {
      pieces.push_back(textPiece(k.spoken));
      return;
    }
  }
  if (part.size() > 1 && (part[0] == 'f' || part[0] == 'F') && part.find_first_not_of("0123456789", 1) == std::string_view::npos) {
    pieces.push_back(textPiece("\xE9" "fe " + std::string(part.substr(1))));
    return;
  }
  if (part.starts_with("kp-")) {
    std::string_view key = part.substr(3);
    std::string spoken(key);
    for (const KeyName& k : kKeypad)
      if (key == k.key) spoken = k.spoken;
    pieces.push_back(textPiece("teclado num\xE9rico " + spoken));
    return;
  }
  std::string character;
  if (singleCharacter(part, character)) {
    pieces.push_back(spelledPiece(character));
    return;
  }
  std::string spoken = ansi::speechTextFromUtf8(part);
  for (char& c : spoken)
    if (c == '-') c = ' ';
  pieces.push_back(textPiece(spoken));
}

bool isCapital(char c) { return ansi::lower(std::string(1, c))[0] != c; }

}  // namespace

std::string withPunctuation(const std::string& text, Punctuation mode) {
  if (mode == Punctuation::None) return text;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (const char* name = nameOf(c, mode)) out += name;
    else out += c;
  }
  return out;
}

std::vector<SpeechPiece> keyPieces(std::string_view keyName) {
  std::vector<SpeechPiece> pieces;
  // Prefixes name the keys held ("control_alt_delete"); a lone "_" is no separator.
  size_t start = 0;
  while (start < keyName.size()) {
    size_t end = keyName.find('_', start + 1);
    if (end == std::string_view::npos) end = keyName.size();
    addKeyPart(keyName.substr(start, end - start), pieces);
    start = end + 1;
  }
  return pieces;
}

std::vector<SpeechPiece> charPieces(std::string_view utf8) {
  if (utf8 == "space" || utf8 == " ") return {textPiece("espa\xE7o")};
  std::string text = ansi::speechTextFromUtf8(utf8);
  if (text.empty()) return {};
  return {spelledPiece(text)};
}

std::vector<SpeechPiece> spelledPieces(const std::string& text, Capitals caps, const VoiceData* tables) {
  std::vector<SpeechPiece> pieces;
  std::string run;  // names read in a row
  bool pause = false;
  auto flush = [&] {
    if (!ansi::trim(run).empty()) pieces.push_back(textPiece(run));
    run.clear();
  };
  // Characters are named by the loaded voice's tables (none before the voice has started).
  static const VoiceData kNoTables;
  const VoiceData& voice = tables ? *tables : kNoTables;
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= ' ') {
      pause = !run.empty();
      continue;
    }
    const std::string name = ansi::trim(normaliseLine(voice, std::string(1, c)));
    if (name.empty()) continue;
    if (pause) run += ", ";  // between words
    pause = false;
    if (isCapital(c) && caps == Capitals::Icon) {
      flush();
      pieces.push_back({SpeechPiece::Kind::Tone, {}, false});
    }
    if (!run.empty() && run.back() != ' ') run += ' ';
    if (isCapital(c) && caps == Capitals::Spell) run += "mai\xFAscula ";
    run += name;
  }
  flush();
  return pieces;
}
