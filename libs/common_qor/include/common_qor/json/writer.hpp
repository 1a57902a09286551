#pragma once
// Appends JSON text to a caller's buffer, in the compact layout (no
// whitespace) or the pretty layout (two-space indentation, one member or
// element per line, "{}" and "[]" for empty groups, no final line break).
//
// Values separate themselves: inside an array each value starts a new
// element, inside an object `key` starts a member and the next value is its
// value. A hook writes a vector as
//   w.begin_array(); w.f32(v.x); w.f32(v.y); w.f32(v.z); w.end_array();
// Thread: a Writer is used by one thread; writing into memory cannot fail.

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::json {

enum class Layout { Compact, Pretty };

class Writer {
 public:
  Writer(std::string& out, Layout layout) : out_(out), pretty_(layout == Layout::Pretty) {}

  std::string& out() { return out_; }
  bool pretty() const { return pretty_; }

  void null() {
    separate();
    out_.append("null", 4);
  }
  void boolean(bool v) {
    separate();
    if (v)
      out_.append("true", 4);
    else
      out_.append("false", 5);
  }
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  /// Shortest digits; decimal notation for exponents -5..15, else "1e+16"
  /// style; NaN and infinities are written "null".
  void f64(double v);
  /// As f64 with the f32 digits and exponents -6..12.
  void f32(float v);
  void string(std::string_view s);
  /// Writes one complete, valid JSON value (no surrounding whitespace) as
  /// the next value, unchanged.
  void raw_value(std::string_view json) {
    separate();
    out_.append(json);
  }

  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  /// Starts a member of the current object; the next value written is its value.
  void key(std::string_view k);

 private:
  // Writes what goes before a value: nothing at the top level or after a
  // key, else "," (not for the first element) and the pretty line break.
  void separate() {
    if (depth_ == 0) return;
    char last = out_.back();
    if (last == ':' || last == ' ') return;
    if (last != '[') out_.push_back(',');
    if (pretty_) newline();
  }
  void open(char bracket) {
    separate();
    out_.push_back(bracket);
    ++depth_;
  }
  void close(char bracket) {
    --depth_;
    char last = out_.back();
    if (pretty_ && last != '[' && last != '{') newline();
    out_.push_back(bracket);
  }
  void newline() {
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
  }
  void append_escaped(std::string_view s);

  std::string& out_;
  bool pretty_;
  int depth_ = 0;
};

/// Appends the f32 / f64 number layout of a finite value (no "null" handling).
void append_f32(std::string& out, float v);
void append_f64(std::string& out, double v);

}  // namespace kx::json
