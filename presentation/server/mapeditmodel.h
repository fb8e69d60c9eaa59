#pragma once

// What the map editor window shows and gets back: the values its page is filled with (ReplacePar, on a
// server connection) and the page's reports (Ajax, on the GUI thread). The values are guarded, since both
// threads reach them; the window itself only shows the texts and the page.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/coord/shapes.h"
#include "presentation/server/serverhost.h"

namespace hx {

class TMapEditModel : public IMapEditorPage {
 public:
  // What the window shows for an operation.
  struct TTexts {
    std::string caption;
    std::string instruction;
    std::string status;
  };

  TMapEditModel();
  ~TMapEditModel() override;

  // The number the page addresses carry ("h="), under which the server finds this editor.
  int Handle() const { return handle_; }
  // "/mapedit/mapedit.html?h=<handle>" of the server at port.
  std::string PageUrl(int port) const;

  // Clears every value and picks the page's map types from the settings' last one (maptypeid).
  void ResetEditor();

  TTexts EditPoint(long double lat, long double lon);
  TTexts EditMarkers(const TCoordList& points);
  TTexts EditPolygon(const TCoordList& polygon);
  TTexts EditPolyline(const TCoordList& route);
  TTexts NewMarkers(long double lat, long double lon);
  TTexts NewPolygon(long double lat, long double lon);
  TTexts NewPolyline(long double lat, long double lon);
  TTexts PreviewMarkers(const TCoordList& points);
  TTexts PreviewPolygon(const TCoordList& polygon);
  TTexts PreviewPolyline(const TCoordList& route);
  TTexts PreviewCache(const std::string& title, const std::string& bounds, const std::string& entries);

  void ReplacePar(std::string& page) override;
  // Applies a report of the page; the new status text, or empty when the report changes none.
  void Ajax(const std::string& body) override;
  std::string AjaxStatus(const std::string& body);

  // The edited shape into list (emptied first); false, with list untouched, when the page reported none.
  bool PolyDataToList(TCoordList& list) const;
  // The point after editing.
  long double pointx() const;
  long double pointy() const;
  std::string MapTypeId() const;
  std::string MapTypeIdL() const;
  std::string polyData() const;
  // Called on the GUI thread with the new status text after a report of the page.
  std::function<void(const std::string&)> onStatus;
  // The shapes that the New... operations drew (filled by PolyDataToList on OK).
  TCoordList CoordList;

 private:
  struct Values {
    std::string viewport, editAction, polyCoord, lineCoord, polyCoordL, lineCoordL, CacheCoord, markersCoord,
        polyData, MapTypeId, MapTypeIdL;
    long double pointx = 0, pointy = 0;
  };
  TTexts shape(const TCoordList& list, const char* action, const std::string& instruction, bool vertexes,
               int kind);
  TTexts at(long double lat, long double lon, const char* action, const std::string& instruction,
            const std::string& status);

  mutable std::mutex lock_;
  Values v_;
  int handle_ = 0;
};

}  // namespace hx
