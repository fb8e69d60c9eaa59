#pragma once

// Case mapping of UTF-16 units as scripts see it: ASCII always; with `beyondAscii` also Latin-1, Latin
// Extended-A, Greek and Cyrillic. One place for the string routines and the string lists.

#include <string_view>

namespace pse {

char16_t UpperChar16(char16_t c, bool beyondAscii);
char16_t LowerChar16(char16_t c, bool beyondAscii);

// Compares without regard to case, as AnsiCompareText does: both in lower case, so that the marks between
// the upper and the lower letters ("[" to "`") come before the letters, as a collation has them; the other
// marks keep their code order. -1, 0 or 1.
int CompareTextFolded(std::u16string_view a, std::u16string_view b);

}  // namespace pse
