#pragma once

// The tags that both imports (a file's and the Geocaching API's) write from what their source says of a
// cache: premium only ("PMO"), favourite points ("favorites"), the cache note ("cachenote") and the picture
// links ("gcimage"). One rule for both, so that a cache reads the same whichever way it came in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hx {

class TGeo;

// What the source says; an empty optional: it said nothing, the stored tag stays.
struct TImportTags {
  std::optional<bool> pmo;  // false clears the tag
  std::optional<int64_t> favorites;
  std::optional<std::string> note;                 // empty clears the tag
  std::optional<std::vector<std::string>> images;  // no line: "X", the cache has no pictures
};

// Where the tags go: the record itself, or an import's cached view of it.
class ITagWriter {
 public:
  virtual void replace(const std::string& category, const std::string& value) = 0;
  virtual void replaceList(const std::string& category, const std::vector<std::string>& list) = 0;
  virtual void clear(const std::string& category) = 0;

 protected:
  // Never owned through this interface: a writer that stores on its end may throw from its destructor.
  ~ITagWriter() = default;
};

// Writes straight to the cache's tags.
class TGeoTagWriter : public ITagWriter {
 public:
  explicit TGeoTagWriter(TGeo& geo) : geo_(geo) {}
  void replace(const std::string& category, const std::string& value) override;
  void replaceList(const std::string& category, const std::vector<std::string>& list) override;
  void clear(const std::string& category) override;

 private:
  TGeo& geo_;
};

// In the order note, PMO, favourites, pictures.
void WriteImportTags(const TImportTags& tags, ITagWriter& out);

}  // namespace hx
