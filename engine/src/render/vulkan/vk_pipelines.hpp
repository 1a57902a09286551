#pragma once
// The graphics pipelines of the Vulkan back end: one per program and
// colour format, built on first use from the SPIR-V of the shared shaders.
// Every program uses the same descriptor set layout: binding 0 the
// per-pass block, 1 the per-draw block (both uniform buffers with dynamic
// offsets into the frame's memory), 2 the texture.
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

#include "vk_context.hpp"

namespace kx::engine::vk {

enum class Program : std::uint8_t { MeshOpaque, MeshBlend, Grid, Line, Ui, Gui, Resolve };

/// Programs that draw the scene have a depth attachment; the resolve and
/// the GUI draw into the final image only.
inline bool draws_scene(Program p) { return p != Program::Gui && p != Program::Resolve; }

class Pipelines {
 public:
  explicit Pipelines(const Context& ctx);
  ~Pipelines();
  Pipelines(const Pipelines&) = delete;
  Pipelines& operator=(const Pipelines&) = delete;

  VkDescriptorSetLayout set_layout() const { return set_layout_; }
  VkPipelineLayout layout() const { return layout_; }
  /// The pipeline of `program` drawing into `color` (built now if new).
  VkPipeline get(Program program, VkFormat color);

 private:
  const Context& ctx_;
  std::map<std::string_view, VkShaderModule> modules_;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  VkPipelineCache cache_ = VK_NULL_HANDLE;
  std::map<std::pair<Program, VkFormat>, VkPipeline> pipelines_;
};

}  // namespace kx::engine::vk
