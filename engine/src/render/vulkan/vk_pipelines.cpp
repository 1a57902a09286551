#include "vk_pipelines.hpp"

#include <span>
#include <vector>

#include "engine/render/render_backend.hpp"
#include "engine_spirv.hpp"
#include "render/shader_blocks.hpp"

namespace kx::engine::vk {

using shader_blocks::LineInstance;
using shader_blocks::UiVertex;

Pipelines::Pipelines(const Context& ctx) : ctx_(ctx) {
  const VkDevice device = ctx_.device;
  struct Stage {
    std::string_view name;
    std::span<const std::uint32_t> code;
  };
  for (const Stage& s : {Stage{"mesh.vert", spirv::mesh_vert}, Stage{"mesh.frag", spirv::mesh_frag},
                         Stage{"fullscreen.vert", spirv::fullscreen_vert}, Stage{"grid.frag", spirv::grid_frag},
                         Stage{"line.vert", spirv::line_vert}, Stage{"color.frag", spirv::color_frag},
                         Stage{"ui.vert", spirv::ui_vert}, Stage{"ui.frag", spirv::ui_frag},
                         Stage{"gui.vert", spirv::gui_vert}, Stage{"resolve.frag", spirv::resolve_frag}}) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = s.code.size_bytes();
    info.pCode = s.code.data();
    VkShaderModule module = VK_NULL_HANDLE;
    check(vkCreateShaderModule(device, &info, nullptr, &module), "vkCreateShaderModule");
    modules_[s.name] = module;
  }

  const VkDescriptorSetLayoutBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
       nullptr},
      {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
       nullptr},
      {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
  VkDescriptorSetLayoutCreateInfo set_info{};
  set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  set_info.bindingCount = 3;
  set_info.pBindings = bindings;
  check(vkCreateDescriptorSetLayout(device, &set_info, nullptr, &set_layout_), "vkCreateDescriptorSetLayout");
  VkPipelineLayoutCreateInfo layout_info{};
  layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layout_info.setLayoutCount = 1;
  layout_info.pSetLayouts = &set_layout_;
  check(vkCreatePipelineLayout(device, &layout_info, nullptr, &layout_), "vkCreatePipelineLayout");
  VkPipelineCacheCreateInfo cache_info{};
  cache_info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
  check(vkCreatePipelineCache(device, &cache_info, nullptr, &cache_), "vkCreatePipelineCache");
}

Pipelines::~Pipelines() {
  const VkDevice device = ctx_.device;
  for (auto& [key, p] : pipelines_) vkDestroyPipeline(device, p, nullptr);
  vkDestroyPipelineCache(device, cache_, nullptr);
  vkDestroyPipelineLayout(device, layout_, nullptr);
  vkDestroyDescriptorSetLayout(device, set_layout_, nullptr);
  for (auto& [name, m] : modules_) vkDestroyShaderModule(device, m, nullptr);
}

VkPipeline Pipelines::get(Program program, VkFormat color) {
  auto& slot_ref = pipelines_[{program, color}];
  if (slot_ref != VK_NULL_HANDLE) return slot_ref;

  std::string_view vs, fs;
  std::vector<VkVertexInputBindingDescription> vbind;
  std::vector<VkVertexInputAttributeDescription> vattr;
  bool blend = true;
  switch (program) {
    case Program::MeshOpaque:
    case Program::MeshBlend:
      vs = "mesh.vert";
      fs = "mesh.frag";
      blend = program == Program::MeshBlend;
      vbind = {{0, 8 * sizeof(float), VK_VERTEX_INPUT_RATE_VERTEX}};
      vattr = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
               {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
               {2, 0, VK_FORMAT_R32G32_SFLOAT, 24}};
      break;
    case Program::Grid:
      vs = "fullscreen.vert";
      fs = "grid.frag";
      break;
    case Program::Line:
      vs = "line.vert";
      fs = "color.frag";
      vbind = {{0, sizeof(LineInstance), VK_VERTEX_INPUT_RATE_INSTANCE}};
      vattr = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
               {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
               {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 24},
               {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 40},
               {4, 0, VK_FORMAT_R32_SFLOAT, 56}};
      break;
    case Program::Ui:
      vs = "ui.vert";
      fs = "ui.frag";
      vbind = {{0, sizeof(UiVertex), VK_VERTEX_INPUT_RATE_VERTEX}};
      vattr = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
               {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
               {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}};
      break;
    case Program::Gui:
      vs = "gui.vert";
      fs = "ui.frag";
      vbind = {{0, sizeof(GuiVertex), VK_VERTEX_INPUT_RATE_VERTEX}};
      vattr = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
               {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
               {2, 0, VK_FORMAT_R8G8B8A8_UNORM, 16}};
      break;
    case Program::Resolve:
      vs = "fullscreen.vert";
      fs = "resolve.frag";
      blend = false;
      break;
  }
  VkPipelineShaderStageCreateInfo stages[2]{};
  for (int i = 0; i < 2; ++i) {
    stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[i].module = modules_.at(i == 0 ? vs : fs);
    stages[i].pName = "main";
  }
  VkPipelineVertexInputStateCreateInfo vertex{};
  vertex.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  vertex.vertexBindingDescriptionCount = static_cast<std::uint32_t>(vbind.size());
  vertex.pVertexBindingDescriptions = vbind.data();
  vertex.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(vattr.size());
  vertex.pVertexAttributeDescriptions = vattr.data();
  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineDepthStencilStateCreateInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  depth.depthCompareOp = VK_COMPARE_OP_LESS;
  VkPipelineColorBlendAttachmentState attachment{};
  attachment.blendEnable = blend ? VK_TRUE : VK_FALSE;
  attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
  attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  attachment.colorBlendOp = VK_BLEND_OP_ADD;
  attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  attachment.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo blend_state{};
  blend_state.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend_state.attachmentCount = 1;
  blend_state.pAttachments = &attachment;
  const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT,          VK_DYNAMIC_STATE_SCISSOR,
                                           VK_DYNAMIC_STATE_CULL_MODE,         VK_DYNAMIC_STATE_FRONT_FACE,
                                           VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE, VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = static_cast<std::uint32_t>(std::size(dynamic_states));
  dynamic.pDynamicStates = dynamic_states;
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachmentFormats = &color;
  rendering.depthAttachmentFormat = draws_scene(program) ? ctx_.depth_format : VK_FORMAT_UNDEFINED;

  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering;
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vertex;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = draws_scene(program) ? &depth : nullptr;
  info.pColorBlendState = &blend_state;
  info.pDynamicState = &dynamic;
  info.layout = layout_;
  check(vkCreateGraphicsPipelines(ctx_.device, cache_, 1, &info, nullptr, &slot_ref),
        "vkCreateGraphicsPipelines");
  return slot_ref;
}


}  // namespace kx::engine::vk
