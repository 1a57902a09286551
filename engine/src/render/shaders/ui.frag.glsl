// Colour times texture (a white texel for untextured quads).
layout(binding = 2) uniform sampler2D ui_texture;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 out_color;

void main() { out_color = color * texture(ui_texture, uv); }
