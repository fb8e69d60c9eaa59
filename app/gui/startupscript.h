#pragma once

#include "core/base/startupscript.h"
