// The instance controller as the graph items and their panels use it: the
// tuner object, marking the patch edited and the two controller messages
// that items post. The real controller implements it;
// tests use small fakes. Called from the audio thread and the message thread.
#pragma once

#include <cstdint>

class NetListItem;
class TunerLib;

class ItemControllerLink {
public:
  virtual ~ItemControllerLink() = default;
  // The tuner object (controller command 39), or null.
  virtual TunerLib* getTunerLib() = 0;
  // Command 1: the patch was edited (a panel control changed a parameter).
  virtual void markPatchEdited() = 0;
  // Posts InstContMesTunerPitchDetect with a detected pitch in Hz.
  virtual void postTunerPitchDetect(float hz) = 0;
  // Posts InstContMesUpdateUIFromDSP for an item and a step.
  virtual void postUpdateUIFromDSP(NetListItem* item, std::int32_t step) = 0;
};
