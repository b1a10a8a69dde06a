/*
 * Adds the amplifier-model container's send and return jacks and amplifier picture to the base
 * panel, whose constructor has already read the geometry and built the controls. The picture is
 * drawn only while the item is active; drawnActive records the state last painted, so both redraw
 * paths repaint the amplifier's rectangle only when item.active differs from it, before the base
 * redraws changed controls.
 */
#include "plugin/core/panels/TypeUIAmpMdl.h"

#include "plugin/core/graph/TypeResources.h"
#include "plugin/core/panels/PanelGeometry.h"

TypeUIAmpMdl::TypeUIAmpMdl(ItemControllerLink* instanceController, NetListItem& panelItem)
    : TypeUI(instanceController, panelItem, ampModelContainer) {
  const TypeDescription* type = description();
  // Without a description the jacks and rectangle keep their defaults and no image is loaded.
  if (!type) return;
  const auto integer = [type](const char* path) { return type->getInteger(path, 0); };
  sendJack = {panelgeometry::position(integer("Total/Send/Jack/PosX")), panelgeometry::position(integer("Total/Send/Jack/PosY"))};
  returnJack = {panelgeometry::position(integer("Total/Return/Jack/PosX")), panelgeometry::position(integer("Total/Return/Jack/PosY"))};
  ampRect = panelgeometry::rectangle(integer("Ctrls/Ctrl,index=0/PosX"), integer("Ctrls/Ctrl,index=0/PosY"),
                                     integer("Ctrls/Ctrl,index=0/Width"), integer("Ctrls/Ctrl,index=0/Height"));
  const std::optional<std::string> name = type->getText("Ctrls/Ctrl,index=0/Img");
  // Nothing is loaded for an absent or empty name, or when no type resources exist.
  if (name && !name->empty())
    if (TypeResources* resources = processTypeResources()) ampImage = resources->loadTypeImage(kArchive, *name);
}

void TypeUIAmpMdl::drawAmp(juce::Graphics& g) const {
  if (ampImage.isValid()) g.drawImageAt(ampImage, bounds.getX() + ampRect.getX(), bounds.getY() + ampRect.getY());
}

void TypeUIAmpMdl::drawAll(juce::Graphics& g) {
  TypeUI::drawAll(g);
  drawnActive = item.active;
  if (drawnActive) drawAmp(g);
}

void TypeUIAmpMdl::redrawAmp(juce::Graphics& g) {
  drawnActive = item.active;
  // The background under the rectangle, made panel-absolute, erases the amplifier when the
  // container turned inactive.
  drawBackgroundPart(g, ampRect.translated(bounds.getX(), bounds.getY()));
  if (drawnActive) drawAmp(g);
}

void TypeUIAmpMdl::redrawChangedControls(juce::Graphics& g) {
  if (activeStateChanged()) redrawAmp(g);
  TypeUI::redrawChangedControls(g);
}

void TypeUIAmpMdl::redrawChangedControls(juce::Image& canvas) {
  if (activeStateChanged()) {
    // The graphics context exists only for this scope, ending before the base method writes into
    // the canvas.
    juce::Graphics g(canvas);
    redrawAmp(g);
  }
  TypeUI::redrawChangedControls(canvas);
}
