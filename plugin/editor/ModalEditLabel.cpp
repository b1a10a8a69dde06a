/*
 * A label that edits through a restricted text editor and, when it sits on a window, floats on the
 * desktop while it does. startEditing records the old text, parent and bounds. The editor closing
 * returns the label to its parent, textWasEdited lets the listener veto the new text, and
 * finishEditing ends the edit and tells the listener. Only a caller of startEditing opens the
 * editor.
 */
#include "plugin/editor/ModalEditLabel.h"

const char* ModalEditLabel::allowedCharacters() {
  return "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ !#$%&'()+,-.;=[]^_{}~@`";
}

ModalEditLabel::ModalEditLabel(const juce::String& name, int column_, int row_)
    : juce::Label(name, {}), column(column_), row(row_) {
  // Only the table starts an edit; focus lost discards it.
  setEditable(false, false, true);
}

void ModalEditLabel::setColours(juce::Colour background, juce::Colour text, juce::Colour selectedBackground,
                                juce::Colour selectedText) {
  background_ = background;
  text_ = text;
  selectedBackground_ = selectedBackground;
  selectedText_ = selectedText;
  setColour(juce::Label::backgroundColourId, background);
  setColour(juce::Label::textColourId, text);
  setColour(juce::Label::backgroundWhenEditingColourId, background);
  setColour(juce::Label::textWhenEditingColourId, text);
}

void ModalEditLabel::startEditing() {
  if (editing) return;
  textBeforeEdit = getText();
  savedParent = getParentComponent();
  savedBounds = getBounds();
  editing = true;
  // A parent without a peer is on no window, so there is no screen place to float at and the label
  // edits in place.
  lifted = savedParent != nullptr && savedParent->getPeer() != nullptr;
  if (lifted) {
    // Screen bounds are read before the removal, while the label still has a parent to measure
    // from.
    const juce::Rectangle<int> onScreen = getScreenBounds();
    savedParent->removeChildComponent(this);
    // A temporary desktop window at the same screen coordinates keeps the label where it appeared.
    addToDesktop(juce::ComponentPeer::windowIsTemporary);
    setBounds(onScreen);
    setVisible(true);
    toFront(true);
  }
  showEditor();
}

juce::TextEditor* ModalEditLabel::createEditorComponent() {
  juce::TextEditor* editor = juce::Label::createEditorComponent();
  editor->setInputRestrictions(maxTextLength, allowedCharacters());
  return editor;
}

void ModalEditLabel::returnToParent() {
  if (!lifted) return;
  lifted = false;
  removeFromDesktop();
  // If the parent was deleted meanwhile, the label stays without one; savedBounds are in the
  // parent's coordinates.
  if (savedParent != nullptr) savedParent->addAndMakeVisible(this);
  setBounds(savedBounds);
}

void ModalEditLabel::editorAboutToBeHidden(juce::TextEditor* editor) {
  returnToParent();
  juce::Label::editorAboutToBeHidden(editor);
}

void ModalEditLabel::textWasEdited() {
  if (!editing || getText() == textBeforeEdit || listener == nullptr) return;
  // Example: a name the listener rejects puts back the text from startEditing, without another
  // change notification.
  if (!listener->textChangeRequest(*this, getText())) setText(textBeforeEdit, juce::dontSendNotification);
}

void ModalEditLabel::finishEditing() {
  // While the editor is still open, the edit goes on; clearing editing keeps editorHidden from
  // being sent twice.
  if (!editing || isBeingEdited()) return;
  editing = false;
  if (listener != nullptr) listener->editorHidden(*this);
}

// Every way out of the editor (Enter, Escape, a click elsewhere, focus
// lost) comes through these two.
void ModalEditLabel::textEditorReturnKeyPressed(juce::TextEditor& editor) {
  // The base class applies the typed text and closes the editor, so finishEditing below sees it
  // closed.
  juce::Label::textEditorReturnKeyPressed(editor);
  // returnPressed comes before editorHidden, and only for an edit that startEditing began.
  if (listener != nullptr && editing) listener->returnPressed(*this);
  finishEditing();
}

void ModalEditLabel::textEditorEscapeKeyPressed(juce::TextEditor& editor) {
  juce::Label::textEditorEscapeKeyPressed(editor);
  finishEditing();
}
