// Where the MBROLA databases are installed: a database NAME is a file in one of the standard
// MBROLA folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The path of the database file NAME (any case; looked up in lower case): ROOT/NAME/NAME, then
// ROOT/NAME, for each folder below in order. Nothing for a name that is a path or no file there.
std::optional<std::string> findMbrolaDatabase(std::string_view name);

// The folders searched: /usr/share/mbrola, then /usr/local/share/mbrola. Tests put their own here.
const std::vector<std::string>& mbrolaDatabaseRoots();
void setMbrolaDatabaseRoots(std::vector<std::string> roots);
