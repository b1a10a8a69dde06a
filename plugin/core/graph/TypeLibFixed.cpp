/*
 * Level operations of a fixed item: parameter 0 is the patch level and parameter 2 the output
 * level, and each setter also stores its value in currentValues.
 */
#include "plugin/core/graph/TypeLibFixed.h"

namespace {

constexpr int kDefaultDispMin = -20;
constexpr int kPatchLevelSilenceBlocks = 3;

}  // namespace

// Reads the module's live value, not the stored one.
float TypeLibFixed::getLevelValue() { return effect ? effect->getParameter(0) : 0.0f; }

int TypeLibFixed::getLevelDispMin() {
  loadTypeXml();
  const TypeDescription* description = getDescription();
  // Gives -20 when there is no description, or when the description has no DispMin for control 0.
  return description ? description->getInteger("Ctrls/Ctrl,index=0/DispMin", kDefaultDispMin) : kDefaultDispMin;
}

void TypeLibFixed::setPatchLevel(float value) {
  if (!effect) return;
  effect->setParameter(0, value);
  currentValues[0] = value;
  // Lets the module's level smoothing settle before audio runs through it.
  for (int i = 0; i < kPatchLevelSilenceBlocks; ++i) processSilence(true);
}

void TypeLibFixed::setOutputLevel(float value) {
  if (!effect) return;
  effect->setParameter(2, value);
  currentValues[2] = value;
}
