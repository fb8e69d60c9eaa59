#pragma once

// QScintilla's headers use Qt's keywords, which this code base switches off: lend them for the include.

#include <QtGlobal>

#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qsciscintilla.h>
#undef signals
#undef slots
