#pragma once

// The writer beside the form-text reader: a component tree back to the platform's textual form format, and
// the script form file (header lines, then the form text) that the form designer saves. What it writes,
// ParseFormText and ReadFormFile read back to the same tree.

#include <string>

#include "scripting/forms/formtext.h"

namespace hx::forms {

// One object block with everything nested in it: two blanks of indent per level, CR LF line ends, strings
// quoted with characters outside printable ASCII as #code, long strings broken into "+"-joined pieces,
// lists and binary data over several lines.
std::string WriteFormText(const FormObject& object);

// The values of a form file's header.
struct FormHeader {
  std::string name = "HXForm";
  std::string caption = "Harlix";
  int width = 500;
  int height = 300;
  int dpi = 96;
};

// "HARLIXFORM", the count 6 and the six key lines (version, name, caption, width, height, dpi), each ending
// with CR LF, then the form text of the design panel.
std::string WriteFormFile(const FormHeader& header, const FormObject& designer);

}  // namespace hx::forms
