#pragma once

// The polygon classes the script host binds live with the records (core/geo).

#include "core/geo/geopoly.h"
