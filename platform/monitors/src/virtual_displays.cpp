#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform_monitors/monitors.hpp"

namespace kx::platform {

namespace {
constexpr std::string_view kPrefix = "KELMOXR-VIRTUAL-";

/// `text` cut to at most `bytes` without splitting a character.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string device_name(std::uint32_t number) { return fmt::format("{}{}", kPrefix, number); }
}  // namespace

std::string virtual_monitor_name(std::uint32_t number, float refresh_rate, std::string_view friendly_name) {
  std::string friendly = kx::utf8_lossy(friendly_name);
  int hz = std::isfinite(refresh_rate) ? static_cast<int>(std::clamp(std::lround(refresh_rate), 0L, 1000L)) : 0;
  return fmt::format("{}{}:{}:{}", kPrefix, number, hz, cut_utf8(friendly, kMaxVirtualNameBytes));
}

std::optional<MonitorInfo> parse_virtual_monitor_name(std::string_view atom_name) {
  if (!atom_name.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = atom_name.substr(kPrefix.size());
  std::uint32_t number = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (ec != std::errc() || end == rest.data() || number == 0 || number > kMaxVirtualNumber) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  MonitorInfo m;
  m.id = kVirtualIdBase + number;
  m.name = device_name(number);
  m.friendly_name = m.name;
  m.refresh_rate = 60;
  if (rest.empty()) return m;
  if (rest.front() != ':') return std::nullopt;
  rest.remove_prefix(1);
  auto colon = rest.find(':');
  std::string_view hz_text = rest.substr(0, colon);
  std::uint32_t hz = 0;
  auto [hz_end, hz_ec] = std::from_chars(hz_text.data(), hz_text.data() + hz_text.size(), hz);
  if (hz_ec == std::errc() && hz_end == hz_text.data() + hz_text.size() && hz > 0 && hz <= 1000)
    m.refresh_rate = static_cast<float>(hz);
  if (colon != std::string_view::npos) {
    // Anyone can name a monitor: what comes back is made valid UTF-8.
    std::string friendly = kx::utf8_lossy(cut_utf8(rest.substr(colon + 1), kMaxVirtualNameBytes));
    if (!friendly.empty()) m.friendly_name = std::move(friendly);
  }
  return m;
}

std::int64_t right_edge(const std::vector<MonitorInfo>& monitors) {
  std::int64_t right = 0;
  for (const auto& m : monitors) right = std::max<std::int64_t>(right, std::int64_t{m.x} + m.width);
  return right;
}

bool gap_can_close(const MonitorInfo& removed, const std::vector<MonitorInfo>& remaining) {
  const std::int64_t left = removed.x, right = std::int64_t{removed.x} + removed.width;
  for (const auto& m : remaining) {
    const std::int64_t m_left = m.x, m_right = std::int64_t{m.x} + m.width;
    if (m_left < right && m_right > left) return false;
    if (m_left >= right && (m.id <= kVirtualIdBase || m.id > kVirtualIdBase + kMaxVirtualNumber)) return false;
  }
  return true;
}

tl::expected<void, std::string> VirtualDisplayHost::remove_all() {
  tl::expected<void, std::string> result;
  for (auto id : ids()) {
    auto done = remove(id);
    if (!done && result) result = done;
  }
  return result;
}

// --- in memory ------------------------------------------------------------------------

std::vector<MonitorInfo> InMemoryVirtualDisplays::list() {
  auto out = physical_->list();
  std::lock_guard lock(mutex_);
  out.insert(out.end(), displays_.begin(), displays_.end());
  return out;
}

tl::expected<MonitorInfo, std::string> InMemoryVirtualDisplays::add(const VirtualDisplaySpec& spec) {
  auto physical = physical_->list();
  std::lock_guard lock(mutex_);
  if (next_number_ > kMaxVirtualNumber) return tl::unexpected(std::string("No virtual display number is left"));
  std::int64_t x = std::max(right_edge(physical), right_edge(displays_));
  if (x + spec.width > std::numeric_limits<std::int32_t>::max())
    return tl::unexpected(fmt::format("A virtual display at x = {} would leave the desktop's coordinates", x));
  auto m = parse_virtual_monitor_name(virtual_monitor_name(next_number_++, spec.refresh_rate, spec.name));
  m->x = static_cast<std::int32_t>(x);
  m->y = 0;
  m->width = spec.width;
  m->height = spec.height;
  displays_.push_back(*m);
  return *m;
}

tl::expected<void, std::string> InMemoryVirtualDisplays::remove(std::uint32_t id) {
  auto remaining = physical_->list();
  std::lock_guard lock(mutex_);
  auto it = std::find_if(displays_.begin(), displays_.end(), [&](const MonitorInfo& m) { return m.id == id; });
  if (it == displays_.end()) return {};
  const MonitorInfo removed = *it;
  displays_.erase(it);
  remaining.insert(remaining.end(), displays_.begin(), displays_.end());
  if (!gap_can_close(removed, remaining)) return {};
  for (auto& m : displays_)
    if (m.x >= std::int64_t{removed.x} + removed.width) m.x -= static_cast<std::int32_t>(removed.width);
  return {};
}

std::vector<std::uint32_t> InMemoryVirtualDisplays::ids() {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> out;
  for (const auto& m : displays_) out.push_back(m.id);
  return out;
}

}  // namespace kx::platform
