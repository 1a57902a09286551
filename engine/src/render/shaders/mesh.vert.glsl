// Meshes with the standard material: world-space position, normal and
// texture coordinate for the fragment stage.
layout(std140, binding = 0) uniform ViewBlock {
  mat4 clip_from_world;
  vec4 camera_position;
  vec4 ambient;
  vec4 light_direction[4];
  vec4 light_color[4];
  ivec4 light_count;
  vec4 viewport;
} view;

layout(std140, binding = 1) uniform DrawBlock {
  mat4 world_from_local;
  mat4 normal_from_local;
  vec4 base_color;
  ivec4 flags;  // x: textured, y: unlit
  vec4 params;  // x: reflectance
} draw;

layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;

layout(location = 0) out vec3 world_position;
layout(location = 1) out vec3 world_normal;
layout(location = 2) out vec2 uv;

void main() {
  vec4 world = draw.world_from_local * vec4(in_position, 1.0);
  world_position = world.xyz;
  world_normal = mat3(draw.normal_from_local) * in_normal;
  uv = in_uv;
  gl_Position = view.clip_from_world * world;
}
