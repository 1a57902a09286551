// The infinite grid: the view ray of each pixel meets the grid's plane
// (local y = 0); lines are drawn with screen-space anti-aliasing and fade
// with distance.
layout(std140, binding = 0) uniform GridBlock {
  mat4 world_from_clip;
  mat4 clip_from_world;
  mat4 local_from_world;
  mat4 world_from_local;
  vec4 camera_position;
  vec4 params;  // x: spacing, y: major every, z: fade-out distance
  vec4 minor_color;
  vec4 major_color;
  vec4 x_axis_color;
  vec4 z_axis_color;
} grid;

layout(location = 0) in vec2 ndc;
layout(location = 0) out vec4 out_color;

float line_coverage(vec2 coord) {
  vec2 g = abs(fract(coord - 0.5) - 0.5) / max(fwidth(coord), vec2(1e-6));
  return 1.0 - min(min(g.x, g.y), 1.0);
}

void main() {
  vec4 near = grid.world_from_clip * vec4(ndc, CLIP_NEAR, 1.0);
  vec4 far = grid.world_from_clip * vec4(ndc, 1.0, 1.0);
  vec3 p0 = (grid.local_from_world * vec4(near.xyz / near.w, 1.0)).xyz;
  vec3 p1 = (grid.local_from_world * vec4(far.xyz / far.w, 1.0)).xyz;
  float denom = p1.y - p0.y;
  if (abs(denom) < 1e-9) discard;
  float t = -p0.y / denom;
  if (t <= 0.0) discard;
  vec3 local = p0 + (p1 - p0) * t;
  vec3 world = (grid.world_from_local * vec4(local, 1.0)).xyz;

  vec2 coord = local.xz / grid.params.x;
  float minor = line_coverage(coord);
  float major = line_coverage(coord / grid.params.y);
  vec4 color = grid.minor_color * minor;
  color = mix(color, grid.major_color, major * grid.major_color.a);
  vec2 axis_width = fwidth(coord);
  if (abs(coord.y) < axis_width.y) color = grid.x_axis_color;
  if (abs(coord.x) < axis_width.x) color = grid.z_axis_color;
  float fade = 1.0 - clamp(length(world - grid.camera_position.xyz) / grid.params.z, 0.0, 1.0);
  color.a *= fade;
  if (color.a <= 0.001) discard;
  out_color = color;

  vec4 clip = grid.clip_from_world * vec4(world, 1.0);
  float depth = clip.z / clip.w;
  gl_FragDepth = DEPTH_FROM_NDC(depth);
}
