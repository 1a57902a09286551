// GUI draw lists: pixel positions, sRGB-space colours passed through.
layout(std140, binding = 0) uniform ScreenBlock {
  vec4 target_size;
} screen;

layout(location = 0) in vec2 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;

layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 color;

void main() {
  uv = in_uv;
  color = in_color;
  vec2 p = in_position / screen.target_size.xy;
  gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
}
