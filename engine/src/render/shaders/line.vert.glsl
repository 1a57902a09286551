// Gizmo lines: each instance is one segment, drawn as a screen-space quad
// of `width` pixels (six vertices).
layout(std140, binding = 0) uniform ViewBlock {
  mat4 clip_from_world;
  vec4 camera_position;
  vec4 ambient;
  vec4 light_direction[4];
  vec4 light_color[4];
  ivec4 light_count;
  vec4 viewport;
} view;

layout(location = 0) in vec3 in_a;
layout(location = 1) in vec3 in_b;
layout(location = 2) in vec4 in_color_a;
layout(location = 3) in vec4 in_color_b;
layout(location = 4) in float in_width;

layout(location = 0) out vec4 color;

void main() {
  const int ends[6] = int[6](0, 0, 1, 0, 1, 1);
  const float sides[6] = float[6](-1.0, 1.0, 1.0, -1.0, 1.0, -1.0);
  int end = ends[VERTEX_INDEX];
  vec4 a = view.clip_from_world * vec4(in_a, 1.0);
  vec4 b = view.clip_from_world * vec4(in_b, 1.0);
  // Cut the segment at the near plane so that both ends project.
  const float near_w = 1e-4;
  if (a.w < near_w && b.w < near_w) {
    gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
    color = vec4(0.0);
    return;
  }
  if (a.w < near_w) a = mix(a, b, (near_w - a.w) / (b.w - a.w));
  if (b.w < near_w) b = mix(b, a, (near_w - b.w) / (a.w - b.w));
  vec2 sa = a.xy / a.w * view.viewport.xy;
  vec2 sb = b.xy / b.w * view.viewport.xy;
  vec2 dir = sb - sa;
  float len = length(dir);
  dir = len > 1e-6 ? dir / len : vec2(1.0, 0.0);
  vec2 normal = vec2(-dir.y, dir.x);
  vec4 p = end == 0 ? a : b;
  vec2 offset = normal * in_width / view.viewport.xy * sides[VERTEX_INDEX];
  gl_Position = p + vec4(offset * p.w, 0.0, 0.0);
  color = end == 0 ? in_color_a : in_color_b;
}
