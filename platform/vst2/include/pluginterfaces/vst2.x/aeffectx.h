// The VST 2.x extended interface: fst-dev plus what it lacks, the parameter
// properties record and its opcode (56).
#pragma once

#include "aeffect.h"

#ifndef YELT_VST2_PARAMETER_PROPERTIES_DEFINED
#define YELT_VST2_PARAMETER_PROPERTIES_DEFINED

// Opcode 56 asks for one parameter's VstParameterProperties record.
enum {
  effGetParameterProperties = 56 /* IN:index, OUT:ptr(VstParameterProperties*), return 1|0 */
};

// Bits for the record's flags field.
enum {
  kVstParameterIsSwitch = 1 << 0,
  kVstParameterUsesIntegerMinMax = 1 << 1,
  kVstParameterUsesFloatStep = 1 << 2,
  kVstParameterUsesIntStep = 1 << 3,
  kVstParameterSupportsDisplayIndex = 1 << 4,
  kVstParameterSupportsDisplayCategory = 1 << 5,
  kVstParameterCanRamp = 1 << 6
};

// Hosts read this record byte for byte, so field order and sizes must not change. The three floats
// take 12 bytes, the label 64, the five 32-bit ints 20, the short label 8, the four shorts 8, and
// the two tail arrays 24 + 16. Together they make 152 bytes, with no padding.
typedef struct VstParameterProperties {
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[64];
  VstInt32 flags;
  VstInt32 minInteger;
  VstInt32 maxInteger;
  VstInt32 stepInteger;
  VstInt32 largeStepInteger;
  char shortLabel[8];
  short displayIndex;
  short category;
  short numParametersInCategory;
  short reserved;
  char categoryLabel[24];
  char future[16];
} VstParameterProperties;

#ifdef __cplusplus
// Fails the build if padding or a field change moves the layout away from 152 bytes.
static_assert(sizeof(VstParameterProperties) == 152, "VstParameterProperties is 152 bytes");
#endif

#endif
