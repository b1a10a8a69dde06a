// One cell of the editor's name tables: a label the table paints itself and
// lifts out for editing. Editing takes at most 24 characters of a set that
// is safe in file names; Enter commits, Escape or a click elsewhere
// discards. While it edits, a label inside a window floats on the desktop at
// the same screen place, so the table's clipping cannot hide the editor; a
// label on no window edits in place. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ModalEditLabel;

class ModalEditLabelListener {
 public:
  virtual ~ModalEditLabelListener() = default;
  // An edit changed the text; false puts the old text back.
  virtual bool textChangeRequest(ModalEditLabel& label, const juce::String& newText) = 0;
  // The editor closed, the label is back in its parent.
  virtual void editorHidden(ModalEditLabel& label) = 0;
  virtual void returnPressed(ModalEditLabel&) {}
};

class ModalEditLabel : public juce::Label {
 public:
  static constexpr int maxTextLength = 24;
  // The characters an edit accepts.
  static const char* allowedCharacters();

  ModalEditLabel(const juce::String& name, int column, int row);

  void setColours(juce::Colour background, juce::Colour text, juce::Colour selectedBackground,
                  juce::Colour selectedText);
  juce::Colour backgroundColour() const { return selected ? selectedBackground_ : background_; }
  juce::Colour textColour() const { return selected ? selectedText_ : text_; }

  void setPrefix(const juce::String& text) { prefix = text; }
  const juce::String& getPrefix() const { return prefix; }
  void setListener(ModalEditLabelListener* l) { listener = l; }

  // Lifts the label onto the desktop when it is on a window and opens its
  // editor.
  void startEditing();

  int column, row;
  bool selected = false;
  bool editing = false;
  juce::String textBeforeEdit;

 protected:
  juce::TextEditor* createEditorComponent() override;
  void editorAboutToBeHidden(juce::TextEditor* editor) override;
  void textWasEdited() override;
  void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
  void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;

 private:
  void returnToParent();
  void finishEditing();

  juce::String prefix;
  juce::Colour background_, text_, selectedBackground_, selectedText_;
  ModalEditLabelListener* listener = nullptr;
  juce::Component::SafePointer<juce::Component> savedParent;
  juce::Rectangle<int> savedBounds;
  bool lifted = false;
};
