#include "core/geo/importtags.h"

#include "core/geo/geo.h"

namespace hx {

void TGeoTagWriter::replace(const std::string& category, const std::string& value) {
  geo_.TagReplace(category, value);
}

void TGeoTagWriter::replaceList(const std::string& category, const std::vector<std::string>& list) {
  geo_.TagReplaceList(category, list);
}

void TGeoTagWriter::clear(const std::string& category) {
  geo_.TagClear(category);
}

void WriteImportTags(const TImportTags& tags, ITagWriter& out) {
  if (tags.note) {
    if (tags.note->empty())
      out.clear("cachenote");
    else
      out.replace("cachenote", *tags.note);
  }
  if (tags.pmo) {
    if (*tags.pmo)
      out.replace("PMO", "X");
    else
      out.clear("PMO");
  }
  if (tags.favorites)
    out.replace("favorites", std::to_string(*tags.favorites));
  if (tags.images) {
    // The marker keeps apart a cache known to have no pictures from one whose pictures were never read.
    if (tags.images->empty())
      out.replace("gcimage", "X");
    else
      out.replaceList("gcimage", *tags.images);
  }
}

}  // namespace hx
