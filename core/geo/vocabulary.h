#pragma once

// The fixed vocabulary of the records: status names, the Geocaching API's numeric ids of types, sizes and log
// types, the lists offered to the user and the normalisation of imported type names.

#include <string>
#include <vector>

namespace hx {

std::string GetCacheTypeByID(int id);
int GetIDbyCacheType(const std::string& name);
std::string GetCacheSizeByID(int id);
int GetIDbyCacheSize(const std::string& name);
std::string GetLogTypeByID(int id);

// The known type names present in the open database in a fixed order, then the other stored ones.
void GetCacheTypes(std::vector<std::string>& value);
// The standard sizes, then the other stored ones.
void GetCacheSizes(std::vector<std::string>& value);
void GetWptTypes(std::vector<std::string>& value);
void GetGradeValues(std::vector<std::string>& value);

std::string NormalizeCacheType(const std::string& text);
std::string NormalizeWptType(const std::string& text);

// Type letter of a type name for a cache of that code.
std::string CacheTypeLetter(const std::string& code, const std::string& cachetype);
// Letter of a difficulty or terrain grade.
std::string GradeLetter(const std::string& grade);

}  // namespace hx
