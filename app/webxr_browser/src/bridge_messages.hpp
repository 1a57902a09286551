#pragma once
// The app-to-page messages' common shape.

#include "common_qor/json/json.hpp"

namespace kx::webxr {

/// An app-to-page message with its "type" member set.
inline json::Value typed(const char* type) {
  json::Value v = json::Value::object();
  v.set("type", type);
  return v;
}

}  // namespace kx::webxr
