#pragma once

// The script library of the non-visual classes (Delphi's Classes unit as scripts know it): TPersistent,
// TComponent, TStrings, TStringList, TStream, TMemoryStream, TFileStream, TStringStream, the types
// TNotifyEvent, TDuplicates, TPoint, TRect with Point() and Rect(), and the stream constants.

#include "scripting/engine/library.h"

namespace pse {

// Declarations and run-time bindings, built and frozen once per process (depends on systemLibrary()).
const Library& classesLibrary();

// The two halves, for a host that assembles its own library: the declarations of every class, type, constant
// and routine, and the run-time bindings of the classes. The free routines (Point, Rect) are declared with
// their binding by SIRegister_Classes.
void SIRegister_Classes(Library& lib);
void RIRegister_Classes(RuntimeClassImporter& rt);

}  // namespace pse
