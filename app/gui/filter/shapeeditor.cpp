/*
 * Runs the map form for one shape list per call, on a form that lives only for that call; a kind
 * other than Polygon or Route is handled as markers.
 */
#include "app/gui/filter/shapeeditor.h"

#include <utility>

#include "presentation/gui/mapeditform.h"

namespace hx {

int TMapShapeEditor::New(TShapeKind kind, long double lat, long double lon, TCoordList& drawn) {
  TMapEditForm form(parent_);
  const int r = kind == TShapeKind::Polygon ? form.NewPolygon(lat, lon)
                : kind == TShapeKind::Route ? form.NewPolyline(lat, lon)
                                            : form.NewMarkers(lat, lon);
  // Any result but 1 leaves the caller's list untouched; moving is enough since the form ends
  // here.
  if (r == 1)
    drawn = std::move(form.model().CoordList);
  return r;
}

int TMapShapeEditor::Edit(TShapeKind kind, TCoordList& list) {
  TMapEditForm form(parent_);
  // The form gets the caller's list itself, so no copying back by result as in New.
  return kind == TShapeKind::Polygon ? form.EditPolygon(list)
         : kind == TShapeKind::Route ? form.EditPolyline(list)
                                     : form.EditMarkers(list);
}

int TMapShapeEditor::Preview(TShapeKind kind, const TCoordList& list) {
  TMapEditForm form(parent_);
  return kind == TShapeKind::Polygon ? form.PreviewPolygon(list)
         : kind == TShapeKind::Route ? form.PreviewPolyline(list)
                                     : form.PreviewMarkers(list);
}

}  // namespace hx
