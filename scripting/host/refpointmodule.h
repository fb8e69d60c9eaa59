#pragma once

// The reference points and the coordinate dialog as script routines of the host library.

namespace pse {
class Library;
}

namespace hx {

void AddRefPointRoutines(pse::Library& L);

}  // namespace hx
