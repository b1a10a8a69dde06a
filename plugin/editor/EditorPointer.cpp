/*
 * Routes the editor's pointer queries through one replaceable PointerSource. By default it reads
 * JUCE's main mouse source and Component::reallyContains.
 */
#include "plugin/editor/EditorPointer.h"

namespace {

class JucePointer : public PointerSource {
public:
  juce::Point<float> screenPosition() override { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition(); }
  bool reallyContains(juce::Component& component, juce::Point<int> local) override {
    // True makes a point over one of the component's children count as inside.
    return component.reallyContains(local, true);
  }
};

JucePointer jucePointer;
PointerSource* source = &jucePointer;

}  // namespace

juce::Point<int> EditorPointer::positionIn(const juce::Component& component) {
  // A null source component makes the point read as a screen position, rounded to whole pixels.
  return component.getLocalPoint(nullptr, source->screenPosition()).roundToInt();
}

bool EditorPointer::isReallyInside(juce::Component& component, juce::Point<int> local) {
  return source->reallyContains(component, local);
}

bool EditorPointer::isOver(juce::Component& component) { return isReallyInside(component, positionIn(component)); }

void EditorPointer::setSource(PointerSource* newSource) { source = newSource ? newSource : &jucePointer; }
