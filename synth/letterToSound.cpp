#include "synth/letterToSound.h"

#include <algorithm>
#include <fstream>
#include <ios>
#include <iostream>

#include "synth/ruleFileReader.h"

namespace {

const SoundRuleList kNoRules;

bool isVowel(unsigned char c) {
  switch (c) {
    case 'A': case 'E': case 'I': case 'O': case 'U':
    case 'a': case 'e': case 'i': case 'o': case 'u':
    case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC9: case 0xCA: case 0xCC: case 0xCD:
    case 0xD3: case 0xD4: case 0xD5: case 0xD9: case 0xDA: case 0xDC:
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xE9: case 0xEA: case 0xEC: case 0xED:
    case 0xF3: case 0xF4: case 0xF5: case 0xF9: case 0xFA: case 0xFC:
      return true;
    default:
      return false;
  }
}

bool isBackVowel(unsigned char c) {
  switch (c) {
    case 'A': case 'O': case 'a': case 'o':
    case 0xC1: case 0xC2: case 0xD3: case 0xD4: case 0xE1: case 0xE2: case 0xF3: case 0xF4:
      return true;
    default:
      return false;
  }
}

bool isFrontVowel(unsigned char c) {
  switch (c) {
    case 'E': case 'I': case 'e': case 'i': case 0xC9: case 0xCD: case 0xE9: case 0xED:
      return true;
    default:
      return false;
  }
}

// Y and W count as consonants here.
bool isConsonant(unsigned char c) {
  if (c == 0xC7 || c == 0xD1 || c == 0xE7 || c == 0xF1) return true;
  unsigned char u = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
  return u >= 'B' && u <= 'Z' && u != 'E' && u != 'I' && u != 'O' && u != 'U';
}

bool isOneOf(unsigned char c, std::string_view set) { return set.find(static_cast<char>(c)) != std::string_view::npos; }

// The word seen through 1-based positions; 0 and length + 1 are the two outsides.
class Letters {
 public:
  explicit Letters(std::string_view word) : word_(word) {}
  int length() const { return static_cast<int>(word_.size()); }
  bool inside(int pos) const { return pos >= 1 && pos <= length(); }
  unsigned char at(int pos) const { return static_cast<unsigned char>(word_[pos - 1]); }
  std::string_view from(int pos, size_t count) const { return word_.substr(pos - 1, count); }

 private:
  std::string_view word_;
};

// `scan` is the letter just before the target; the pattern is read from its end.
bool leftMatches(std::string_view pattern, const Letters& w, int scan) {
  for (size_t i = pattern.size(); i-- > 0;) {
    auto p = static_cast<unsigned char>(pattern[i]);
    if (p == '%') {
      if (scan >= 1) return false;
      continue;
    }
    if (p == '_') {
      if (scan < 1) continue;
      if (!isVowel(w.at(scan))) return false;
      --scan;
      continue;
    }
    if (scan < 1) return false;
    unsigned char c = w.at(scan);
    bool ok;
    switch (p) {
      case '#': ok = isVowel(c); break;
      case ']': ok = isBackVowel(c); break;
      case '|': ok = isOneOf(c, "NRSnrs"); break;
      default: ok = c == p; break;
    }
    if (!ok) return false;
    --scan;
  }
  return true;
}

// `scan` is the letter just after the target; the pattern is read from its start.
bool rightMatches(std::string_view pattern, const Letters& w, int scan) {
  for (auto p : pattern) {
    bool past = scan > w.length();
    switch (p) {
      case '%':
        if (!past) return false;
        continue;
      case '\\':
        if (!past && isOneOf(w.at(scan), "Ss")) ++scan;
        continue;
      case '[':
        if (!past && (!isConsonant(w.at(scan)) || isOneOf(w.at(scan), "Hh"))) return false;
        continue;
      default:
        break;
    }
    if (past) return false;
    unsigned char c = w.at(scan);
    switch (p) {
      case '#':
        if (!isVowel(c)) return false;
        break;
      case '+':
        if (!isFrontVowel(c)) return false;
        break;
      case '&':
        if (!isOneOf(c, "LMNRZlmnrz")) return false;
        break;
      case '*':
        if (!isConsonant(c) || isOneOf(c, "LRlr")) return false;
        continue;  // look-ahead only
      default:
        if (c != static_cast<unsigned char>(p)) return false;
        break;
    }
    ++scan;
  }
  return true;
}

bool ruleMatches(const SoundRule& rule, const Letters& w, int pos) {
  int end = pos + static_cast<int>(rule.Target.size());  // first letter after the target
  if (end - 1 > w.length() || w.from(pos, rule.Target.size()) != rule.Target) return false;
  return leftMatches(rule.Left, w, pos - 1) && rightMatches(rule.Right, w, end);
}

const SoundRule* firstMatch(const LetterToSoundRules& rules, const Letters& w, int pos) {
  for (const SoundRule& rule : rules.of(w.at(pos)))
    if (ruleMatches(rule, w, pos)) return &rule;
  return nullptr;
}

std::string cut(std::string_view text, size_t capacity) { return std::string(text.substr(0, capacity)); }

// Splits Left(Target)Right=Output|remark; a missing delimiter leaves the later fields empty.
SoundRule parseRule(std::string_view line) {
  SoundRule rule;
  size_t open = line.find('(');
  rule.Left = cut(line.substr(0, open), kRuleLeftCapacity);
  if (open == std::string_view::npos) return rule;
  std::string_view rest = line.substr(open + 1);
  size_t close = rest.find(')');
  rule.Target = cut(rest.substr(0, close), kRuleTargetCapacity);
  if (close == std::string_view::npos) return rule;
  rest = rest.substr(close + 1);
  size_t equals = rest.find('=');
  rule.Right = cut(rest.substr(0, equals), kRuleRightCapacity);
  if (equals == std::string_view::npos) return rule;
  rest = rest.substr(equals + 1);
  rule.Output = cut(rest.substr(0, rest.find('|')), kRuleOutputCapacity);
  return rule;
}

}  // namespace

bool loadRules(const std::string& path, LetterToSoundRules& rules) {
  RuleTable& table = rules.ByFirstLetter;
  for (auto& list : table) list.clear();
  rules.SkippedLines.clear();

  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return false;

  std::string line;
  int lineNumber = 0;
  while (std::getline(file, line)) {
    ++lineNumber;
    if (isBinaryLine(path, lineNumber, line)) {  // its "rules" would be garbage
      for (auto& list : table) list.clear();
      return false;
    }
    // A CR before the LF ends the line with it; a CR anywhere else is dropped all the same.
    std::erase(line, '\r');
    if (!line.empty() && line[0] == ';') continue;
    SoundRule rule = parseRule(line);
    auto first = rule.Target.empty() ? 0 : static_cast<unsigned char>(rule.Target[0]);
    if (first < kFirstRuleByte) {
      // No letter to file it under: kept, it would match nowhere, or everywhere consuming nothing.
      // A line of blanks is a separator, not worth a warning.
      if (line.find_first_not_of(' ') != std::string::npos) {
        rules.SkippedLines.push_back(lineNumber);
        std::cerr << path << ':' << lineNumber << ": regra sem alvo ignorada\n";
      }
      continue;
    }
    table[first - kFirstRuleByte].push_back(std::move(rule));
  }
  if (file.bad()) throw std::ios_base::failure("erro de leitura em " + path);
  // Without a rule every word would be silent: the voice must not start so.
  if (std::all_of(table.begin(), table.end(), [](const SoundRuleList& list) { return list.empty(); })) {
    std::cerr << path << ": nenhuma regra no arquivo\n";
    return false;
  }
  return true;
}

const SoundRuleList& LetterToSoundRules::of(unsigned char firstLetter) const {
  return firstLetter < kFirstRuleByte ? kNoRules : ByFirstLetter[firstLetter - kFirstRuleByte];
}

namespace {

// The mid vowel family of a phoneme: 'e' for e and ee, 'o' for o and oo, 0 for any other.
char midVowelFamily(std::string_view phone) {
  if (phone == "e" || phone == "ee") return 'e';
  if (phone == "o" || phone == "oo") return 'o';
  return 0;
}

// The output with its first phoneme replaced by the chosen one of the same family.
std::string chooseMidVowel(std::string_view output, const std::string& phone) {
  size_t end = output.find('&');
  std::string_view first = output.substr(0, end);
  const bool bridged = !first.empty() && first[0] == '\xA8';
  if (bridged) first.remove_prefix(1);
  const char family = midVowelFamily(first);
  if (family == 0 || family != midVowelFamily(phone)) return std::string(output);
  return (bridged ? std::string(1, '\xA8') : std::string()) + phone +
         std::string(end == std::string_view::npos ? std::string_view() : output.substr(end));
}

// The word's outputs one piece at a time, to `emit`.
template <typename Emit>
void transcribeWord(const LetterToSoundRules& rules, std::string_view word, int stressPosition,
                    const MidVowelChoice& choice, Emit emit) {
  const Letters w(word);
  // The mark is written once, at the first non-empty output from the stressed letter on.
  bool markPending = stressPosition >= 1;
  std::string piece;
  int pos = 1;
  while (pos <= w.length()) {
    const SoundRule* rule = firstMatch(rules, w, pos);
    if (!rule) {
      ++pos;  // no rule: the letter is silent
      continue;
    }
    std::string_view output = std::string_view(rule->Output).substr(0, kRuleOutputApplied);
    std::string chosen;
    if (pos == choice.Position) {
      chosen = chooseMidVowel(output, choice.Phone);
      output = chosen;
    }
    for (char c : output) {
      if (markPending && pos >= stressPosition) {
        piece += '>';
        markPending = false;
      }
      if (c == '&') {
        emit(std::move(piece));
        piece.clear();
      } else {
        piece += c;
      }
    }
    if (!output.empty()) {
      emit(std::move(piece));
      piece.clear();
    }
    pos += static_cast<int>(rule->Target.size());
  }
  emit(std::move(piece));
}

}  // namespace

void transcribeWord(const LetterToSoundRules& rules, std::string_view word, int stressPosition, StringList& out,
                    const MidVowelChoice& choice) {
  transcribeWord(rules, word, stressPosition, choice,
                 [&out](std::string&& piece) { out.push_back(std::move(piece)); });
}

void transcribeWord(const LetterToSoundRules& rules, std::string_view word, int stressPosition, PhoneLines& out,
                    const MidVowelChoice& choice) {
  transcribeWord(rules, word, stressPosition, choice,
                 [&out](std::string&& piece) { readRuleOutput(std::move(piece), out.emplace_back()); });
}
