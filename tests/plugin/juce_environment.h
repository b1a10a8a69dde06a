#pragma once
// The plug-in's suites include it from here; it lives in test support.
#include "tests/support/juce_environment.h"
