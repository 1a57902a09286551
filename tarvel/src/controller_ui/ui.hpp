#pragma once
// The GUI area the panel's sections draw into: a thin layer over Dear ImGui
// that passes every shown text through the font's text adapter, gives the
// panel's widgets one look, and can note where each widget was drawn.
//
// The panel's systems call these between the GUI pass's begin and end of an
// ImGui frame; `gui_frame_active` tells whether such a frame is open.
//
// Widget identities: ImGui derives a widget's id from its label within the
// current id scope (`with_id`). Labels that start with "##" draw no text.

#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace tarvel::controller_ui {

/// Rewrites a text for the GUI font (the engine's `gui_text`, which maps the
/// emoji of the headers onto glyphs the 16-bit ImGui build can draw). Null
/// leaves texts as they are.
using GuiTextFn = std::string (*)(std::string_view);

/// True while an ImGui frame is open on the current context.
bool gui_frame_active();

/// Where the widgets of the last drawn frame were (their interactive
/// frame), by their path (the id scopes and the label, joined by "/").
/// Filled only where attached; the panel's tests use it to aim the pointer.
struct WidgetTrace {
  struct Item {
    std::string path;
    ImVec2 min;
    ImVec2 max;
    bool disabled = false;
    /// What the widget shows besides its label: a drop-down's closed text,
    /// a text field's content, a progress bar's fill ("40%").
    std::string text;
    ImVec2 center() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
  };
  std::vector<Item> items;

  /// The last item drawn under `path`; null when none.
  const Item* find(std::string_view path) const;
  bool contains(std::string_view path) const { return find(path) != nullptr; }
  /// The paths in drawing order.
  std::vector<std::string> paths() const;
};

class Ui {
 public:
  explicit Ui(GuiTextFn adapter = nullptr, WidgetTrace* trace = nullptr) : adapter_(adapter), trace_(trace) {}

  /// `s` as the font draws it.
  std::string text(std::string_view s) const;

  void label(std::string_view s);
  void colored_label(const ImVec4& color, std::string_view s);
  /// A description line: smaller (12 of the 16 points) and grey (160, 160, 160).
  void small_label(std::string_view s);
  bool button(std::string_view label);
  bool checkbox(std::string_view label, bool& value);
  bool slider(std::string_view label, float& value, float min, float max, const char* format = "%.3f");
  bool slider_int(std::string_view label, int& value, int min, int max);
  /// A one-line text field; `hint` shows while it is empty; `width` 0 takes
  /// the default width.
  bool text_field(std::string_view label, std::string& value, std::string_view hint = {}, float width = 0);
  void progress_bar(float fraction, std::string_view overlay);
  void separator();
  void same_line(float spacing = -1.0f);

  /// A collapsing header, closed until the user opens it; true while open.
  bool header(std::string_view title);
  /// A collapsing header with its body: indented, its widgets' ids within
  /// the header's title (so a body may reuse the title as a label).
  template <class F>
  void collapsing(std::string_view title, F&& body) {
    if (!header(title)) return;
    ImGui::Indent();
    with_id(title, body);
    ImGui::Unindent();
  }

  /// A drop-down: `items` draws its entries with `item` while it is open.
  template <class F>
  void combo(std::string_view label, std::string_view preview, F&& items) {
    const bool open = ImGui::BeginCombo(text(label).c_str(), text(preview).c_str());
    note(label, preview);
    if (!open) return;
    scopes_.push_back(std::string(label));
    items();
    scopes_.pop_back();
    ImGui::EndCombo();
  }
  /// One entry of an open drop-down; true when chosen in this frame.
  bool item(std::string_view label, bool selected);

  /// Widgets drawn by `body` are disabled (greyed, not interactive) when
  /// `disabled` holds.
  template <class F>
  void disabled_if(bool disabled, F&& body) {
    ImGui::BeginDisabled(disabled);
    if (disabled) ++disabled_count_;
    body();
    if (disabled) --disabled_count_;
    ImGui::EndDisabled();
  }

  /// Widgets drawn by `body` get their ids within the scope `id`.
  template <class F>
  void with_id(std::string_view id, F&& body) {
    ImGui::PushID(id.data(), id.data() + id.size());
    scopes_.emplace_back(id);
    body();
    scopes_.pop_back();
    ImGui::PopID();
  }

  /// Notes a region drawn by other means (such as a window's title bar).
  void note_rect(std::string_view label, const ImVec2& min, const ImVec2& max, std::string_view shown = {});

 private:
  void note(std::string_view label, std::string_view shown = {});

  GuiTextFn adapter_;
  WidgetTrace* trace_;
  std::vector<std::string> scopes_;
  int disabled_count_ = 0;
};

}  // namespace tarvel::controller_ui
