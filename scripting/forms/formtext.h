#pragma once

// The platform's textual form format (the text of a form's component tree) and the script form files that
// carry it after a short header. Nothing here needs a GUI: a widget library builds the controls from the
// tree.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hx::forms {

struct FormProperty;

// One property value as the form text writes it.
struct FormValue {
  enum class Kind { Integer, Float, String, Identifier, Set, List, Binary, Collection };
  Kind kind = Kind::Integer;
  int64_t integer = 0;
  double number = 0;
  char floatSuffix = 0;          // 's' single, 'c' currency, 'd' date; 0 for a plain extended value
  std::string text;              // String (UTF-8), Identifier (True, clRed, ...), Binary (the raw bytes)
  std::vector<std::string> set;  // Set: its elements in written order
  std::vector<FormValue> list;   // List: the values between ( )
  std::vector<std::vector<FormProperty>> items;  // Collection: the properties of each item
};

struct FormProperty {
  std::string name;  // dotted as written: "Font.Name", "Items.Strings"
  FormValue value;
};

// One "object"/"inherited"/"inline" block.
struct FormObject {
  std::string name;  // empty for an unnamed object
  std::string className;
  std::vector<FormProperty> properties;
  std::vector<FormObject> children;

  // The value of a property by name, case-insensitive; null when not written.
  const FormValue* Find(std::string_view property) const;
};

// A malformed form text; the message names the line.
class FormTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads one object block (and everything nested in it) from form text; throws FormTextError.
FormObject ParseFormText(std::string_view text);

// A script form file as read: the header's values and the component tree below a root "Designer: TForm".
struct FormFile {
  bool accepted = false;  // the header was valid; otherwise everything else keeps its default
  std::string name = "form";
  std::optional<std::string> caption;
  int width = 300;
  int height = 300;
  std::optional<int> dpi;  // the pixels per inch at saving time; none means the screen's own
  FormObject root;         // className "TForm"; its children are the controls
};

// Reads a form file's bytes; throws FormTextError when the component text is malformed.
FormFile ReadFormFile(const std::string& bytes);
// The same for a file on disk; a file that cannot be read throws FormTextError.
FormFile LoadFormFile(const std::string& path);

}  // namespace hx::forms
