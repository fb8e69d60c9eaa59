#pragma once

// The per-data-folder store of the API account: tokens (enciphered under a random key of the local data
// folder), membership level and download allowances.

#include <string>

#include "core/util/clock.h"

namespace hx {

struct TConfigRec;

// <local data>/gclive.<8 hex digits of the data folder's hash>.ini
std::string GCliveIniName();
// <local data>/gclive.key: the 24 random bytes the tokens are enciphered under.
std::string GCliveKeyName();
// The store key; made (mode 0600) when create is set and there is none. Empty when there is none (then no
// stored token can be read) or it cannot be made.
std::string GetEncKey(bool create);

// Triple-DES under the key, then Base64. A stored value that does not decode to a plain ASCII token (written
// under another key) reads as empty.
std::string EncodeToken(const std::string& token, const std::string& key);
std::string DecodeToken(const std::string& stored, const std::string& key);

// The store's date-time form, one for every locale: "yyyy-mm-dd hh:nn:ss.zzz".
std::string StoreDateTime(TDateTime value);
// That form, a float with "." or the locale's separator, or the locale's date-time text; 0 when none fits.
TDateTime ReadStoreDateTime(const std::string& text);

// Reads the store into the settings (defaults where it holds nothing) and restarts expired allowances.
void GCliveLoadIni(TConfigRec& cfg);
// Writes the whole store (file mode 0600). A failure is shown to the user and answers false.
bool GCliveSaveIni(const TConfigRec& cfg);

}  // namespace hx
