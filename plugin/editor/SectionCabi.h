// The cabinet section (383 x 161): the current patch's cabinet drawn into
// the room picture, the microphone panel in front of it, dragged sideways
// for its place (parameter 2) and moved nearer or farther with the wheel or
// the MINUS and PLUS buttons (parameter 1, a distance 0..16). The nearer
// the microphone, the more the view magnifies toward the cabinet's centre.
// The view is an image rebuilt in paint only after something changed. It
// accepts catalog cabinets and assignment drags and drags cabinet and
// microphone (to the trash can). Message thread only.
#pragma once

#include <memory>

#include "plugin/editor/DnDSectionContent.h"
#include "plugin/editor/QOVComponent.h"
#include "plugin/editor/SectionDropRows.h"
#include "plugin/editor/YDrawableButton.h"

class AssignerDropComponent;
class TypeUICabi;
class TypeUIMic;

class SectionCabi : public QOVComponent,
                    public juce::Button::Listener,
                    public SectionContentTarget,
                    public YDrawableButtonListener,
                    public DnDContentOwner {
public:
  static constexpr const char* kEmptyCabinetPicture = "cab_empty.jpg";

  explicit SectionCabi(EditorControllerLink& controller);
  ~SectionCabi() override;

  // Command 7 with the cabinet's and the microphone's parts.
  void refreshFromController();
  // Message 12: the panels' controls from the stored values, then a
  // repaint through message 8.
  void paramsChanged();
  // Command 8 with the cabinet's and microphone's parts; nothing while
  // inactive.
  void removeCabinet();
  void removeDraggedContent() override { removeCabinet(); }
  // Shows the buttons while the pointer is inside with a microphone and the
  // section active; true when that changed them.
  bool updateButtons();

  // The microphone's distance 0..16 (16 without microphone).
  int getDistance() const;
  void setDistance(int distance);
  // The microphone panel dragged to x.
  void moveMicTo(int x);

  TypeUICabi* getCabPanel() const { return cabPanel; }
  TypeUIMic* getMicPanel() const { return micPanel; }
  // The fitted cabinet, as drawn into the picture.
  juce::Rectangle<int> getCabinetBounds() const { return cabBounds; }
  juce::Rectangle<int> getMagnifyArea() const { return cabMagnify; }
  bool isViewDirty() const { return dirty; }
  const juce::Image& getViewImage() const { return viewImage; }
  bool isDragging() const { return dragging; }
  Qov_DragAndDropComponent* getDragComponent() const { return dragComponent.get(); }
  YDrawableButton& getMinusButton() { return *minusButton; }
  YDrawableButton& getPlusButton() { return *plusButton; }

  void paint(juce::Graphics& g) override;
  void buttonClicked(juce::Button* button) override;
  void buttonMouseExit(YDrawableButton* button, const juce::MouseEvent& event) override;
  void mouseEnter(const juce::MouseEvent& event) override;
  void mouseExit(const juce::MouseEvent& event) override;
  void mouseDown(const juce::MouseEvent& event) override;
  void mouseDrag(const juce::MouseEvent& event) override;
  void mouseUp(const juce::MouseEvent& event) override;
  void mouseDoubleClick(const juce::MouseEvent& event) override;
  void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
  bool canAssignAt(juce::Point<int>) override { return micPanel != nullptr; }
  void assignAt(AssignerDropComponent& assignment, juce::Point<int> at) override;
  void fitCabinet(TypeUICabi* panel);
  void drawCabinetPicture();
  void placeMic();
  void rebuildView();
  void startCabinetDrag(const juce::MouseEvent& event);
  void endCabinetDrag();
  void setCursor(int kind);

  bool cursorSet = false;
  juce::Image defaultCabImage;
  juce::Image viewImage;
  juce::Image cabinetPicture;
  TypeUICabi* cabPanel = nullptr;
  TypeUIMic* micPanel = nullptr;
  juce::Rectangle<int> cabBounds, cabMagnify;
  bool dirty = true;
  bool dragging = false;
  bool micDragging = false;
  int micXAtPress = 0;
  std::unique_ptr<DnDCompCabContent> dragComponent;
  std::unique_ptr<YDrawableButton> minusButton, plusButton;
  int lastDistance = -1;
  int lastMicX = -1;
  int lastInactive = 0;
};
