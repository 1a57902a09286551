// Writes a view's linear colour buffer to its target, sRGB-encoded and
// clamped; `flags.x` flips rows so that an image target's row 0 is the top.
layout(std140, binding = 0) uniform ResolveBlock {
  ivec4 flags;
} resolve;

layout(binding = 2) uniform sampler2D source;

layout(location = 0) in vec2 ndc;
layout(location = 0) out vec4 out_color;

vec3 encode_srgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

void main() {
  vec2 uv = ndc * 0.5 + 0.5;
  if (resolve.flags.x != 0) uv.y = 1.0 - uv.y;
  vec4 c = texture(source, uv);
  out_color = vec4(encode_srgb(c.rgb), clamp(c.a, 0.0, 1.0));
}
