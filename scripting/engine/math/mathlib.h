#pragma once

// The mathematics library of scripts (Delphi's Math unit as scripts know it): the limits of the float types,
// TValueSign and TValueRelationship, trigonometric, hyperbolic, logarithmic and angle-conversion functions,
// statistics over arrays and small utilities. Routines that Delphi overloads appear once per type, with the
// type as a suffix of the name (Min_Integer, Min_Double, ...); there is no plain Min.

#include "scripting/engine/library.h"

namespace pse {

// Declarations and bindings, built and frozen once per process (depends on systemLibrary()).
const Library& mathLibrary();

// Declares and binds every constant, type and routine on lib.
void SIRegister_Math(Library& lib);

}  // namespace pse
