#pragma once
// The running passthrough camera (engine resource): the camera uid its
// workers were started for, the running worker set, and the sets a camera
// switch replaced that may still be finishing their last pass.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "passthrough/passthrough_workers.hpp"

namespace tarvel::plugins {

struct PassthroughCameraState {
  /// The stored `passthrough_camera_uid` the running workers were started
  /// for.
  std::optional<std::string> camera_uid;
  std::unique_ptr<kx::passthrough::PassthroughWorkers> workers;
  /// Stopped sets whose threads have not ended yet; dropped as they end.
  kx::passthrough::RetiredWorkers retired;

  /// Raises the running set's stop flag; the threads end by themselves.
  /// Never waits; calling it again does nothing more.
  void stop_workers() {
    if (workers) workers->stop_workers();
  }
  /// Puts `fresh` in place of the running set, which is stopped and kept
  /// until its threads have ended.
  void replace_workers(std::unique_ptr<kx::passthrough::PassthroughWorkers> fresh) {
    retired.retire(std::move(workers));
    workers = std::move(fresh);
  }
  /// Stops every set and waits for their threads (at exit: the threads must
  /// be gone before the render device and the process go).
  void release_workers() {
    retired.retire(std::move(workers));
    retired = kx::passthrough::RetiredWorkers{};
  }
};

}  // namespace tarvel::plugins
