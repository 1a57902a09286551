#include "plugins/diagnostic_manager.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine/commands.hpp"
#include "engine/observer.hpp"
#include "engine/time.hpp"
#include "plugins/gui_frame.hpp"

namespace tarvel::plugins::diagnostic_manager {

using kx::engine::App;
using kx::engine::Children;
using kx::engine::Commands;
using kx::engine::Entity;
using kx::engine::On;
using kx::engine::OnAdd;
using kx::engine::Option;
using kx::engine::Parent;
using kx::engine::Query;
using kx::engine::Res;
using kx::engine::Schedule;
using kx::engine::With;
using kx::engine::World;

DiagnosticsOverlayRecord DiagnosticsOverlayRecord::standard() {
  DiagnosticsOverlayRecord r;
  r.title = "Diagnostics";
  for (std::string_view path :
       {kFps, kFrameTime, kProcessCpuUsage, kProcessMemUsage, kSystemCpuUsage, kSystemMemUsage}) {
    r.items.push_back(DiagnosticItem{std::string(path), 1, DiagnosticStatistic::Smoothed});
  }
  // A count: the latest one, whole.
  r.items.push_back(DiagnosticItem{std::string(kEntityCount), 0, DiagnosticStatistic::Latest});
  return r;
}

std::string diagnostic_value_text(const DiagnosticsStore& store, const DiagnosticItem& item) {
  const Diagnostic* d = store.get(item.path);
  if (d == nullptr) return "Missing";
  std::optional<double> v;
  switch (item.statistic) {
    case DiagnosticStatistic::Latest:
      v = d->value();
      break;
    case DiagnosticStatistic::Average:
      v = d->average();
      break;
    case DiagnosticStatistic::Smoothed:
      v = d->smoothed();
      break;
  }
  if (!v) return "No sample" + d->suffix();
  return fmt::format("{:.{}f}", *v, item.decimals) + d->suffix();
}

void build_diagnostics_overlay_plane(Commands commands) { commands.spawn(DiagnosticsPlane{}); }

void startup(Option<Res<kx::persistent::Persistent<kx::tarvel::data::AppSettings>>> settings, Commands commands) {
  if (settings && settings->get().show_system_info) commands.spawn(DiagnosticsOverlayRecord::standard());
}

void rebuild_diagnostics_list(Query<Entity, const Parent, With<DiagnosticsOverlayContents>> bodies,
                              Query<const DiagnosticsOverlayRecord> records, Res<DiagnosticsStore> store,
                              Commands commands) {
  for (auto [body, parent] : bodies) {
    DiagnosticsRows rows;
    if (const DiagnosticsOverlayRecord* record = records.get(parent.entity)) {
      for (const DiagnosticItem& item : record->items) {
        rows.rows.push_back({item.path, diagnostic_value_text(*store, item)});
      }
    }
    commands.entity(body).insert(std::move(rows));
  }
}

void build_diagnostics_overlay_ui(On<OnAdd<DiagnosticsOverlayRecord>> added,
                                  Query<Entity, With<DiagnosticsPlane>> planes,
                                  Query<const DiagnosticsOverlayRecord> records, Commands commands) {
  const auto plane = planes.single();
  if (!plane) return;
  const Entity root = added.target();
  const DiagnosticsOverlayRecord* record = records.get(root);
  if (record == nullptr) return;
  commands.entity(root).insert(
      OverlayNode{Val::px(kOverlayMargin), Val::px(kOverlayMargin), Display::Flex});
  commands.entity(*plane).add_child(root);
  commands.entity(root).with_children([&](kx::engine::ChildSpawner& children) {
    children.spawn(DiagnosticsOverlayHeader{}, OverlayTitle{record->title});
    children.spawn(DiagnosticsOverlayContents{}, OverlayNode{Val{}, Val{}, Display::Grid}, DiagnosticsRows{});
  });
}

void drag_diagnostics_overlay_by_header(On<Pointer<Drag>> drag, Query<const Parent, With<DiagnosticsOverlayHeader>> headers,
                                        Query<OverlayNode> nodes) {
  const Parent* parent = headers.get(drag.target());
  if (parent == nullptr) return;
  drag->stop_propagation();
  OverlayNode* root = nodes.get(parent->entity);
  if (root == nullptr) return;
  if (root->top.unit == Val::Unit::Px) root->top.value += drag->event.dy;
  if (root->right.unit == Val::Unit::Px) root->right.value -= drag->event.dx;
}

void collapse_diagnostics_overlay_on_header_click(On<Pointer<Click>> click,
                                                  Query<const Parent, With<DiagnosticsOverlayHeader>> headers,
                                                  Query<const Children> children,
                                                  Query<OverlayNode, With<DiagnosticsOverlayContents>> bodies) {
  // The release at the end of a longer drag is no click.
  if (click->event.duration > kFoldClickLimit) return;
  const Parent* parent = headers.get(click.target());
  if (parent == nullptr) return;
  click->stop_propagation();
  const Children* siblings = children.get(parent->entity);
  if (siblings == nullptr) return;
  for (Entity child : siblings->entities) {
    OverlayNode* body = bodies.get(child);
    if (body == nullptr) continue;
    if (body->display == Display::Grid) {
      body->display = Display::None;
    } else if (body->display == Display::None) {
      body->display = Display::Grid;
    }
    return;
  }
}

void bring_diagnostics_overlay_to_front(On<Pointer<Press>> press, Query<Entity, With<DiagnosticsOverlayRecord>> roots,
                                        Query<Entity, With<DiagnosticsPlane>> planes, Commands commands) {
  const Entity root = press.target();
  if (!roots.contains(root)) return;
  press->stop_propagation();
  const auto plane = planes.single();
  if (!plane) return;
  commands.queue([root, plane = *plane](World& w) {
    w.remove<Parent>(root);
    w.add_child(plane, root);
  });
}

namespace {

// When the button went down on each header (ImGui time, seconds).
struct OverlayPressTimes {
  std::unordered_map<Entity, double> at;
};

float resolve(const Val& v, float extent) {
  switch (v.unit) {
    case Val::Unit::Px:
      return v.value;
    case Val::Unit::Percent:
      return extent * v.value / 100.0f;
    case Val::Unit::Auto:
      break;
  }
  return 0.0f;
}

ImVec4 to_imvec(const std::array<float, 4>& c) { return ImVec4(c[0], c[1], c[2], c[3]); }

}  // namespace

void draw_diagnostics_overlays(World& world) {
  if (!gui_frame_active()) return;
  std::optional<Entity> plane;
  if (auto* planes = world.storage<DiagnosticsPlane>(); planes != nullptr && planes->size() == 1) {
    plane = planes->entity_at(0);
  }
  if (!plane) return;
  const Children* overlays = world.get<Children>(*plane);
  if (overlays == nullptr) return;
  const std::vector<Entity> roots = overlays->entities;
  const DiagnosticsOverlayStyle style = world.init_resource<DiagnosticsOverlayStyle>();
  auto& presses = world.init_resource<OverlayPressTimes>();
  const ImGuiIO& io = ImGui::GetIO();
  std::vector<std::function<void(World&)>> events;

  for (const Entity root : roots) {
    const auto* record = world.get<DiagnosticsOverlayRecord>(root);
    const auto* node = world.get<OverlayNode>(root);
    const auto* kids = world.get<Children>(root);
    if (record == nullptr || node == nullptr || kids == nullptr) continue;
    std::optional<Entity> header, body;
    for (Entity k : kids->entities) {
      if (!header && world.has<DiagnosticsOverlayHeader>(k)) header = k;
      if (!body && world.has<DiagnosticsOverlayContents>(k)) body = k;
    }

    const ImVec2 anchor(io.DisplaySize.x - resolve(node->right, io.DisplaySize.x), resolve(node->top, io.DisplaySize.y));
    ImGui::SetNextWindowPos(anchor, ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowBgAlpha(style.body_background_alpha);
    const std::string name = fmt::format("##diagnostics_overlay_{}", root.to_bits());
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                        ImGuiWindowFlags_NoNav;
    ImGui::Begin(name.c_str(), nullptr, kFlags);
    // The plane's children are stacked in order: the last is on top.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::SetWindowFontScale(style.font_scale);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec(style.text_color));

    if (header) {
      const auto* title = world.get<OverlayTitle>(*header);
      const std::string text = title != nullptr ? title->text : std::string();
      const ImVec2 size(std::max(ImGui::CalcTextSize(text.c_str()).x, ImGui::GetContentRegionAvail().x),
                        ImGui::GetTextLineHeightWithSpacing());
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::InvisibleButton("##header", size);
      ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y),
                                                ImGui::GetColorU32(to_imvec(style.header_background)));
      ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
      const Entity h = *header;
      if (ImGui::IsItemActivated()) {
        presses.at[h] = ImGui::GetTime();
        events.emplace_back([h](World& w) { dispatch_pointer(w, h, Press{}); });
      }
      if (ImGui::IsItemActive() && !ImGui::IsItemActivated() &&
          (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
        events.emplace_back([h, d = io.MouseDelta](World& w) { dispatch_pointer(w, h, Drag{d.x, d.y}); });
      }
      if (ImGui::IsItemDeactivated()) {
        const double held = ImGui::GetTime() - presses.at[h];
        presses.at.erase(h);
        if (ImGui::IsItemHovered()) {
          const auto duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(held));
          events.emplace_back([h, duration](World& w) { dispatch_pointer(w, h, Click{duration}); });
        }
      }
    }

    const OverlayNode* body_node = body ? world.get<OverlayNode>(*body) : nullptr;
    if (body && body_node != nullptr && body_node->display != Display::None) {
      const auto* rows = world.get<DiagnosticsRows>(*body);
      ImGui::BeginGroup();
      if (rows != nullptr && !rows->rows.empty() && ImGui::BeginTable("##rows", 2, ImGuiTableFlags_SizingFixedFit)) {
        for (const DiagnosticsRow& row : rows->rows) {
          ImGui::TableNextRow();
          ImGui::TableSetColumnIndex(0);
          ImGui::TextUnformatted(row.path.c_str());
          ImGui::TableSetColumnIndex(1);
          ImGui::TextUnformatted(row.value.c_str());
        }
        ImGui::EndTable();
      }
      ImGui::Dummy(ImVec2(0, 0));
      ImGui::EndGroup();
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsItemHovered()) {
        const Entity b = *body;
        events.emplace_back([b](World& w) { dispatch_pointer(w, b, Press{}); });
      }
    }

    ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(1.0f);
    ImGui::End();
  }
  for (auto& e : events) e(world);
}

void DiagnosticManagerPlugin::build(App& app) const {
  app.add_plugins(FrameTimeDiagnostics{}, EntityCountDiagnostics{}, SystemInformationDiagnostics{});
  app.init_resource<DiagnosticsOverlayStyle>();
  app.add_systems(Schedule::PreStartup, build_diagnostics_overlay_plane);
  app.add_systems(Schedule::Startup, startup);
  app.add_systems(Schedule::Update,
                  kx::engine::system(rebuild_diagnostics_list).run_if(kx::engine::on_timer(std::chrono::seconds(1))));
  app.add_observer(build_diagnostics_overlay_ui);
  app.add_observer(drag_diagnostics_overlay_by_header);
  app.add_observer(collapse_diagnostics_overlay_on_header_click);
  app.add_observer(bring_diagnostics_overlay_to_front);
  app.add_systems(gui_schedule, draw_diagnostics_overlays);
}

}  // namespace tarvel::plugins::diagnostic_manager
