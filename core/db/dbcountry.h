#pragma once

// dbcountry: the known countries and their states in a private in-memory database, filled from the data
// folder's countryid.txt, gsiso3166.tab and iso3166.tab. Stored form and display text are both UTF-8 here,
// so the functions take and give UTF-8 either way. GUI thread only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hx {

class TSQLiteDatabase;

// Creates the in-memory database with its empty tables (done on first use too); CountryDBFree ends it.
void CountryDBCreate();
void CountryDBFree();
TSQLiteDatabase& CountryDB();
bool CountryTableLoaded();
// A hash of the country and state tables as loaded: what storing a cache's country and state reads.
uint64_t CountryDataFingerprint();

// Replaces the states with the lines of the file; a missing file changes nothing.
void CountryLoad(const std::filesystem::path& fileName);
// Replaces the country names with the lines of gsiso3166.tab, then iso3166.tab, of the folder.
void CountryNameLoad(const std::filesystem::path& dataDir);

std::string GetCountry(const std::string& state);
bool ValidCountry(const std::string& country);
// Accent-blind.
bool ValidState(const std::string& state);
void GetCountryList(std::vector<std::string>& list);
// Every state of the country, or of all countries for an empty one (duplicates included).
void GetStateList(const std::string& country, std::vector<std::string>& list);
int GetCountryID(const std::string& value);
int GetStateID(const std::string& value);
std::string GetCountryByID(int id);
std::string GetStateByID(int id);
std::string GetCountryName(const std::string& abbr);
std::string GetCountryAbbr(const std::string& country);

// On the open cache database (CacheDB).
void GetDBCountryList(std::vector<std::string>& list);
void GetDBStateList(const std::string& country, std::vector<std::string>& list);

// One parsed line of countryid.txt; false when the line is to be skipped (state id field "-1").
struct TCountryLine {
  int countryid = 0;
  std::string country;
  int stateid = 0;
  std::string state;
};
bool ParseCountryLine(const std::string& line, TCountryLine& out);

}  // namespace hx
