// CPU use of an idle app on the minimal runner with the default 64 Hz fixed
// step, over 5 s of wall time (target: under 1 % of one core).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "engine/app.hpp"

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  using namespace kx::engine;
  using std::chrono::seconds;
  App app;
  app.add_plugins(MinimalPlugins{});
  struct Pose {
    float yaw = 0;
  };
  app.add_message<Pose>();
  app.add_systems(Schedule::FixedUpdate, [](MessageWriter<Pose> w) { w.write(Pose{1.0f}); });
  app.add_systems(Schedule::FixedUpdate, [](MessageReader<Pose> r) { (void)r.read(); });
  int fixed_steps = 0;
  app.add_systems(Schedule::FixedPostUpdate, [&fixed_steps] { ++fixed_steps; });
  const auto wall_start = std::chrono::steady_clock::now();
  app.add_systems(Schedule::Update, [wall_start](MessageWriter<AppExit> exit) {
    if (std::chrono::steady_clock::now() - wall_start >= seconds(5)) exit.write(AppExit::success());
  });
  const double cpu_start = cpu_seconds();
  app.run();
  const double cpu = cpu_seconds() - cpu_start;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const auto frames = app.world().resource<FrameCount>().value;
  std::printf("idle minimal runner: wall %.3f s, cpu %.4f s, %.3f %% of one core, %u frames, %d fixed steps\n", wall,
              cpu, 100.0 * cpu / wall, frames, fixed_steps);
  return 0;
}
