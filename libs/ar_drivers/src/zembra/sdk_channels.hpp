#pragma once
// Where the glasses SDK library's callbacks put what they receive.
//
// The library calls plain C functions without a context pointer. Each
// provider therefore gets a callback slot of its own: a set of callback
// functions bound to that slot, and the slot's sink, the sending ends of the
// driver's own channels (128 events, 128 camera frames). A sample that finds
// no sink in its slot (before the channels exist, or after the driver
// retired them) is dropped, so nothing of one driver reaches the next and no
// library thread stays blocked on a channel that nobody reads any more. A
// slot is handed out again only after its provider has been torn down.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "ar_drivers/glasses_driver.hpp"
#include "base/channel.hpp"
#include "glasses/glasses.h"

namespace kx::ar_drivers::zembra {

inline constexpr std::size_t kZembraChannelCapacity = 128;
/// Providers that may exist at once (one runs; the others are ones whose
/// teardown still waits for their statistics report).
inline constexpr std::size_t kZembraCallbackSlots = 4;

/// The sending ends of one driver's channels.
struct ZembraSink {
  kx::Sender<GlassesEvent> events;
  kx::Sender<CameraFrame> camera;
  /// Set when the driver stopped reading; sends then end quietly.
  std::atomic<bool> retired{false};
};

/// The callbacks of one slot, as the library's registration functions take
/// them (the Vessa ones in the VIO library's signatures).
struct ZembraCallbacks {
  glasses_imu_raw_callback imu_raw;
  glasses_imu_raw_callback gen2_imu;
  glasses_imu_pose_callback imu_pose;
  void* vessa_imu;
  void* vessa_camera;
};

/// A free callback slot, marked busy; none when all are busy.
std::optional<std::size_t> acquire_callback_slot();
/// Frees a slot once its provider can no longer call back.
void release_callback_slot(std::size_t slot);
const ZembraCallbacks& callbacks_of(std::size_t slot);

/// The driver's ends of its channels.
struct ZembraChannels {
  std::size_t slot = 0;
  std::shared_ptr<ZembraSink> sink;
  kx::Receiver<GlassesEvent> events;
  kx::Receiver<CameraFrame> camera;
};

/// Creates a driver's channels and installs their sink in `slot`.
ZembraChannels open_zembra_channels(std::size_t slot);
/// Takes the sink out of its slot and closes both channels: senders blocked
/// on a full channel return, later sends are dropped.
void retire_zembra_channels(ZembraChannels& channels);

/// Sends an event, waiting while the channel is full; dropped once the sink
/// is retired.
void push_zembra_event(ZembraSink& sink, GlassesEvent event);

}  // namespace kx::ar_drivers::zembra
