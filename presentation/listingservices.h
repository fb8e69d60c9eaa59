#pragma once

// The listing services the records and the main window call (core/base/listingservices.h), as this library
// provides them: the listing page, the image cache's clean-up and the Exif removal.

namespace hx {

// Registers them; the services this library does not provide keep answering as before.
void RegisterListingServices();

}  // namespace hx
