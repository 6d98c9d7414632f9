// The text a speech library may safely be given. Flite and eSpeak NG trust their input more than
// a server that reads any line from any client can: Flite's tokenizer overruns its punctuation
// buffer on a trailing run of punctuation longer than about 300 bytes; eSpeak NG overruns a word
// buffer of about 160 bytes when it joins a long chain of initials ("a.b.c. d.e."), and reads
// freed memory over pairs of letters foreign to its voice's language ("\xDF\xF0", "\xF1\xB5"). Runs of
// symbols carry no more speech than their first few characters, so cutting them costs nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Longest run of symbols (neither letter, digit nor blank) kept; the rest of a run is dropped.
constexpr size_t kEngineSymbolRun = 3;
// Longest token (characters between blanks), in UTF-8 bytes, that a library is given whole; a
// longer one is split by blanks. Below eSpeak NG's word buffer and Flite's token buffers.
constexpr size_t kEngineTokenBytes = 128;
// Initials ("a." in "a.b.c.") in one chain, counted across blanks and punctuation, before the
// point after one of them is turned into a blank, which ends the chain for eSpeak NG.
constexpr size_t kEngineInitialsChain = 16;

// The Windows-1252 text bounded as above, control bytes (and the bytes the code page leaves
// undefined) turned into blanks, and a blank between those pairs of letters; any other text comes
// back unchanged.
std::string engineText(std::string_view cp1252);
