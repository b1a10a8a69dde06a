// The base of the editor's sections (and of the CPU meter, logo and level
// meters): the instance's controller, given at construction, and the
// stored-patch flag. An inactive section refuses edits and drops and may draw
// itself tinted. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/core/controller/EditorControllerLink.h"

class QOVComponent : public juce::Component {
public:
  explicit QOVComponent(EditorControllerLink& instanceController) : controller(instanceController) {}

  virtual void setInactive(int flag) { inactive = flag; }
  int getInactive() const { return inactive; }

  // Opaque grey with a rounded outline; sections with a look of their own
  // replace it.
  void paint(juce::Graphics& g) override;

protected:
  EditorControllerLink& controller;
  int inactive = 0;

private:
  JUCE_DECLARE_NON_COPYABLE(QOVComponent)
};
