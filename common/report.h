// One way for every layer to tell the user something: a line on standard error at once, and the
// same text on the program's console (if it has one) when the main thread next pumps.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Any thread. `text` is Windows-1252.
void reportMessage(std::string_view text);

// Where reported texts are shown besides standard error; called on the main thread only. The
// console installs itself here; an empty function leaves standard error alone.
void setReportDisplay(std::function<void(const std::string& text)> display);
