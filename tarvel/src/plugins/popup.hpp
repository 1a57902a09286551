#pragma once
// Short notices in the lower left corner of the renderer window, one at a
// time, each for two seconds of frame time, in the order they were asked
// for. Any part of the renderer asks for one by firing `ShowPopupTrigger`.

#include <chrono>
#include <deque>
#include <string>

#include "engine/app.hpp"
#include "engine/commands.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "plugins/ui_triggers.hpp"

namespace tarvel::plugins::popup {

/// Texts waiting to be shown, oldest first (a resource).
struct PopupQueue {
  std::deque<std::string> texts;
};

inline constexpr std::chrono::seconds kPopupDuration{2};

/// The shown notice's timer (component), a one-shot timer of two seconds.
struct Popup {
  kx::engine::Timer timer{kPopupDuration, kx::engine::TimerMode::Once};
};

/// The shown notice's text (component).
struct PopupText {
  std::string text;
};

/// Where the notice sits: from the window's left and bottom edges, in
/// points (component).
struct PopupNode {
  float left = 50.0f;
  float bottom = 50.0f;
};

/// Prints "Queueing popup: " and the text and queues the text.
void observe_show_popup_trigger(kx::engine::On<ShowPopupTrigger> trigger, kx::engine::ResMut<PopupQueue> queue);

/// Ticks the shown notice; when its time is up it shows the next queued
/// text in the same place or, with none queued, goes away.
void popup_timer_system(kx::engine::Res<kx::engine::Time> time, kx::engine::ResMut<PopupQueue> queue,
                        kx::engine::Query<kx::engine::Entity, Popup, PopupText> popups,
                        kx::engine::Commands commands);

/// Shows the oldest queued text while no notice is shown.
void show_next_popup_system(kx::engine::Query<kx::engine::Entity, kx::engine::With<Popup>> popups,
                            kx::engine::ResMut<PopupQueue> queue, kx::engine::Commands commands);

/// Draws the shown notice as an ImGui window (nothing outside an ImGui
/// frame).
void draw_popups(kx::engine::Query<const PopupText, const PopupNode, kx::engine::With<Popup>> popups);

struct PopupPlugin {
  /// The schedule that runs between the GUI pass's begin and end of an
  /// ImGui frame, for the drawing system.
  kx::engine::Schedule gui_schedule = kx::engine::Schedule::Update;
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::plugins::popup
