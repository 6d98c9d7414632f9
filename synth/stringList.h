// The ordered list of byte strings that the synthesizer's stages hand from one to the next.
#pragma once

#include <string>
#include <vector>

using StringList = std::vector<std::string>;
