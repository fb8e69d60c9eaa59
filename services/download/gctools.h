#pragma once

// The small calculations of the geocaching tools window: letter and digit transformations of a text, digit
// sums, distance and direction between two points.

#include <string>

namespace hx {

// Letter values A=1 .. Z=26 of the text in upper case, summed (other characters ignored).
std::string SumABC(const std::string& text);
// Character codes of the digits and letters A-Z of the text in upper case, summed.
std::string SumASCII(const std::string& text);
// Telephone-key digits of the text in upper case: blank 1, A-C 2 ... W-Z 9, other printable ASCII 0; control
// characters and characters above 127 give nothing.
std::string VanityNum(const std::string& text);
// Shifts 1 to 26: "<n>:", the text shifted, an empty line.
std::string CaesarText(const std::string& text);
// From the digits of the text: the sum's remainder by 9, 9 for a non-zero multiple of 9, 0 for no digits.
// Taken from the digit sum, which gives the same for numbers of any length.
std::string DigitalRoot(const std::string& text);
std::string DigitSum(const std::string& text);
// "0.000km" and "<sector> 0.0°" from the first point to the second (texts as the coordinate frames keep
// them).
std::string DistanceText(const std::string& x1, const std::string& y1, const std::string& x2,
                         const std::string& y2);
std::string AzimuthText(const std::string& x1, const std::string& y1, const std::string& x2,
                        const std::string& y2);

}  // namespace hx
