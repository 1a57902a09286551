#include "controller_ui/display_section.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "engine/mesh.hpp"
#include "engine/transform.hpp"
#include "plugins/rendering_window_manager/screen_triggers.hpp"
#include "plugins/rendering_window_manager/screens.hpp"
#include "plugins/ui_triggers.hpp"
#include "plugins/workspace_input.hpp"

namespace tarvel::controller_ui {

namespace {

using kx::engine::Assets;
using kx::engine::Entity;
using kx::engine::Mesh;
using kx::engine::Transform;
using kx::tarvel::data::DisplaySizePreset;
using plugins::VideoRendererInfo;
namespace cm = kx::ipc::client_message;
namespace rwm = kx::tarvel::rendering_window_manager;

/// One screen's header body.
void screen_controls(Ui& ui, WindowContents& c, Transform& transform, VideoRendererInfo& info,
                     Assets<Mesh>* meshes) {
  if (ui.button("\U0001F5D1 Remove")) c.messages.client_message.write(cm::RemoveDisplay{info.rendering_window});
  ui.same_line();
  if (ui.button("Copy")) c.messages.client_message.write(cm::CopyDisplay{info.rendering_window});
  if (ui.slider("Curvature", info.curvature, 0.0f, 1.0f) && meshes != nullptr && meshes->contains(info.mesh)) {
    (void)meshes->insert(info.mesh, rwm::screen_mesh(info.width, info.height, info.curvature));
  }
  ui.collapsing("Position & Rotation", [&] {
    ui.label("Position");
    for (auto [label, i] : {std::pair{"x", 0}, std::pair{"y", 1}, std::pair{"z", 2}}) {
      ui.same_line();
      ui.with_id("position", [&] { ui.slider(label, transform.translation[i], -20.0f, 20.0f); });
    }
    ui.label("Rotation");
    for (auto [label, i] : {std::pair{"x", 0}, std::pair{"y", 1}, std::pair{"z", 2}, std::pair{"w", 3}}) {
      ui.same_line();
      float value = kx::engine::quat_to_xyzw(transform.rotation)[static_cast<std::size_t>(i)];
      bool changed = false;
      ui.with_id("rotation", [&] { changed = ui.slider(label, value, -1.0f, 1.0f); });
      if (!changed) continue;
      // Normalised at once, before the next slider shows its value; four
      // zeros leave no rotation, so the screen keeps its previous one.
      if (const auto rotation = rotation_with_component(transform.rotation, i, value)) transform.rotation = *rotation;
    }
  });
}

void size_row(Ui& ui, kx::tarvel::data::UiState& state) {
  if (state.display_size_preset == DisplaySizePreset::Custom) {
    ui.text_field("##display_width", state.display_width_text, "Width", 60);
    ui.same_line();
    ui.label("x");
    ui.same_line();
    ui.text_field("##display_height", state.display_height_text, "Height", 60);
  }
  const auto& shown = kx::tarvel::data::display_size_facts(state.display_size_preset);
  ui.combo("##display_size", shown.label, [&] {
    auto offer = [&](const kx::tarvel::data::DisplaySizeFacts& facts) {
      if (!ui.item(facts.label, facts.preset == state.display_size_preset)) return;
      state.display_size_preset = facts.preset;
      print_line(fmt::format("Display size changed to: {}", facts.label));
      state.display_width_text = std::to_string(facts.width);
      state.display_height_text = std::to_string(facts.height);
    };
    offer(kx::tarvel::data::display_size_facts(DisplaySizePreset::Custom));
    for (const auto& facts : kx::tarvel::data::kDisplaySizePresets)
      if (facts.preset != DisplaySizePreset::Custom) offer(facts);
  });
}

void add_row(Ui& ui, WindowContents& c) {
  if (ui.button("\u2795 Add Display")) {
    const auto width = parse_display_size(c.ui_state.display_width_text);
    const auto height = width ? parse_display_size(c.ui_state.display_height_text) : std::nullopt;
    if (!width) {
      c.commands.trigger(plugins::ShowPopupTrigger{"Invalid width"});
    } else if (!height) {
      c.commands.trigger(plugins::ShowPopupTrigger{"Invalid height"});
    } else {
      print_line(fmt::format("Adding display: {}x{}", *width, *height));
      c.messages.client_message.write(cm::AddDisplay{*width, *height});
    }
  }
  ui.same_line();
  if (ui.button("\U0001F5D1 Remove All")) c.messages.client_message.write(cm::RemoveAllDisplays{});
}

void save_row(Ui& ui, WindowContents& c) {
  ui.text_field("##layout_setup_name", c.ui_state.layout_setup_name, "Enter Layout Setup Name");
  if (ui.button("Save")) {
    auto& setups = c.persistent.ar_space_display_setup;
    // Setups the control application saved or deleted meanwhile survive; a
    // failed reload keeps the value in memory (the failure logs itself).
    (void)setups.reload();
    std::vector<kx::common_qor::ArDisplaySetupState> states;
    auto& world = c.commands.world();
    if (auto* screens = world.storage<VideoRendererInfo>()) {
      for (std::size_t i = 0; i < screens->size(); ++i) {
        const Transform* t = world.get<Transform>(screens->entity_at(i));
        if (t == nullptr) continue;
        const VideoRendererInfo& info = screens->at(i);
        kx::common_qor::Transform stored;
        stored.translation = {t->translation.x, t->translation.y, t->translation.z};
        stored.rotation = kx::engine::quat_to_xyzw(t->rotation);
        stored.scale = {t->scale.x, t->scale.y, t->scale.z};
        states.push_back(kx::common_qor::ArDisplaySetupState{stored, info.rendering_window, info.curvature});
      }
    }
    setups.get_mut().setups[c.ui_state.layout_setup_name] = std::move(states);
    (void)setups.persist();
  }
  ui.label("Save display layout to use this setup later");
}

void recenter_lines(Ui& ui, const InputControllerValue& input_controller) {
  const auto& bindings = input_controller.get().key_bindings;
  if (auto it = bindings.find(kx::tarvel::data::InputAction::Recenter); it != bindings.end()) {
    std::string keys;
    for (const auto& key : it->second) {
      if (!keys.empty()) keys += " + ";
      keys += std::string(key.name());
    }
    ui.label("\U0001F504 Press " + keys + " to recenter the displays");
  }
  ui.label("\u2328 Press 1 to 9 to recenter specific display");
}

}  // namespace

std::optional<float> parse_display_size(std::string_view text) {
  float value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || at != end || text.empty()) return std::nullopt;
  return value;
}

void display_section(Ui& ui, WindowContents& c) {
  auto& world = c.commands.world();
  auto* meshes = world.get_resource<Assets<Mesh>>();
  ui.collapsing("\U0001F4BB Manage Displays", [&] {
    if (auto* screens = world.storage<VideoRendererInfo>()) {
      // Screens in the world's order; none is added or removed while drawing.
      for (std::size_t i = 0; i < screens->size(); ++i) {
        const Entity e = screens->entity_at(i);
        Transform* transform = world.get<Transform>(e);
        if (transform == nullptr) continue;
        VideoRendererInfo& info = screens->at(i);
        const std::string title = fmt::format("{} ({})", info.rendering_window.friendly_name, info.rendering_window.id);
        ui.collapsing(title, [&] { screen_controls(ui, c, *transform, info, meshes); });
      }
    }
    size_row(ui, c.ui_state);
    add_row(ui, c);
  });
  ui.separator();
  save_row(ui, c);
  ui.separator();
  ui.checkbox("Enable display control", c.app_state.show_screens);
  ui.label("Allow controlling displays with mouse and keyboard");
  ui.separator();
  bool sync = c.persistent.app_settings.get().auto_sync_monitors;
  if (ui.checkbox("Auto sync monitor positions", sync)) {
    (void)c.persistent.app_settings.update([&](kx::tarvel::data::AppSettings& s) { s.auto_sync_monitors = sync; });
  }
  ui.label(kAutoSyncDescription);
  ui.separator();
  if (ui.button("\u2328 Reset Displays")) c.commands.trigger(kx::tarvel::rendering_window_manager::ResetDisplaysTrigger{});
  ui.same_line();
  if (ui.button("\u2328 Sync Displays Positions")) c.commands.trigger(plugins::SyncDisplayPositionsTrigger{});
  ui.separator();
  recenter_lines(ui, c.persistent.input_controller);
}

}  // namespace tarvel::controller_ui
