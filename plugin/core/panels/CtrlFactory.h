// Builds a panel control from its description by its "Type" (compared
// exactly): the table of control types. Installed on TypeLib by
// TypeUIFactory::install. Any thread that builds panels.
#pragma once

#include "plugin/core/graph/ControlDescription.h"

class CtrlBase;

namespace CtrlFactory {

// A new control with its hit areas, or null for an unknown "Type".
CtrlBase* create(const ControlDescription& described);

}  // namespace CtrlFactory
