#pragma once

// The image functions of scripts as one engine library (ImageResize ... ImageExifRemove).

namespace pse {
class Library;
}

namespace hx {

const pse::Library& ImageScriptLibrary();

}  // namespace hx
