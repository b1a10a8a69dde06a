// The VST 2.x effect record, host callback and opcodes, taken from Debian's
// fst-dev under the include name that JUCE's VST 2.x wrapper uses. Written
// without an include guard of its own: fst.h has one.
#pragma once

#ifndef FST2VST
#define FST2VST 1
#endif

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-W#warnings"
#endif
// g++ 12 ignores the pragma for #warning: the build includes a copy of fst.h
// without those lines.
#include <pluginterfaces/fst/fst.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
