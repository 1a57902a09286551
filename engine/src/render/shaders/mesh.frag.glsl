// The standard material: base colour times texture; unlit, or ambient plus
// Lambert diffuse and a faint specular term per directional light.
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
  ivec4 flags;
  vec4 params;
} draw;

layout(binding = 2) uniform sampler2D base_color_texture;

layout(location = 0) in vec3 world_position;
layout(location = 1) in vec3 world_normal;
layout(location = 2) in vec2 uv;

layout(location = 0) out vec4 out_color;

void main() {
  vec4 color = draw.base_color;
  if (draw.flags.x != 0) color *= texture(base_color_texture, uv);
  if (draw.flags.y != 0) {
    out_color = color;
    return;
  }
  vec3 n = normalize(world_normal);
  if (!gl_FrontFacing) n = -n;
  vec3 v = normalize(view.camera_position.xyz - world_position);
  vec3 light = view.ambient.rgb;
  for (int i = 0; i < view.light_count.x; ++i) {
    vec3 l = -view.light_direction[i].xyz;
    float diffuse = max(dot(n, l), 0.0);
    float specular = pow(max(dot(reflect(-l, n), v), 0.0), 32.0) * draw.params.x * 0.5;
    light += view.light_color[i].rgb * (diffuse + specular);
  }
  out_color = vec4(color.rgb * light, color.a);
}
