#pragma once

// What the filter dialog's shape tabs ask of the map editor: draw a new shape, edit one, show one. The main
// window hands the dialog the map editor's; tests hand it a double.

#include "model/shapefiles.h"

class QWidget;

namespace hx {

class TCoordList;

class IShapeEditor {
 public:
  virtual ~IShapeEditor() = default;
  // Each gives the modal result (1 OK). New: the drawn shape in drawn after OK; Edit: the edited one in list.
  virtual int New(TShapeKind kind, long double lat, long double lon, TCoordList& drawn) = 0;
  virtual int Edit(TShapeKind kind, TCoordList& list) = 0;
  virtual int Preview(TShapeKind kind, const TCoordList& list) = 0;
};

// The map editor window, one per call, over parent.
class TMapShapeEditor : public IShapeEditor {
 public:
  explicit TMapShapeEditor(QWidget* parent) : parent_(parent) {}
  int New(TShapeKind kind, long double lat, long double lon, TCoordList& drawn) override;
  int Edit(TShapeKind kind, TCoordList& list) override;
  int Preview(TShapeKind kind, const TCoordList& list) override;

 private:
  QWidget* parent_;
};

}  // namespace hx
