#pragma once

// The 24 control classes of the form designer: their palette pages, their published properties as the
// inspector shows them, the size and properties of a newly placed control, and the widget that stands for a
// control on the design surface (drawn from the control's written properties).

#include <QWidget>
#include <string>
#include <vector>

#include "scripting/forms/formtext.h"

namespace hx::scriptgui {

enum class PropType { Int, Bool, String, Enum, Color, Strings, Picture, Bitmap, Event, Float };

struct PropDef {
  std::string name;
  PropType type;
  std::vector<std::string> values;  // Enum: the identifiers to choose from
};

// The classes in registration order; the palette's pages.
const std::vector<std::string>& DesignClasses();
const std::vector<std::string>& PalettePage(int page);  // 0 "Standard", 1 "Additional" (without "Select")
bool IsDesignClass(const std::string& className);

// The published properties of a class, in the order the inspector lists them and files write them.
const std::vector<PropDef>& ClassProperties(const std::string& className);
const PropDef* FindProperty(const std::string& className, const std::string& name);
// What an unset property stands for, as the inspector shows it: "True" for the switches that are on
// unless a file says otherwise (a new control is enabled and visible), the value a choice starts at (the
// first of its values, a panel's centred caption and raised bevel, a scroll box's border), else empty.
std::string DefaultPropertyText(const std::string& className, const std::string& name);
// A control of the class may hold other controls.
bool AcceptsControls(const std::string& className);
// The name stem of new controls ("Button" for TButton).
std::string NameStem(const std::string& className);
// A new control's properties: its place and default size, and the caption or text that is its name.
std::vector<forms::FormProperty> NewControlProperties(const std::string& className, const std::string& name,
                                                      int left, int top);

// Typed inspector text to a property value; throws std::runtime_error with the message the inspector shows.
forms::FormValue ParsePropertyText(const PropDef& def, const std::string& text);
// A value as the inspector shows it.
std::string PropertyText(const forms::FormValue& value);

// The widget standing for a control; Look() draws the control's properties onto it.
QWidget* CreateDesignWidget(const std::string& className, QWidget* parent);
// The widget that holds the control's children (a scroll box's inside, a group box itself).
QWidget* ChildHost(const std::string& className, QWidget* widget);
void Look(const std::string& className, QWidget* widget, const forms::FormObject& control);

// Colours of the platform's colour properties: a name, or a 0x00BBGGRR number.
QColor DesignColor(const forms::FormValue& value);

}  // namespace hx::scriptgui
