#include "core/base/services.h"
