#include "speechd/ssmlText.h"

#include <cctype>
#include <cstdint>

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
         v == "verbatim";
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
    if (!pieces_.empty() && pieces_.back().kind == SpeechPiece::Kind::Text && pieces_.back().spell == spell_)
      pieces_.back().text += text;
    else
      pieces_.push_back({SpeechPiece::Kind::Text, std::move(text), spell_});
  }

  std::vector<SpeechPiece> pieces_;
  std::string pending_;  // UTF-8
  bool spell_ = false;
};

}  // namespace

std::vector<SpeechPiece> ParseSsml(std::string_view s) {
  Builder b;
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
        sayAs.push_back(spellsOut(tag.attribute("interpret-as")));
      }
      b.setSpell(spelling());
    } else if (tag.name == "sub" && !tag.closing) {
      b.textChar(' ');
      b.text(tag.attribute("alias"));
      b.textChar(' ');
      if (!tag.selfClosing) i = skipElement(i, "sub");
    } else if (tag.name == "desc" && !tag.closing && !tag.selfClosing) {
      i = skipElement(i, "desc");
    } else if (tag.name == "break" || tag.name == "p" || tag.name == "s" || tag.name == "paragraph" ||
               tag.name == "sentence") {
      b.textChar(' ');  // a boundary between words
    }
  }
  return b.finish();
}
