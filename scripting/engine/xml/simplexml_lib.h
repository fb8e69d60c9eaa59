#pragma once

// The XML document classes of scripts (JCL's simple XML as scripts know it), for scripts that name the unit
// SIMPLEXML in their uses clause; the bindings serve every script.

#include "scripting/engine/library.h"

namespace pse {

// Declarations and bindings, built and frozen once per process (depends on the system and class libraries).
const Library& simpleXmlLibrary();

}  // namespace pse
