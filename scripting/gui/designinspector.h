#pragma once

// The form designer's property inspector: one heading ("Button1: TButton", or the form's "HXForm: TForm")
// and one row per published property, edited in place: check boxes for booleans, lists for enumerations
// and colours, a text box for the others, and edit buttons for string lists, pictures and bitmaps.

#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "scripting/gui/designclasses.h"

namespace hx::scriptgui {

// The inspector's editor of picture properties (a TImage's picture): the edit button chooses a picture
// file, which becomes the property's data. Remembers the last file chosen.
class TInspectorPictureItem {
 public:
  // The property data of the chosen file; false when nothing was chosen. Throws on an unreadable file.
  static bool Edit(std::string& data);
  static std::string& LastFile();
  // The written data of a picture file: its class name, the length for bitmaps and JPEG pictures, the bytes.
  static std::string PictureData(const std::string& fileName, const std::string& bytes);
};

// The same for bitmap properties (a button's glyph): the chosen picture as a bitmap with its length.
class TInspectorBitmapItem {
 public:
  static bool Edit(std::string& data);
  static std::string& LastFile();
  static std::string BitmapData(const std::string& bytes);
};

class TDesignInspector : public QTreeWidget {
 public:
  struct Row {
    PropDef def;
    std::string value;  // as shown
    bool isSet = false;
  };
  explicit TDesignInspector(QWidget* parent = nullptr);

  // Shows the rows under the heading; change gets a row's new text (throws with the message to show).
  void Show(const std::string& heading, const std::vector<Row>& rows,
            std::function<void(const PropDef&, const std::string&)> change);
  void ClearRows();
  std::string Heading() const;
  std::vector<std::string> Names() const;
  std::string Value(const std::string& name) const;
  // Sets a row's text as the user would; false (the error shown) when it cannot be set.
  bool SetValue(const std::string& name, const std::string& text);

 private:
  void commit(const PropDef& def, const std::string& text);
  std::vector<Row> rows_;
  std::function<void(const PropDef&, const std::string&)> change_;
};

}  // namespace hx::scriptgui
