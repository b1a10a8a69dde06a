#pragma once
// A child window with one widget per parameter its source lists (from
// index 0 up to the first failure) and a "Restore Defaults" button that
// removes every listed parameter from the source, so the owner's built-in
// defaults apply again, and refreshes the widgets. Notifications of the
// widgets' controls reach their widget through the panel's own table of
// controls; a control of no widget is never read as one. Main thread.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audcp/param_widgets.h"
#include "audcp/window_framework.h"

namespace audcp {

class ParamPanel final : public CustomWindow {
 public:
  enum : std::uint32_t { id_restore_defaults = 101 };

  explicit ParamPanel(ParamSource& source) : source_(source) {}
  ~ParamPanel() override;

  int widget_count() const { return static_cast<int>(widgets_.size()); }
  platform::ui::control& restore_button() { return *restore_; }
  std::int64_t on_message(const platform::ui::message& m) override;
  // Its owner's resize: the button stays at the bottom right.
  void resize_to(int width, int height);
  // Runs after "Restore Defaults" has refreshed the widgets.
  void set_after_restore(std::function<void()> then) { after_restore_ = std::move(then); }

 protected:
  void on_create() override;
  void on_destroy() override;

 private:
  void create_param_widgets();
  void create_param_widget(const ru_param_descriptor& descriptor, param_layout& layout);
  void restore_defaults();
  void place_button();

  ParamSource& source_;
  std::vector<std::unique_ptr<ParamItem>> items_;
  std::vector<std::unique_ptr<ParamWidget>> widgets_;
  std::map<platform::ui::hwnd, ParamWidget*> widget_of_control_;
  std::unique_ptr<platform::ui::control> restore_;
  int widgets_height_ = 0;
  std::function<void()> after_restore_;
};

}  // namespace audcp
