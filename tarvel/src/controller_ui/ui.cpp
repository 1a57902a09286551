#include "controller_ui/ui.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "plugins/gui_frame.hpp"

namespace tarvel::controller_ui {

bool gui_frame_active() { return plugins::gui_frame_active(); }

const WidgetTrace::Item* WidgetTrace::find(std::string_view path) const {
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->path == path) return &*it;
  }
  return nullptr;
}

std::vector<std::string> WidgetTrace::paths() const {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& i : items) out.push_back(i.path);
  return out;
}

std::string Ui::text(std::string_view s) const { return adapter_ != nullptr ? adapter_(s) : std::string(s); }

// The item's interactive frame (a slider's track without its label).
void Ui::note(std::string_view label, std::string_view shown) {
  if (trace_ == nullptr) return;
  const ImRect& r = ImGui::GetCurrentContext()->LastItemData.NavRect;
  note_rect(label, r.Min, r.Max, shown);
}

void Ui::note_rect(std::string_view label, const ImVec2& min, const ImVec2& max, std::string_view shown) {
  if (trace_ == nullptr) return;
  std::string path;
  for (const auto& s : scopes_) {
    path += s;
    path += '/';
  }
  path += label;
  trace_->items.push_back({std::move(path), min, max, disabled_count_ > 0, std::string(shown)});
}

void Ui::label(std::string_view s) {
  ImGui::TextUnformatted(text(s).c_str());
  note(s);
}

void Ui::colored_label(const ImVec4& color, std::string_view s) {
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::TextUnformatted(text(s).c_str());
  ImGui::PopStyleColor();
  note(s);
}

void Ui::small_label(std::string_view s) {
  ImGui::SetWindowFontScale(12.0f / 16.0f);
  colored_label(ImVec4(160.0f / 255.0f, 160.0f / 255.0f, 160.0f / 255.0f, 1.0f), s);
  ImGui::SetWindowFontScale(1.0f);
}

bool Ui::button(std::string_view label) {
  const bool clicked = ImGui::Button(text(label).c_str());
  note(label);
  return clicked;
}

bool Ui::checkbox(std::string_view label, bool& value) {
  const bool changed = ImGui::Checkbox(text(label).c_str(), &value);
  note(label);
  return changed;
}

bool Ui::slider(std::string_view label, float& value, float min, float max, const char* format) {
  const bool changed = ImGui::SliderFloat(text(label).c_str(), &value, min, max, format, ImGuiSliderFlags_AlwaysClamp);
  note(label);
  return changed;
}

bool Ui::slider_int(std::string_view label, int& value, int min, int max) {
  const bool changed = ImGui::SliderInt(text(label).c_str(), &value, min, max, "%d", ImGuiSliderFlags_AlwaysClamp);
  note(label);
  return changed;
}

bool Ui::text_field(std::string_view label, std::string& value, std::string_view hint, float width) {
  if (width > 0) ImGui::SetNextItemWidth(width);
  const std::string id = text(label);
  const bool changed = hint.empty() ? ImGui::InputText(id.c_str(), &value)
                                    : ImGui::InputTextWithHint(id.c_str(), text(hint).c_str(), &value);
  note(label, value);
  return changed;
}

void Ui::progress_bar(float fraction, std::string_view overlay) {
  ImGui::ProgressBar(fraction, ImVec2(-1.0f, 0.0f), text(overlay).c_str());
  note(overlay, fmt::format("{:.0f}%", fraction * 100.0f));
}

void Ui::separator() { ImGui::Separator(); }

void Ui::same_line(float spacing) { ImGui::SameLine(0.0f, spacing); }

bool Ui::header(std::string_view title) {
  const bool open = ImGui::CollapsingHeader(text(title).c_str());
  note(title);
  return open;
}

bool Ui::item(std::string_view label, bool selected) {
  const bool chosen = ImGui::Selectable(text(label).c_str(), selected);
  if (selected) ImGui::SetItemDefaultFocus();
  note(label);
  return chosen;
}

}  // namespace tarvel::controller_ui
