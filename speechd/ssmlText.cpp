#include "speechd/ssmlText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "common/ansi.h"
#include "common/speechText.h"

namespace {

// The character of the entity that starts at `s[i]` ("&...;"), appended to `out`; the position
// after it. An entity it does not know stays as it stands.
size_t decodeEntity(std::string_view s, size_t i, std::string& out) {
  const size_t semicolon = s.find(';', i);
  if (semicolon == std::string_view::npos || semicolon - i > 10) {
    out += '&';
    return i + 1;
  }
  const std::string_view name = s.substr(i + 1, semicolon - i - 1);
  static const struct {
    std::string_view name;
    char c;
  } kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& e : kNamed) {
    if (name == e.name) {
      out += e.c;
      return semicolon + 1;
    }
  }
  if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    uint32_t code = 0;
    bool ok = !digits.empty() && digits.size() <= 7;
    for (char d : digits) {
      int v = d >= '0' && d <= '9' ? d - '0' : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10 : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
      if (v < 0) ok = false;
      else code = code * (hex ? 16 : 10) + static_cast<uint32_t>(v);
    }
    if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
      ansi::appendUtf8(out, code);
      return semicolon + 1;
    }
  }
  out += '&';
  return i + 1;
}

std::string decodeEntities(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '&') i = decodeEntity(s, i, out);
    else out += s[i++];
  }
  return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Tag {
  std::string name;  // lower case, without a namespace prefix
  bool closing = false;
  bool selfClosing = false;
  std::string_view attributes;

  // The value of an attribute, entities decoded; empty when absent.
  std::string attribute(std::string_view wanted) const {
    std::string_view a = attributes;
    size_t i = 0;
    while (i < a.size()) {
      while (i < a.size() && isSpace(a[i])) ++i;
      size_t nameStart = i;
      while (i < a.size() && !isSpace(a[i]) && a[i] != '=') ++i;
      std::string_view name = a.substr(nameStart, i - nameStart);
      while (i < a.size() && isSpace(a[i])) ++i;
      if (i >= a.size() || a[i] != '=') {
        if (i == nameStart) ++i;  // a stray character
        continue;
      }
      ++i;
      while (i < a.size() && isSpace(a[i])) ++i;
      std::string_view value;
      if (i < a.size() && (a[i] == '"' || a[i] == '\'')) {
        const char quote = a[i++];
        size_t end = a.find(quote, i);
        if (end == std::string_view::npos) end = a.size();
        value = a.substr(i, end - i);
        i = end + 1;
      } else {
        size_t start = i;
        while (i < a.size() && !isSpace(a[i])) ++i;
        value = a.substr(start, i - start);
      }
      if (ansi::lower(name) == wanted) return decodeEntities(value);
    }
    return {};
  }
};

Tag parseTag(std::string_view inside) {
  Tag t;
  if (!inside.empty() && inside[0] == '/') {
    t.closing = true;
    inside.remove_prefix(1);
  }
  if (!inside.empty() && inside.back() == '/') {
    t.selfClosing = true;
    inside.remove_suffix(1);
  }
  size_t end = 0;
  while (end < inside.size() && !isSpace(inside[end])) ++end;
  std::string name = ansi::lower(inside.substr(0, end));
  if (size_t colon = name.find(':'); colon != std::string::npos) name.erase(0, colon + 1);
  t.name = name;
  t.attributes = inside.substr(end);
  return t;
}

bool spellsOut(const std::string& interpretAs) {
  const std::string v = ansi::lower(interpretAs);
  return v == "characters" || v == "spell" || v == "spell-out" || v == "letters" || v == "tts:char" ||
         v == "verbatim" || v == "digits";
}

// How a text is said: the multipliers of rate, pitch and volume.
struct Prosody {
  double rate = 1.0, pitch = 1.0, volume = 1.0;
  bool operator==(const Prosody&) const = default;
};

// A number at the start of `v` and the rest after it; nothing when there is none.
std::optional<std::pair<double, std::string>> numberAndUnit(const std::string& v) {
  const char* begin = v.c_str();
  char* end = nullptr;
  const double n = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(n)) return std::nullopt;
  return std::pair{n, ansi::lower(ansi::trim(std::string(end)))};
}

// The length of a <break>: its time ("1s", "250ms") or else its strength, in milliseconds; a break
// with neither is a medium one. Nothing for a time that does not read, which is then no pause.
std::optional<int> breakMs(const std::string& time, const std::string& strength) {
  constexpr int kLongest = 60000;  // a longer one is a mistake, and would hold the voice
  if (!time.empty()) {
    const auto n = numberAndUnit(ansi::trim(time));
    if (!n || n->first < 0 || (n->second != "s" && n->second != "ms")) return std::nullopt;
    return static_cast<int>(std::min<double>(kLongest, std::lround(n->first * (n->second == "s" ? 1000 : 1))));
  }
  static const struct {
    std::string_view name;
    int ms;
  } kStrengths[] = {{"none", 0}, {"x-weak", 100}, {"weak", 200}, {"medium", 400}, {"strong", 700}, {"x-strong", 1000}};
  const std::string wanted = strength.empty() ? "medium" : ansi::lower(ansi::trim(strength));
  for (const auto& k : kStrengths)
    if (wanted == k.name) return k.ms;
  return std::nullopt;
}

struct Label {
  std::string_view name;
  double value;
};

// One prosody attribute as a multiplier of what it applies to: a label of `labels`, a relative
// change ("+20%", "-2st" for pitch, "+6dB" for volume, "150%" for rate), or a plain number as a
// multiplier (rate); nothing when it does not read, which leaves the value as it was.
std::optional<double> prosodyScale(const std::string& attribute, std::initializer_list<Label> labels, bool semitones,
                                   bool decibels) {
  const std::string v = ansi::lower(ansi::trim(attribute));
  if (v.empty()) return std::nullopt;
  for (const Label& l : labels)
    if (v == l.name) return l.value;
  const auto n = numberAndUnit(v);
  if (!n) return std::nullopt;
  const bool relative = v[0] == '+' || v[0] == '-';
  double scale;
  if (n->second == "%") scale = relative ? 1 + n->first / 100 : n->first / 100;
  else if (semitones && n->second == "st" && relative) scale = std::pow(2.0, n->first / 12);
  else if (decibels && n->second == "db" && relative) scale = std::pow(10.0, n->first / 20);
  else if (n->second.empty() && !relative && !semitones && !decibels) scale = n->first;  // rate="1.5"
  else return std::nullopt;  // absolute hertz and the like: the voice keeps its own
  return std::clamp(scale, 0.0, 4.0);
}

class Builder {
 public:
  void text(std::string_view utf8) { pending_.append(utf8); }
  void textChar(char c) { pending_ += c; }
  void setSpell(bool spell) {
    if (spell == spell_) return;
    flush();
    spell_ = spell;
  }
  void setProsody(const Prosody& prosody) {
    if (prosody == prosody_) return;
    flush();
    prosody_ = prosody;
  }
  void pause(int ms) {
    flush();
    if (ms > 0) pieces_.push_back({SpeechPiece::Kind::Pause, {}, false, 1.0, 1.0, 1.0, ms});
    textChar(' ');  // a boundary between words, whatever its length
  }
  void mark(std::string name) {
    flush();
    if (!name.empty()) pieces_.push_back({SpeechPiece::Kind::Mark, std::move(name), false});
  }
  std::vector<SpeechPiece> finish() {
    flush();
    return std::move(pieces_);
  }

 private:
  void flush() {
    if (pending_.empty()) return;
    std::string text = ansi::speechTextFromUtf8(pending_);
    pending_.clear();
    if (ansi::trim(text).empty()) {
      // Blanks between two texts still part their words.
      if (!pieces_.empty() && pieces_.back().kind == SpeechPiece::Kind::Text) pieces_.back().text += ' ';
      return;
    }
    const SpeechPiece* last = pieces_.empty() ? nullptr : &pieces_.back();
    if (last && last->kind == SpeechPiece::Kind::Text && last->spell == spell_ &&
        Prosody{last->rate, last->pitch, last->volume} == prosody_)
      pieces_.back().text += text;
    else
      pieces_.push_back({SpeechPiece::Kind::Text, std::move(text), spell_, prosody_.rate, prosody_.pitch, prosody_.volume});
  }

  std::vector<SpeechPiece> pieces_;
  std::string pending_;  // UTF-8
  bool spell_ = false;
  Prosody prosody_;
};

// The prosody inside <prosody> or <emphasis>, from the one outside it.
Prosody applyProsody(Prosody p, const Tag& tag) {
  if (tag.name == "emphasis") {
    // Stressed words come slower, higher and louder; reduced ones the other way.
    const std::string level = ansi::lower(tag.attribute("level"));
    if (level == "strong") return {p.rate * 0.8, p.pitch * 1.15, p.volume * 1.3};
    if (level == "reduced") return {p.rate * 1.15, p.pitch * 0.95, p.volume * 0.8};
    if (level == "none") return p;
    return {p.rate * 0.9, p.pitch * 1.08, p.volume * 1.15};  // moderate, the default
  }
  if (auto r = prosodyScale(tag.attribute("rate"),
                            {{"x-slow", 0.5}, {"slow", 0.75}, {"medium", 1}, {"fast", 1.5}, {"x-fast", 2}, {"default", 1}},
                            false, false))
    p.rate *= std::max(*r, 0.1);
  if (auto r = prosodyScale(tag.attribute("pitch"),
                            {{"x-low", 0.7}, {"low", 0.85}, {"medium", 1}, {"high", 1.15}, {"x-high", 1.3}, {"default", 1}},
                            true, false))
    p.pitch *= std::max(*r, 0.1);
  if (auto r = prosodyScale(tag.attribute("volume"),
                            {{"silent", 0}, {"x-soft", 0.3}, {"soft", 0.6}, {"medium", 1}, {"loud", 1.4}, {"x-loud", 1.8},
                             {"default", 1}},
                            false, true))
    p.volume *= *r;
  return p;
}

// The digits of an ordinal say-as ("2", "21") with the ordinal sign the voice reads (2º).
std::string asOrdinal(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i]));
    if (digit && (i + 1 == text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 1])))) out += "\xC2\xBA";
  }
  return out;
}

}  // namespace

std::vector<SpeechPiece> parseSsml(std::string_view s) {
  Builder b;
  std::vector<Prosody> prosody{Prosody{}};  // the open <prosody> and <emphasis>, innermost last
  std::vector<bool> sayAs;  // per open <say-as>: whether it spells
  auto spelling = [&] {
    for (bool spell : sayAs)
      if (spell) return true;
    return false;
  };
  // Skips to the end of the element `name` that was just opened (its content is not read).
  auto skipElement = [&](size_t from, std::string_view name) {
    const std::string closing = "</" + std::string(name);
    size_t at = from;
    while ((at = s.find("</", at)) != std::string_view::npos) {
      if (ansi::lower(s.substr(at, closing.size())) == closing) {
        size_t gt = s.find('>', at);
        return gt == std::string_view::npos ? s.size() : gt + 1;
      }
      at += 2;
    }
    return s.size();
  };

  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '&') {
      std::string decoded;
      i = decodeEntity(s, i, decoded);
      b.text(decoded);
      continue;
    }
    if (c != '<') {
      b.textChar(c);
      ++i;
      continue;
    }
    if (s.substr(i, 4) == "<!--") {
      size_t end = s.find("-->", i + 4);
      i = end == std::string_view::npos ? s.size() : end + 3;
      continue;
    }
    if (s.substr(i, 9) == "<![CDATA[") {
      size_t end = s.find("]]>", i + 9);
      b.text(s.substr(i + 9, (end == std::string_view::npos ? s.size() : end) - i - 9));
      i = end == std::string_view::npos ? s.size() : end + 3;
      continue;
    }
    // A tag begins with its name (or /, !, ?): "5 < 6" is text that was not escaped.
    const char next = i + 1 < s.size() ? s[i + 1] : ' ';
    if (!std::isalpha(static_cast<unsigned char>(next)) && next != '/' && next != '!' && next != '?') {
      b.textChar(c);
      ++i;
      continue;
    }
    const size_t gt = s.find('>', i);
    if (gt == std::string_view::npos) {  // not markup after all: read as it stands
      b.text(s.substr(i));
      break;
    }
    const std::string_view inside = s.substr(i + 1, gt - i - 1);
    i = gt + 1;
    if (inside.empty() || inside[0] == '?' || inside[0] == '!') continue;
    const Tag tag = parseTag(inside);
    if (tag.name == "mark") {
      if (!tag.closing) b.mark(tag.attribute("name"));
    } else if (tag.name == "say-as") {
      if (tag.closing) {
        if (!sayAs.empty()) sayAs.pop_back();
      } else if (!tag.selfClosing) {
        const std::string interpretAs = ansi::lower(tag.attribute("interpret-as"));
        sayAs.push_back(spellsOut(interpretAs));
        if (interpretAs == "ordinal") {
          // Its number (up to the closing tag) read as an ordinal: 2 is "segundo".
          const size_t end = s.find('<', i);
          const std::string content(s.substr(i, (end == std::string_view::npos ? s.size() : end) - i));
          b.text(asOrdinal(decodeEntities(content)));
          i = end == std::string_view::npos ? s.size() : end;
        }
      }
      b.setSpell(spelling());
    } else if (tag.name == "sub" && !tag.closing) {
      b.textChar(' ');
      b.text(tag.attribute("alias"));
      b.textChar(' ');
      if (!tag.selfClosing) i = skipElement(i, "sub");
    } else if (tag.name == "desc" && !tag.closing && !tag.selfClosing) {
      i = skipElement(i, "desc");
    } else if (tag.name == "prosody" || tag.name == "emphasis") {
      if (tag.closing && prosody.size() > 1) prosody.pop_back();
      else if (!tag.closing && !tag.selfClosing) prosody.push_back(applyProsody(prosody.back(), tag));
      b.setProsody(prosody.back());
    } else if (tag.name == "break") {
      if (std::optional<int> ms = breakMs(tag.attribute("time"), tag.attribute("strength"))) b.pause(*ms);
      else b.textChar(' ');
    } else if (tag.name == "p" || tag.name == "s" || tag.name == "paragraph" || tag.name == "sentence") {
      b.textChar(' ');  // a boundary between words
    }
  }
  return b.finish();
}
