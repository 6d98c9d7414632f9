/*
 * Turns the output of a letter-to-sound rule into a PhoneLine, and a PhoneLine into MBROLA text.
 * Reading strips the stress and lengthening marks from the name and keeps them as flags.
 * Formatting a phone writes only its name, duration and pitch targets, so the flags do not reach
 * the text.
 */
#include "synth/utterance.h"

#include <stdexcept>

#include "common/ansi.h"

namespace {

constexpr char kStressMark = '>';
constexpr char kLengthEndMark = '\xA8';

}  // namespace

PhoneLine phoneOfRuleOutput(std::string output) {
  PhoneLine phone;
  readRuleOutput(std::move(output), phone);
  return phone;
}

void readRuleOutput(std::string&& output, PhoneLine& phone) {
  if (output.empty()) {
    phone.Type = PhoneLine::Kind::WordEnd;
    return;
  }
  std::string& name = phone.Name;
  name = std::move(output);
  size_t marks = 0;
  if (name[0] == kStressMark) {
    phone.Stressed = true;
    ++marks;
  }
  // The size check covers an output of ">" alone, which leaves an empty Name with Stressed set.
  if (marks < name.size() && name[marks] == kLengthEndMark) {
    phone.EndsLengthening = true;
    ++marks;
  }
  if (marks > 0) name.erase(0, marks);
  if (name.size() >= 2 && name[0] == '_' && name[1] == ' ') {
    // "_ 1500" becomes the name "_" with DurationMs 1500; the name is cut after the check, so the
    // message quotes the whole line.
    auto value = ansi::strToInt(ansi::trim(std::string_view(name).substr(2)));
    if (!value) throw std::invalid_argument("Linha de pausa sem dura\xE7\xE3o v\xE1lida: " + name);
    name.resize(1);
    phone.Timed = true;
    phone.DurationMs = *value;
  }
}

std::string formatPhoneLine(const PhoneLine& line) {
  switch (line.Type) {
    case PhoneLine::Kind::Word:
      return ";" + line.Name;
    case PhoneLine::Kind::WordEnd:
      return {};
    case PhoneLine::Kind::Phone:
      break;
  }
  // A phone "a" of 120 ms with 207 Hz at 50 percent gives "a 120 50 207".
  std::string text = line.Name;
  text += ' ';
  text += std::to_string(line.DurationMs);
  for (const PitchTarget& target : line.Pitch) {
    text += ' ';
    text += std::to_string(target.Percent);
    text += ' ';
    text += std::to_string(target.Hertz);
  }
  return text;
}

std::vector<std::string> formatPhoneLines(const PhoneLines& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const PhoneLine& line : lines) out.push_back(formatPhoneLine(line));
  return out;
}
