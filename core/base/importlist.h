#pragma once

#include <string>
#include <vector>

namespace hx {

// What an import does to the working list it is handed. The list's owner implements it, so the import never
// reaches up to the list itself.
class IImportList {
 public:
  virtual ~IImportList() = default;
  // Adds the stored caches of the codes to the list, or takes them out with remove set; codes of no stored
  // cache are skipped.
  virtual void MarkCodes(const std::vector<std::string>& codes, bool remove) = 0;
  // Adds the stored caches of the codes and focuses the last one added (the result window's "View").
  virtual void ShowCodes(const std::vector<std::string>& codes) = 0;
  // Reads the lines of these caches again after the import stored them anew.
  virtual void UpdateCodes(const std::vector<std::string>& codes) = 0;
  // Reads every line again.
  virtual void Refresh() = 0;
  // Empties the list.
  virtual void Clear() = 0;
};

}  // namespace hx
