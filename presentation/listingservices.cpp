#include "presentation/listingservices.h"

#include "core/base/listingservices.h"
#include "core/util/htmlentities.h"
#include "presentation/geolisting.h"
#include "presentation/imagecache.h"
#include "presentation/imagejpeg.h"

namespace hx {

namespace {

class TPresentationServices : public IListingServices {
 public:
  explicit TPresentationServices(IListingServices& others) : others_(others) {}

  void GenHtmlListing(std::vector<std::string>& list, TGeo& geo) override { hx::GenHtmlListing(list, geo); }
  void ConvertHXfile(std::vector<std::string>& list, const std::string& prefix) override {
    hx::ConvertHXfile(list, prefix);
  }
  std::string UTF8HTMLDecode(const std::string& value) override { return hx::UTF8HTMLDecode(value); }
  void DbImgClearID(const std::string& code) override { hx::DbImgClearID(code); }
  std::string ImageExifRemove(const std::string& bytes) override { return hx::ImageExifRemove(bytes); }

  void GenOffline() override { others_.GenOffline(); }
  void GetMapFiles(std::vector<std::string>& list) override { others_.GetMapFiles(list); }
  void SetMapFiles(const std::vector<std::string>& list) override { others_.SetMapFiles(list); }
  void EditMapFile(const std::string& id) override { others_.EditMapFile(id); }
  void MapFileDel(const std::string& id) override { others_.MapFileDel(id); }
  void GenLFDef(const std::string& fileName) override { others_.GenLFDef(fileName); }

 private:
  IListingServices& others_;
};

}  // namespace

void RegisterListingServices() {
  static TPresentationServices services(ListingServices());
  SetService<IListingServices>(&services);
}

}  // namespace hx
