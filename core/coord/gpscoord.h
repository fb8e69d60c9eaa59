#pragma once

#include <string>
#include <string_view>

// Coordinate text: free text typed, pasted or imported turned into a latitude/longitude pair, and a pair
// turned into the program's one display form N50°12.345' E014°23.456'. Positions are decimal degrees,
// latitude (x) first; 0, 0 is the null position, shown as "???". No state; safe from any thread.

namespace hx {

// Splits free text into two coordinates and reads them. Both outputs are 0 first; any text holding "???" is
// the null position (true, 0, 0). On false the latitude may hold a value read before the failure.
bool ParseWgsStr(std::string_view text, long double& x, long double& y);

// One coordinate: degrees, optional minutes and seconds separated by spaces; S, W or '-' before the first
// number make it negative. True when read and within -180..180 (the value is stored even when out of range).
bool ParseCoordStr(std::string_view text, long double& value);

// The display form: "N50°12.345' E014°23.456'", "???" for 0, 0.
std::string FormatCoordNum(long double x, long double y);

// FormatCoordNum of two decimal texts ('.' as decimal point); a text that does not read counts as 0.
std::string FormatCoord(std::string_view x, std::string_view y);

// Degrees rounded to the nearest 1/60000 degree (a thousandth of a minute), ties to even.
long double DegRound(long double deg);

// Whole degrees (truncated toward zero, so negative for x <= -1; held at the int's limits beyond them, 0 for
// not a number) and non-negative minutes of DegRound(deg).
void DegToMin(long double deg, int& degrees, long double& minutes);

// |degrees| + |minutes| / 60, negative when either part is negative.
long double MinToDeg(int degrees, long double minutes);

// strtofl of a stored coordinate text ("50.12345", "-14.5"), the same number to the last bit. Plain decimal
// texts are read without strtofl's copy and general parser: records read hundreds of thousands of them.
double StoredCoordNum(std::string_view text);

// Wraps a latitude into -90 <= value < 90 (period 180) and a longitude into -180 <= value < 180 (period 360).
long double validlat(long double lat);
long double validlon(long double lon);

}  // namespace hx
