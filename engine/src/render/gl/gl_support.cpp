#include "gl_support.hpp"

#include "base/log.hpp"

namespace kx::engine::gl {

namespace {

constexpr std::string_view kLog = "engine::render::gl";

void GLAPIENTRY on_gl_debug(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                            const void*) {
  if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) {
    KX_ERROR(kLog, "GL: {}", message);
  } else {
    KX_DEBUG(kLog, "GL: {}", message);
  }
}

}  // namespace

void enable_debug_output() {
  if (epoxy_has_gl_extension("GL_KHR_debug") || epoxy_gl_version() >= 43) {
    glEnable(GL_DEBUG_OUTPUT);
    glDebugMessageCallback(on_gl_debug, nullptr);
  }
}

namespace {

constexpr const char* kPrelude =
    "#version 450 core\n"
    "#define VERTEX_INDEX gl_VertexID\n"
    "#define INSTANCE_INDEX gl_InstanceID\n"
    "#define CLIP_NEAR -1.0\n"
    "#define DEPTH_FROM_NDC(d) ((d) * 0.5 + 0.5)\n";

tl::expected<GLuint, std::string> compile_stage(GLenum stage, const char* source) {
  const GLuint shader = glCreateShader(stage);
  const char* parts[] = {kPrelude, source};
  glShaderSource(shader, 2, parts, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    return tl::unexpected(std::string(log));
  }
  return shader;
}

}  // namespace

tl::expected<GLuint, std::string> link_program(const char* vertex, const char* fragment) {
  auto vs = compile_stage(GL_VERTEX_SHADER, vertex);
  if (!vs) return tl::unexpected("vertex shader: " + vs.error());
  auto fs = compile_stage(GL_FRAGMENT_SHADER, fragment);
  if (!fs) {
    glDeleteShader(*vs);
    return tl::unexpected("fragment shader: " + fs.error());
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, *vs);
  glAttachShader(program, *fs);
  glLinkProgram(program);
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    glDeleteProgram(program);
    return tl::unexpected("link: " + std::string(log));
  }
  return program;
}

}  // namespace kx::engine::gl
