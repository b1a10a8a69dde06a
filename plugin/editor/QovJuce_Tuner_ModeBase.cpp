/*
 * Default answers: lamp 0 and string 0 for any pitch.
 */
#include "plugin/editor/QovJuce_Tuner_ModeBase.h"

int QovJuce_Tuner_ModeBase::segmentForCents(float, int) const { return 0; }

int QovJuce_Tuner_ModeBase::stringForCents(float) const { return 0; }
