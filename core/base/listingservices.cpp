#include "core/base/listingservices.h"

namespace hx {
namespace {

[[noreturn]] void missing(const char* what) {
  throw ServiceMissing(what);
}

class MissingListingServices : public IListingServices {
 public:
  void GenHtmlListing(std::vector<std::string>&, TGeo&) override { missing("GenHtmlListing"); }
  void ConvertHXfile(std::vector<std::string>&, const std::string&) override { missing("ConvertHXfile"); }
  std::string UTF8HTMLDecode(const std::string&) override { missing("UTF8HTMLDecode"); }
  void GenOffline() override { missing("GenOffline"); }
  void DbImgClearID(const std::string&) override { missing("DbImgClearID"); }
  std::string ImageExifRemove(const std::string&) override { missing("ImageExifRemove"); }
  void GetMapFiles(std::vector<std::string>&) override { missing("GetMapFiles"); }
  void SetMapFiles(const std::vector<std::string>&) override { missing("SetMapFiles"); }
  void EditMapFile(const std::string&) override { missing("EditMapFile"); }
  void MapFileDel(const std::string&) override { missing("MapFileDel"); }
  void GenLFDef(const std::string&) override { missing("GenLFDef"); }
};

}  // namespace

template <>
IListingServices& DefaultService<IListingServices>() {
  static MissingListingServices instance;
  return instance;
}

}  // namespace hx
