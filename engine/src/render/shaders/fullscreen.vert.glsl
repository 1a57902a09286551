// One triangle covering the viewport; `ndc` is the position in -1..1.
layout(location = 0) out vec2 ndc;

void main() {
  vec2 p = vec2(float((VERTEX_INDEX << 1) & 2), float(VERTEX_INDEX & 2));
  ndc = p * 2.0 - 1.0;
  gl_Position = vec4(ndc, 0.0, 1.0);
}
