/*
 * Supplies the listing services' fallback, one shared object in which every routine throws
 * ServiceMissing with its own name. Nothing is computed or changed first, so lists passed by
 * reference keep their contents.
 */
#include "core/base/listingservices.h"

namespace hx {
namespace {

// The interface's routines are all pure virtual, so one added there must be overridden here too,
// or the static instance below no longer compiles.
class MissingListingServices : public IListingServices {
 public:
  void GenHtmlListing(std::vector<std::string>&, TGeo&) override { throw ServiceMissing("GenHtmlListing"); }
  void ConvertHXfile(std::vector<std::string>&, const std::string&) override {
    throw ServiceMissing("ConvertHXfile");
  }
  // Throws instead of handing the text back, so a caller can't take undecoded text for a result.
  std::string UTF8HTMLDecode(const std::string&) override { throw ServiceMissing("UTF8HTMLDecode"); }
  void GenOffline() override { throw ServiceMissing("GenOffline"); }
  void DbImgClearID(const std::string&) override { throw ServiceMissing("DbImgClearID"); }
  std::string ImageExifRemove(const std::string&) override { throw ServiceMissing("ImageExifRemove"); }
  void GetMapFiles(std::vector<std::string>&) override { throw ServiceMissing("GetMapFiles"); }
  void SetMapFiles(const std::vector<std::string>&) override { throw ServiceMissing("SetMapFiles"); }
  void EditMapFile(const std::string&) override { throw ServiceMissing("EditMapFile"); }
  void MapFileDel(const std::string&) override { throw ServiceMissing("MapFileDel"); }
  void GenLFDef(const std::string&) override { throw ServiceMissing("GenLFDef"); }
};

}  // namespace

// The object is built on the first call and the same one is returned afterwards.
template <>
IListingServices& DefaultService<IListingServices>() {
  static MissingListingServices instance;
  return instance;
}

}  // namespace hx
