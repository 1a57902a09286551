#include "plugins/popup.hpp"

#include <cstdio>

#include <imgui.h>

#include "engine/observer.hpp"
#include "plugins/gui_frame.hpp"

namespace tarvel::plugins::popup {

using kx::engine::Commands;
using kx::engine::Entity;
using kx::engine::On;
using kx::engine::Query;
using kx::engine::Res;
using kx::engine::ResMut;
using kx::engine::Time;
using kx::engine::With;

namespace {

void print_line(std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix).append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void observe_show_popup_trigger(On<ShowPopupTrigger> trigger, ResMut<PopupQueue> queue) {
  print_line("Queueing popup: ", trigger->text);
  queue->texts.push_back(trigger->text);
}

void popup_timer_system(Res<Time> time, ResMut<PopupQueue> queue, Query<Entity, Popup, PopupText> popups,
                        Commands commands) {
  for (auto [entity, popup, text] : popups) {
    if (!popup.timer.tick(time->delta()).just_finished()) continue;
    if (queue->texts.empty()) {
      commands.entity(entity).despawn();
      continue;
    }
    text.text = std::move(queue->texts.front());
    queue->texts.pop_front();
    popup.timer.reset();
    print_line("Showing next popup: ", text.text);
  }
}

void show_next_popup_system(Query<Entity, With<Popup>> popups, ResMut<PopupQueue> queue, Commands commands) {
  if (!popups.empty() || queue->texts.empty()) return;
  std::string text = std::move(queue->texts.front());
  queue->texts.pop_front();
  print_line("Showing popup: ", text);
  commands.spawn(PopupText{std::move(text)}, PopupNode{}, Popup{});
}

void draw_popups(Query<const PopupText, const PopupNode, With<Popup>> popups) {
  if (!gui_frame_active()) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  for (auto [text, node] : popups) {
    ImGui::SetNextWindowPos(ImVec2(node.left, display.y - node.bottom), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                        ImGuiWindowFlags_NoNav;
    // One notice at a time, so one window identity serves them all.
    ImGui::Begin("##popup", nullptr, kFlags);
    ImGui::TextUnformatted(text.text.c_str());
    ImGui::End();
  }
}

void PopupPlugin::build(kx::engine::App& app) const {
  app.init_resource<PopupQueue>();
  app.add_observer(observe_show_popup_trigger);
  app.add_systems(kx::engine::Schedule::Update, kx::engine::chain(popup_timer_system, show_next_popup_system));
  app.add_systems(gui_schedule, draw_popups);
}

}  // namespace tarvel::plugins::popup
