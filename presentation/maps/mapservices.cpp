/*
 * Puts a wrapper in front of the listing services registered so far: listing, conversion, offline
 * and image calls are forwarded to them, while map profile calls go to this library's own
 * functions. A false result from writing the profile order or the layer script becomes an
 * exception. Editing a profile runs a callback that may be set before or after registration.
 */
#include "presentation/maps/mapservices.h"

#include <stdexcept>

#include "core/base/listingservices.h"
#include "presentation/maps/mapdef.h"

namespace hx {

namespace {

std::function<void(const std::string&)>& dialog() {
  static std::function<void(const std::string&)> d;
  return d;
}

class TMapServices : public IListingServices {
 public:
  explicit TMapServices(IListingServices& others) : others_(others) {}

  void GenHtmlListing(std::vector<std::string>& list, TGeo& geo) override {
    others_.GenHtmlListing(list, geo);
  }
  void ConvertHXfile(std::vector<std::string>& list, const std::string& prefix) override {
    others_.ConvertHXfile(list, prefix);
  }
  std::string UTF8HTMLDecode(const std::string& value) override { return others_.UTF8HTMLDecode(value); }
  void GenOffline() override { others_.GenOffline(); }
  void DbImgClearID(const std::string& code) override { others_.DbImgClearID(code); }
  std::string ImageExifRemove(const std::string& bytes) override { return others_.ImageExifRemove(bytes); }

  // Without hx:: the name would find this member and the call would not reach the free function.
  void GetMapFiles(std::vector<std::string>& list) override { hx::GetMapFiles(list); }
  void SetMapFiles(const std::vector<std::string>& list) override {
    if (!hx::SetMapFiles(list))
      throw std::runtime_error("The map profile order could not be written");
  }
  void EditMapFile(const std::string& id) override {
    if (dialog())
      dialog()(id);
  }
  void MapFileDel(const std::string& id) override { hx::MapFileDel(id); }
  void GenLFDef(const std::string& fileName) override {
    if (!hx::GenLFDef(fileName))
      throw std::runtime_error("The map layer script could not be written: " + fileName);
  }

 private:
  IListingServices& others_;
};

}  // namespace

void RegisterMapServices() {
  // Constructed on the first call only, so a repeated registration does not wrap the object around
  // itself.
  static TMapServices services(ListingServices());
  SetService<IListingServices>(&services);
}

void SetMapDefDialog(std::function<void(const std::string& id)> d) {
  dialog() = std::move(d);
}

}  // namespace hx
