// The registry reader. There is no registry here: the one entry the synthesizer reads, the path
// that an MBROLA installation registers for a database, is answered from the standard MBROLA
// folders instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using HKEY = uintptr_t;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;

// Reads the string value that `path` names under `root`: the part after the last backslash is the
// value name (empty: the key's default value), the part before it the key. Only the default value
// of "SOFTWARE\TCTS\Mbrola\databases\NAME" under HKEY_LOCAL_MACHINE exists: the path of the
// database file NAME (lower-cased) in the MBROLA folders. On failure `text` is left as it was.
bool RegReadString(HKEY root, std::string_view path, std::string& text);

// The folders searched for a database NAME, in order, each as ROOT/NAME/NAME then ROOT/NAME:
// /usr/share/mbrola, then /usr/local/share/mbrola. Tests put their own folders here.
const std::vector<std::string>& mbrolaDatabaseRoots();
void setMbrolaDatabaseRoots(std::vector<std::string> roots);
