// Client lines: the filters and number readers every received line may pass through.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ansi.h"
#include "common/speechText.h"
#include "common/textFilters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;

    std::string rest = line;
    for (int i = 0; i < 4; ++i) parseLeadingInt(rest);
    (void)ansi::strToInt(ansi::trim(line));
    const std::string spoken = decodeUtf8Pairs(spellSymbols(line));
    (void)ansi::upper(spoken);
    (void)spellTypography(ansi::speechTextFromUtf8(spellSymbols(line)));
    // the edges must round-trip: what the program writes as UTF-8 reads back unchanged
    if (ansi::speechTextFromUtf8(ansi::toUtf8(line)) != line) __builtin_trap();
  }
  return 0;
}
