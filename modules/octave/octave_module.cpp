// The Octave module library's export.
#include "modules/octave/module_export.h"
#include "modules/octave/octave.h"

Y_MODULE_EXPORT(Octave)
