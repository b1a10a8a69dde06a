#pragma once
// The controls of one parameter in a panel, by the descriptor's widget
// kind: a drop-down list, radio buttons in a group box, a check box, or a
// number field with an up-down. Each control carries the widget in its
// user data, and the widget begins with the tag "PrmWdg". A widget places
// itself at the layout's running y and adds its height. A write the source
// refuses leaves the stored value as it was, so the widget shows the stored
// one again. Main thread.

#include <array>
#include <memory>
#include <vector>

#include "audcp/param_item.h"
#include "platform/ui/control.h"

namespace audcp {

struct param_layout {
  int x = 6;
  int y = 2;
  int width = 0;
};

class ParamWidget {
 public:
  static constexpr std::array<char, 8> tag_text{'P', 'r', 'm', 'W', 'd', 'g', '\0', '\0'};

  virtual ~ParamWidget() = default;
  // None for a kind that shows nothing.
  static std::unique_ptr<ParamWidget> make(ParamItem& item);

  virtual void create(platform::ui::window& parent, param_layout& layout) = 0;
  // A notification from one of the widget's controls.
  virtual void on_change(platform::ui::control& from, std::uint32_t code) = 0;
  virtual void refresh() = 0;

  const std::vector<std::unique_ptr<platform::ui::control>>& controls() const { return controls_; }
  bool tagged() const { return tag_ == tag_text; }

 protected:
  explicit ParamWidget(ParamItem& item) : item_(item) {}
  platform::ui::control& add(std::unique_ptr<platform::ui::control> made);
  // Writes, and shows the stored value again when the write failed.
  void write(std::int64_t choice);

  ParamItem& item_;
  std::vector<std::unique_ptr<platform::ui::control>> controls_;

 private:
  std::array<char, 8> tag_ = tag_text;
};

// The widget a control's user data names, when it carries the tag.
ParamWidget* widget_of(const platform::ui::control& c);

}  // namespace audcp
