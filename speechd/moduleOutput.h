// Everything the module writes on its standard output: the replies of the main thread and the
// events of speech, which come from other threads. An event never falls between a command and its
// reply: while a command is being answered, events wait and follow the reply.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class ModuleOutput {
 public:
  explicit ModuleOutput(int fd) : fd_(fd) {}

  // A command that needs a reply has begun: events wait until reply().
  void hold();
  // Part of a reply that goes on (the 202 before the text of SPEAK); events keep waiting.
  void replyPart(std::string_view lines);
  // The end of a reply; the events that waited follow it.
  void reply(std::string_view lines);
  // Any thread. Lines end in LF.
  void event(std::string_view lines);
  // An event that is written only if `still()` holds once the output is its: a writer that lost
  // the race with a stop sends nothing after it.
  bool eventIf(std::string_view lines, const std::function<bool()>& still);

  // False once a write failed (speech-dispatcher went away).
  bool good();

 private:
  void write(std::string_view bytes);  // under mutex_

  std::mutex mutex_;
  const int fd_;
  bool holding_ = false;
  std::string held_;
  bool good_ = true;
};

// Text from a message (a mark's name, an icon's, a setting echoed back) made fit to stand in one
// line of a reply or event: a line break or any other control character in it would end the line
// early, and what followed would read as an event of its own. Each becomes a blank.
std::string oneLine(std::string_view text);
