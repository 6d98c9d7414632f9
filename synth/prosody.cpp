#include "synth/prosody.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "common/ansi.h"
#include "common/report.h"
#include "synth/ruleFileReader.h"
#include "synth/voiceData.h"

namespace {

// ---- Shared helpers ----

// Characters from 1-based position `from`, at most `count` of them; "" past the end.
std::string copy(std::string_view s, size_t from, size_t count = std::string::npos) {
  if (from < 1 || from > s.size()) return {};
  return std::string(s.substr(from - 1, count));
}

// Character at 1-based position `pos`, or 0 past the end, so fixed-position reads never overrun.
char charAt(std::string_view s, size_t pos) { return pos >= 1 && pos <= s.size() ? s[pos - 1] : '\0'; }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

enum class ReadResult { Ok, NotFound };

// Lines of a text file, LF or CR LF terminated. A read error after opening is raised.
ReadResult readLines(const std::string& path, StringList& lines) {
  std::error_code ec;
  // A folder can be opened for reading here, but it is no file of lines: treat it as missing.
  if (std::filesystem::is_directory(path, ec)) return ReadResult::NotFound;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ReadResult::NotFound;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  if (in.bad()) throw std::ios_base::failure("Erro de leitura em " + path);
  return ReadResult::Ok;
}

// 64-bit truncation toward zero of a product that is checked for range first: factors come from
// outside, and an out-of-range conversion would be undefined.
int64_t truncToInt64(long double x) {
  if (std::isnan(x)) return 0;
  constexpr long double lo = static_cast<long double>(std::numeric_limits<int64_t>::min());
  constexpr long double hi = static_cast<long double>(std::numeric_limits<int64_t>::max());
  if (x <= lo) return std::numeric_limits<int64_t>::min();
  if (x >= hi) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(x);
}

// ---- Prosody file ----

const std::string kMsgNotFound = "Configura\xE7\xE3o da pros\xF3" "dia n\xE3o foi achada";
const std::string kMsgNoDurations = "Dura\xE7\xE3o dos difones errada ou ausente";
const std::string kMsgBadPhoneme = "Configura\xE7\xE3o da pros\xF3" "dia: fonema errado: ";
const std::string kMsgNoKeys = "Pros\xF3" "dia: palavras chaves ausentes";
const std::string kMsgBadKey = "Configura\xE7\xE3o da pros\xF3" "dia: chave errada: ";
const std::string kMsgNoSpecs = "Pros\xF3" "dia: especifica\xE7\xF5" "es ausentes";
const std::string kMsgBadNumber = "Configura\xE7\xE3o da pros\xF3" "dia: n\xFAmero inv\xE1lido: ";

const std::string kDurationHeader = "[DURA\xC7\xC3O]";
const std::string kKeyHeader = "[CHAVES]";
const std::string kSpecHeader = "[PROS\xD3" "DIA]";

constexpr size_t kMaxRightSide = 999;

// One section of the prosody file: its entry lines, or nothing when its header is absent.
std::optional<StringList> sectionEntries(const StringList& lines, const std::string& header) {
  size_t i = 0;
  while (i < lines.size() && ansi::trim(lines[i]) != header) ++i;
  if (i == lines.size()) return std::nullopt;
  StringList entries;
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line[0] == '*' || line[0] == ';') continue;
    if (line[0] == '[') break;
    entries.push_back(line);
  }
  return entries;
}

// Splits an entry at its first "=": both sides trimmed, the right one cut to 999 characters first.
bool splitEntry(const std::string& line, std::string& left, std::string& right) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  left = ansi::trim(std::string_view(line).substr(0, eq));
  right = ansi::trim(std::string_view(line).substr(eq + 1, kMaxRightSide));
  return true;
}

// The lines of a section beyond its table's capacity are dropped; the user hears of it once.
class SectionOverflow {
 public:
  SectionOverflow(const std::string& header, size_t capacity) : header_(header), capacity_(capacity) {}

  // True, and the line counted, when the table is already full.
  bool drops(size_t tableSize, const std::string& line) {
    if (tableSize < capacity_) return false;
    if (dropped_++ == 0) first_ = line;
    return true;
  }

  void report() const {
    if (dropped_ == 0) return;
    reportMessage("Configura\xE7\xE3o da pros\xF3" "dia: " + header_ + " tem mais de " +
                       std::to_string(capacity_) + " entradas; " + std::to_string(dropped_) +
                       " ignoradas a partir de: " + first_);
  }

 private:
  const std::string& header_;
  size_t capacity_;
  size_t dropped_ = 0;
  std::string first_;
};

int32_t numberOrThrow(const std::string& text, const std::string& line) {
  auto value = ansi::strToInt(ansi::trim(text));
  if (!value) throw std::invalid_argument(kMsgBadNumber + line);
  return *value;
}

bool loadDurations(const StringList& entries, std::vector<DurationEntry>& table) {
  SectionOverflow overflow(kDurationHeader, kDurationCapacity);
  for (const std::string& line : entries) {
    if (overflow.drops(table.size(), line)) continue;
    std::string left, right;
    if (!splitEntry(line, left, right)) {
      reportMessage(kMsgBadPhoneme + line);
      return false;
    }
    DurationEntry entry;
    entry.Phoneme = left.substr(0, 2);
    auto ms = ansi::strToInt(right);
    if (!ms) reportMessage(kMsgBadPhoneme + line);
    entry.Ms = ms.value_or(100);
    table.push_back(std::move(entry));
  }
  overflow.report();
  return true;
}

// An exchange sort rather than std::sort: with duplicate words, which entry the lookup finds
// depends on exactly this arrangement.
void sortKeys(std::vector<KeyEntry>& keys) {
  for (size_t i = 0; i + 1 < keys.size(); ++i)
    for (size_t j = i + 1; j < keys.size(); ++j)
      if (keys[i].Word > keys[j].Word) std::swap(keys[i], keys[j]);
}

bool loadKeys(const StringList& entries, std::vector<KeyEntry>& keys) {
  SectionOverflow overflow(kKeyHeader, kKeyCapacity);
  for (const std::string& line : entries) {
    if (overflow.drops(keys.size(), line)) continue;
    std::string left, right;
    if (!splitEntry(line, left, right)) {
      reportMessage(kMsgBadKey + line);
      return false;
    }
    keys.push_back({ansi::upper(left), ansi::upper(right).substr(0, 2)});
  }
  sortKeys(keys);
  overflow.report();
  return true;
}

// Takes the text before the first `sep` off the front of `rest`, together with the separator.
std::string takeField(std::string& rest, char sep) {
  size_t at = rest.find(sep);
  std::string field = rest.substr(0, at);
  rest.erase(0, at == std::string::npos ? std::string::npos : at + 1);
  return field;
}

bool loadSpecs(const StringList& entries, ProsodyTables& tables) {
  std::vector<PatternRule>& specs = tables.SpecTable;
  const std::string hertzKey = "HERTZ=";
  const std::string tableKey = "TABHERTZ=";
  SectionOverflow overflow(kSpecHeader, kSpecCapacity);
  for (const std::string& raw : entries) {
    const std::string line = ansi::upper(raw);
    if (startsWith(line, hertzKey)) {
      tables.BaseHertz = numberOrThrow(line.substr(hertzKey.size()), line);
      continue;
    }
    if (startsWith(line, tableKey)) {
      std::string rest = line.substr(tableKey.size()) + ",";
      // Fewer than ten values leave an empty field, which is no number.
      for (int32_t& percent : tables.HertzTable) percent = numberOrThrow(takeField(rest, ','), line);
      continue;
    }
    if (overflow.drops(specs.size(), line)) continue;
    std::string left, right;
    if (!splitEntry(line, left, right)) {
      reportMessage(kMsgBadKey + line);
      return false;
    }
    PatternRule spec;
    spec.Pattern = right;
    // The codes are not trimmed one by one: a blank inside the left side belongs to a code.
    std::string rest = left + "|||";
    spec.PrevCode = takeField(rest, '|').substr(0, 3);
    spec.CurCode = takeField(rest, '|').substr(0, 3);
    spec.NextCode = takeField(rest, '|').substr(0, 3);
    specs.push_back(std::move(spec));
  }
  overflow.report();
  return true;
}

// ---- Diphone list ----

bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '2' || c == '@' || c == '_';
}

// "a b 120", "a-b" and "a\tb" all name the pair a-b.
std::string pairName(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && isNameChar(line[i])) ++i;
  std::string first = line.substr(0, i);
  if (i < line.size()) ++i;  // the separator, whatever it is
  while (i < line.size() && !isNameChar(line[i])) ++i;
  size_t start = i;
  if (i < line.size()) ++i;
  while (i < line.size() && isNameChar(line[i])) ++i;
  return first + "-" + line.substr(start, i - start);
}

int compareText(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(ansi::toLower(a[i]));
    auto cb = static_cast<unsigned char>(ansi::toLower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool loadProsody(const std::string& path, ProsodyTables& tables) {
  tables.DurationTable.clear();
  tables.KeyTable.clear();
  tables.SpecTable.clear();
  tables.BaseHertz = kDefaultBaseHertz;

  StringList lines;
  if (readLines(path, lines) == ReadResult::NotFound) {
    reportMessage(kMsgNotFound);
    return false;
  }

  auto durations = sectionEntries(lines, kDurationHeader);
  if (!durations) {
    reportMessage(kMsgNoDurations);
    return false;
  }
  if (!loadDurations(*durations, tables.DurationTable)) return false;

  auto keys = sectionEntries(lines, kKeyHeader);
  if (!keys) {
    reportMessage(kMsgNoKeys);
    return false;
  }
  if (!loadKeys(*keys, tables.KeyTable)) return false;

  auto specs = sectionEntries(lines, kSpecHeader);
  if (!specs) {
    reportMessage(kMsgNoSpecs);
    return false;
  }
  return loadSpecs(*specs, tables);
}

std::string findKeyCode(const ProsodyTables& tables, const std::string& word) {
  const std::vector<KeyEntry>& keys = tables.KeyTable;
  const std::string wanted = ansi::upper(word);
  // Signed bounds: high may drop below low = 1 when the table is empty or the word is first.
  ptrdiff_t low = 1, high = static_cast<ptrdiff_t>(keys.size());
  while (low <= high) {
    ptrdiff_t middle = (low + high) / 2;
    const KeyEntry& entry = keys[middle - 1];
    if (entry.Word == wanted) return entry.Code;
    if (entry.Word > wanted)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return {};
}

int32_t PhonemeDuration(const ProsodyTables& tables, const std::string& name) {
  for (const DurationEntry& entry : tables.DurationTable)
    if (entry.Phoneme == name) return entry.Ms;
  return 100;
}

bool loadDiphones(const std::string& path, DiphoneSet& diphones) {
  std::optional<StringList>& list = diphones.List;
  list.emplace();
  StringList lines;
  try {
    if (readLines(path, lines) == ReadResult::NotFound) return false;
  } catch (const std::ios_base::failure&) {
    return false;  // an unreadable list fails the load like a missing one
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (isBinaryLine(path, i + 1, lines[i])) {
      list->clear();
      return false;
    }
    std::string line = ansi::trim(lines[i]);
    if (line.empty() || line[0] == '!' || line[0] == '*' || line[0] == ';') continue;
    list->push_back(pairName(line));
  }
  // With no diphone every pair would count as missing from the database.
  if (list->empty()) {
    std::cerr << path << ": nenhum difone na lista\n";
    return false;
  }
  std::sort(list->begin(), list->end(),
            [](const std::string& a, const std::string& b) { return compareText(a, b) < 0; });
  return true;
}

bool hasDiphone(const DiphoneSet& diphones, const std::string& pair) {
  const std::optional<StringList>& list = diphones.List;
  if (!list) return false;
  return std::binary_search(list->begin(), list->end(), pair,
                            [](const std::string& a, const std::string& b) { return compareText(a, b) < 0; });
}

// ---- Segmentation ----

namespace {

bool isWordChar(char c) {
  static const std::string_view accented =
      "\xC0\xC1\xC2\xC3\xC7\xC9\xCA\xCC\xCD\xD1\xD3\xD4\xD5\xD9\xDA\xDC"
      "\xE0\xE1\xE2\xE3\xE7\xE9\xEA\xEC\xED\xF1\xF3\xF4\xF5\xF9\xFA\xFC";
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || accented.find(c) != std::string_view::npos;
}

bool isSentenceEnd(char c) { return c == '!' || c == '.' || c == '?'; }

Token boundary() { return {"", "--", ""}; }

}  // namespace

Tokens segmentText(const VoiceData& voice, const std::string& text) {
  Tokens tokens{boundary()};
  const size_t end = text.size();
  size_t pos = 1;
  while (pos <= end) {
    while (pos <= end && text[pos - 1] == ' ') ++pos;
    std::string token;
    bool word = false;
    if (charAt(text, pos) == '.' && charAt(text, pos + 1) == '.') {
      token = ".-";
      while (charAt(text, pos) == '.') ++pos;
    } else if (pos <= end && !isWordChar(text[pos - 1])) {
      token = std::string(2, text[pos - 1]);
      ++pos;
    } else {
      size_t start = pos;
      while (pos <= end && isWordChar(text[pos - 1])) ++pos;
      token = copy(text, start, pos - start);
      word = true;
    }
    if (token.empty()) break;

    std::string code;
    if (word) {
      code = findKeyCode(voice.prosody, token).substr(0, 2);
      if (code.empty()) code = "XX";
    } else {
      code = token;
      token.resize(1);
    }
    const bool sentenceEnd = isSentenceEnd(token[0]);
    tokens.push_back({std::move(token), std::move(code), {}});
    if (sentenceEnd) tokens.push_back(boundary());
  }
  return tokens;
}

Tokens markSegments(const VoiceData& voice, Tokens tokens) {
  static const std::string none;
  char lastDigit = '5';
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& prevCode = i > 0 ? tokens[i - 1].Code : none;
    const std::string& curCode = tokens[i].Code;
    const std::string& nextCode = i + 1 < tokens.size() ? tokens[i + 1].Code : none;

    std::string pattern;
    for (const PatternRule& spec : voice.prosody.SpecTable) {
      if ((spec.PrevCode.empty() || spec.PrevCode == prevCode) && (spec.CurCode.empty() || spec.CurCode == curCode) &&
          (spec.NextCode.empty() || spec.NextCode == nextCode)) {
        pattern = spec.Pattern;
        break;
      }
    }
    if (pattern.empty())
      pattern = "555";
    else if (pattern[0] == '?')
      pattern[0] = lastDigit;
    // A pattern cut short by the prosody file has no third digit to carry on.
    if (pattern.size() >= 3) lastDigit = pattern[2];
    tokens[i].Pattern = std::move(pattern);
  }
  return tokens;
}

// ---- Phoneme lines ----

namespace {

constexpr size_t kMaxPhonemeName = 255;
constexpr int kStressedPercent = 145;
constexpr int64_t kPlainPauseMs = 100;  // a pause "_" the rules give no length
constexpr int64_t kBridgeMs = 50;  // a bridge phone between two phonemes the database cannot join

// trunc(value x factor) div 100, the way every duration and pitch target is scaled.
int64_t scaled(long double value, double factor) { return truncToInt64(value * factor) / 100; }

// The diphone synthesizer shortens a phoneme to whatever it is asked, but below about four pitch
// periods it is no longer heard as that sound: the fastest rates are held there (rate 10 then
// speaks about three and a half times as fast as rate 0, instead of six times, as noise).
constexpr int64_t kShortestPhonemeMs = 20;

// The lowest pitch settings would take the voice down to a growl or to nothing: below half the
// base pitch a pitch factor counts only a tenth as much, so the lowest setting is still about half
// (0.45) and each step down is still a little lower. The tune keeps its shape.
constexpr double kHalfPitchFactor = 0.5;
double heardPitchFactor(double factor) {
  if (factor >= kHalfPitchFactor) return factor;
  return kHalfPitchFactor - (kHalfPitchFactor - std::max(factor, 0.0)) / 10;
}

}  // namespace

PhonemeLineWriter::PhonemeLineWriter(const VoiceData& voice, PhoneLineCarry& carry, double durationFactor,
                                     double pitchFactor)
    : voice_(voice), carry_(carry), durationFactor_(durationFactor), pitchFactor_(pitchFactor) {}

void PhonemeLineWriter::add(PhoneLines phonemes, PhoneLines& out) {
  out.reserve(out.size() + phonemes.size() + phonemes.size() / 4);  // room for some bridges
  for (PhoneLine& line : phonemes) {
    if (held_) write(std::move(*held_), line.Type == PhoneLine::Kind::WordEnd, out);
    held_ = std::move(line);
  }
}

void PhonemeLineWriter::finish(PhoneLines& out) {
  if (held_) write(std::move(*held_), true, out);
  held_.reset();
}

void PhonemeLineWriter::write(PhoneLine line, bool lastInWord, PhoneLines& out) {
  lastInWord_ = lastInWord;
  std::string& current = carry_.Phoneme;
  if (line.Type == PhoneLine::Kind::WordEnd) {
    lengthPercent_ = 100;
    current.clear();
    out.push_back(std::move(line));
    return;
  }
  if (line.Type == PhoneLine::Kind::Word) {
    pattern_ = line.Pattern;
    tokenLength_ = line.Name.size();
    stressState_ = 0;
    checkDiphone(out);
    out.push_back(std::move(line));
    return;
  }
  if (line.Stressed) {
    lengthPercent_ = kStressedPercent;
    stressState_ = 2;
  } else if (line.EndsLengthening) {
    lengthPercent_ = 100;
  }

  int64_t base;
  const bool pause = charAt(line.Name, 1) == '_';
  if (pause) {
    if (line.Timed)
      base = line.DurationMs;
    else
      base = line.Name == "_" ? kPlainPauseMs : PhonemeDuration(voice_.prosody, line.Name);
    line.Name = "_";
  } else {
    base = PhonemeDuration(voice_.prosody, line.Name);
    // Long words are spoken faster up to their stress.
    if (stressState_ < 2) {
      if (tokenLength_ >= 13)
        base = base * 80 / 100;
      else if (tokenLength_ >= 9)
        base = base * 90 / 100;
    }
  }
  if (line.Name.size() > kMaxPhonemeName) line.Name.resize(kMaxPhonemeName);
  current = line.Name;
  int64_t duration = scaled(static_cast<long double>(base * lengthPercent_), durationFactor_);
  if (!pause) duration = std::max(duration, kShortestPhonemeMs);
  line.DurationMs = duration;
  line.Timed = false;
  line.Pitch.clear();
  if (std::optional<PitchTarget> target = pitchPoint()) line.Pitch.push_back(*target);
  checkDiphone(out);
  out.push_back(std::move(line));
}

PhoneLines makePhonemeLines(const VoiceData& voice, PhoneLineCarry& carry, PhoneLines phonemes,
                            double durationFactor, double pitchFactor) {
  PhoneLines out;
  PhonemeLineWriter writer(voice, carry, durationFactor, pitchFactor);
  writer.add(std::move(phonemes), out);
  writer.finish(out);
  return out;
}

std::optional<PitchTarget> PhonemeLineWriter::pitchPoint() {
  char digit;
  int position;
  if (stressState_ == 0) {
    digit = pattern_[0];
    position = 50;
    stressState_ = 1;
  } else if (stressState_ == 2) {
    digit = pattern_[1];
    position = 80;
    stressState_ = 3;
  } else if (stressState_ == 3 && lastInWord_) {
    digit = pattern_[2];
    position = 50;
  } else {
    return std::nullopt;
  }
  // A pattern character that is no digit has no percentage, like a digit whose percentage is 0.
  if (digit < '0' || digit > '9') return std::nullopt;
  const int32_t percent = voice_.prosody.HertzTable[digit - '0'];
  if (percent == 0) return std::nullopt;
  // A target of 0 Hz or less breaks the diphone synthesizer, whatever the tables say.
  constexpr int64_t kLowestHertz = 20;
  const double factor = heardPitchFactor(pitchFactor_);
  const int64_t hz = std::max(
      kLowestHertz, truncToInt64(static_cast<long double>(percent) * factor * voice_.prosody.BaseHertz) / 100);
  return PitchTarget{position, hz};
}

void PhonemeLineWriter::checkDiphone(PhoneLines& out) {
  const std::string& current = carry_.Phoneme;
  if (current.empty()) return;
  const DiphoneSet& diphones = voice_.diphones;
  if (!hasDiphone(diphones, prevPhoneme_ + "-" + current)) {
    if (prevPhoneme_ == "r2" && hasDiphone(diphones, "r2-_"))
      out.push_back(PhoneLine::phone("_", kBridgeMs));
    else if (hasDiphone(diphones, prevPhoneme_ + "-y"))
      out.push_back(PhoneLine::phone("y", kBridgeMs));
    else
      out.push_back(PhoneLine::phone("_", kBridgeMs));
  }
  prevPhoneme_ = current;
}
