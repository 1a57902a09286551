// A simulated hidapi: the hid_* functions of the real library, serving
// scripted Zembra glasses instead of /dev/hidraw.
#include <hidapi/hidapi.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim_hidapi_control.h"

#define HID_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kVendor = 0x35CA;
constexpr std::size_t kPacket = 64;

std::uint16_t crc16(const std::uint8_t* p, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (p[i] << 8));
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

Bytes frame(int protocol, std::uint16_t id, const std::uint8_t* payload, std::size_t n, std::uint32_t fine,
            std::uint32_t coarse) {
  if (protocol == SIM_PROTOCOL_V1) {
    Bytes packet(kPacket, 0);
    packet[0] = 0xFF;
    packet[1] = 0xFD;
    n = std::min(n, kPacket - 18);
    put16(&packet[4], static_cast<std::uint16_t>(12 + n));
    put32(&packet[6], fine);
    put32(&packet[10], coarse);
    put16(&packet[14], id);
    if (n) std::memcpy(&packet[18], payload, n);
    put16(&packet[2], crc16(&packet[4], 12 + n + 2));
    return packet;
  }
  n = std::min(n, kPacket - 8);
  Bytes packet(8 + n, 0);
  packet[0] = 0x10;
  put16(&packet[2], id);
  put16(&packet[4], static_cast<std::uint16_t>(n));
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += payload[i];
  put16(&packet[6], static_cast<std::uint16_t>(sum));
  if (n) std::memcpy(&packet[8], payload, n);
  return packet;
}

struct Command {
  std::uint16_t id = 0;
  Bytes payload;
  Bytes packet;
};

struct Device {
  std::uint16_t product_id = 0;
  int protocol = SIM_PROTOCOL_V1;
  bool plugged = true;
  bool answering = true;
  std::map<std::uint16_t, Bytes> answers;
  std::vector<Command> commands;
  std::deque<Bytes> input[2];  // by interface
  bool imu_on = false;
  Bytes imu_report;             // framed
  Clock::time_point next_imu{};
  int imu_sent = 0;
  Bytes calibration;
  std::uint16_t calibration_version = 0;
  bool calibration_bad_crc = false;
  std::map<std::uint16_t, Bytes> long_packets;
  std::map<std::uint16_t, int> long_packet_faults;
  int drop_skip = 0;
  int drop_answers = 0;
  int damaged_checksums = 0;
};

constexpr std::size_t kSegmentData = 50;

std::uint32_t crc32_of(const Bytes& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : data) {
    crc ^= byte;
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

void put_be32(Bytes& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Calibration exchanges; true when `answer` was filled.
bool calibration_answer(Device& d, const Command& c, Bytes& answer, std::uint16_t& answer_id) {
  const Bytes& p = c.payload;
  if (d.protocol == SIM_PROTOCOL_V1 && c.id == 0x006B && !d.calibration.empty()) {
    answer = {0, static_cast<std::uint8_t>(d.calibration_version), static_cast<std::uint8_t>(d.calibration_version >> 8)};
    put_be32(answer, static_cast<std::uint32_t>(d.calibration.size()));
    put_be32(answer, crc32_of(d.calibration) ^ (d.calibration_bad_crc ? 1u : 0u));
    return true;
  }
  if (d.protocol == SIM_PROTOCOL_V1 && c.id == 0x006C && p.size() >= 12) {
    const std::uint32_t offset = (std::uint32_t{p[2]} << 24) | (std::uint32_t{p[3]} << 16) | (std::uint32_t{p[4]} << 8) | p[5];
    const std::uint32_t size = (std::uint32_t{p[6]} << 8) | p[7];
    answer = {0};
    for (std::uint32_t i = offset; i < offset + size && i < d.calibration.size(); ++i) answer.push_back(d.calibration[i]);
    return true;
  }
  auto blob = d.long_packets.find(c.id);
  if (d.protocol == SIM_PROTOCOL_V2 && blob != d.long_packets.end() && p.size() >= 2) {
    const std::uint16_t segment = get16(p.data());
    const std::size_t total = (blob->second.size() + kSegmentData - 1) / kSegmentData;
    const int fault = d.long_packet_faults[c.id];
    std::uint16_t total_field = static_cast<std::uint16_t>(total);
    std::uint16_t segment_field = segment;
    if (fault == SIM_LP_TOTAL_ZERO) total_field = 0;
    if (fault == SIM_LP_REFUSE) total_field = 0xFFFF;
    if (fault == SIM_LP_WRONG_SEGMENT && segment > 0) segment_field = static_cast<std::uint16_t>(segment + 1);
    answer = {0x42, static_cast<std::uint8_t>(total_field), static_cast<std::uint8_t>(total_field >> 8),
              static_cast<std::uint8_t>(segment_field), static_cast<std::uint8_t>(segment_field >> 8)};
    const std::size_t start = static_cast<std::size_t>(segment) * kSegmentData;
    for (std::size_t i = start; i < start + kSegmentData && i < blob->second.size(); ++i) answer.push_back(blob->second[i]);
    answer_id = static_cast<std::uint16_t>(0xA000 | (c.id & 0x0FFF));
    return true;
  }
  return false;
}

struct Sim {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::unique_ptr<Device>> devices;  // guarded by mutex
  int init_calls = 0;
  int exit_calls = 0;
  int open_handles = 0;
};

Sim& sim() {
  static Sim s;
  return s;
}

Device* device_at(int index) {
  Sim& s = sim();
  if (index < 0 || static_cast<std::size_t>(index) >= s.devices.size()) return nullptr;
  return s.devices[static_cast<std::size_t>(index)].get();
}

// The query whose answer a V1 setting command changes.
int v1_query_for(std::uint16_t set_id) {
  switch (set_id) {
    case 0x06: return 0x05;
    case 0x33: return 0x32;
    case 0x0E: return 0x2F;
    case 0x0A: return 0x09;
    case 0x08: return 0x07;
    default: return -1;
  }
}

void default_answers(Device& d) {
  auto set = [&](std::uint16_t id, Bytes b) { d.answers[id] = std::move(b); };
  if (d.protocol == SIM_PROTOCOL_V1) {
    set(0x05, {0, 3});
    set(0x32, {0, 4});
    set(0x2F, {0, 0});
    set(0x09, {0, 50});
    set(0x07, {0, 0x31});
    set(0x01, {0, 'A', 'R', '1', '.', '0'});
    set(0x10, {0, 'S', 'N', '0', '0', '1'});
  } else {
    set(0x3122, {0, 3});
    set(0x3201, {0, 4});
    set(0x3330, {0, 0});
    set(0x3125, {0, 50});
    set(0x3141, {0, 0x31});
    set(0x3003, {0, 'K', 'R', '2', '.', '0'});
    set(0x3002, {0, 'S', 'N', '0', '0', '2'});
    set(0x3140, {0, 0});
    set(0x3143, {0, 0});
    set(0x3142, {0, 0x31});
    set(0x3144, {0, 0});
    set(0x3127, {0, 5});
    set(0x3128, {0, 2});
  }
}

// Called with the mutex held: records one command and queues its answer.
void handle_command(Device& d, const std::uint8_t* packet, std::size_t n) {
  Command command;
  command.packet.assign(packet, packet + n);
  std::uint16_t answer_id = 0;
  if (d.protocol == SIM_PROTOCOL_V1) {
    if (n < 18 || packet[0] != 0xFF || packet[1] != 0xFE) return;
    const std::uint16_t length = get16(packet + 4);
    if (length < 12 || 6u + length > n || crc16(packet + 4, length + 2u) != get16(packet + 2)) return;
    command.id = get16(packet + 14);
    command.payload.assign(packet + 18, packet + 18 + (length - 12));
    answer_id = command.id;
  } else {
    if (n < 8 || packet[0] != 0x10) return;
    const std::uint16_t length = get16(packet + 4);
    if (8u + length > n) return;
    command.id = get16(packet + 2);
    command.payload.assign(packet + 8, packet + 8 + length);
    const unsigned cls = command.id >> 12;
    answer_id = static_cast<std::uint16_t>(((cls == 3) ? 0x5000 : 0x2000) | (command.id & 0x0FFF));
  }
  const Bytes& p = command.payload;
  // IMU switches.
  if (d.protocol == SIM_PROTOCOL_V1 && (command.id == 0x15 || command.id == 0x53) && !p.empty()) {
    d.imu_on = p[0] != 0;
  } else if (d.protocol == SIM_PROTOCOL_V2 && command.id == 0x301 && !p.empty()) {
    d.imu_on = p[0] != 0;
  }
  if (d.imu_on) d.next_imu = Clock::now();
  Bytes answer{0};
  if (auto it = d.answers.find(command.id); it != d.answers.end()) answer = it->second;
  const bool calibration = calibration_answer(d, command, answer, answer_id);
  if (!calibration && !answer.empty() && answer[0] == 0 && !p.empty()) {
    int query = -1;
    if (d.protocol == SIM_PROTOCOL_V1) {
      query = v1_query_for(command.id);
    } else if ((command.id >> 12) == 0) {
      query = 0x3000 | (command.id & 0x0FFF);
    }
    if (query >= 0) {
      Bytes value{0};
      // Two-byte settings carry [value, 0]: the value is the first byte.
      value.push_back(p[0]);
      d.answers[static_cast<std::uint16_t>(query)] = value;
    }
  }
  d.commands.push_back(std::move(command));
  if (!d.answering) return;
  if (d.drop_answers > 0) {
    if (d.drop_skip > 0) {
      --d.drop_skip;
    } else {
      --d.drop_answers;
      return;
    }
  }
  const int mcu = d.protocol == SIM_PROTOCOL_V1 ? SIM_IF_MCU : 0;
  Bytes reply = frame(d.protocol, answer_id, answer.data(), answer.size(), 0, 0);
  if (d.damaged_checksums > 0) {
    --d.damaged_checksums;
    const std::size_t field = d.protocol == SIM_PROTOCOL_V1 ? 2 : 6;
    reply[field] = static_cast<std::uint8_t>(~reply[field]);
    reply[field + 1] = static_cast<std::uint8_t>(~reply[field + 1]);
  }
  d.input[mcu].push_back(std::move(reply));
}

}  // namespace

struct hid_device_ {
  int device;
  int interface_number;
};

HID_EXPORT int hid_init(void) {
  std::lock_guard lock(sim().mutex);
  ++sim().init_calls;
  return 0;
}

HID_EXPORT int hid_exit(void) {
  std::lock_guard lock(sim().mutex);
  ++sim().exit_calls;
  return 0;
}

HID_EXPORT struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  Sim& s = sim();
  std::lock_guard lock(s.mutex);
  hid_device_info* head = nullptr;
  hid_device_info** tail = &head;
  for (std::size_t i = 0; i < s.devices.size(); ++i) {
    const Device& d = *s.devices[i];
    if (!d.plugged || (vendor_id && vendor_id != kVendor) || (product_id && product_id != d.product_id)) continue;
    const int interfaces = d.protocol == SIM_PROTOCOL_V1 ? 2 : 1;
    for (int itf = 0; itf < interfaces; ++itf) {
      auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
      const std::string path = "sim:" + std::to_string(i) + ":" + std::to_string(itf);
      info->path = strdup(path.c_str());
      info->vendor_id = kVendor;
      info->product_id = d.product_id;
      info->interface_number = itf;
      *tail = info;
      tail = &info->next;
    }
  }
  return head;
}

HID_EXPORT void hid_free_enumeration(struct hid_device_info* devs) {
  while (devs) {
    hid_device_info* next = devs->next;
    std::free(devs->path);
    std::free(devs);
    devs = next;
  }
}

static hid_device* open_device(int index, int itf) {
  Sim& s = sim();
  Device* d = device_at(index);
  if (!d || !d->plugged) return nullptr;
  ++s.open_handles;
  return new hid_device_{index, itf};
}

HID_EXPORT hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t*) {
  Sim& s = sim();
  std::lock_guard lock(s.mutex);
  if (vendor_id != kVendor) return nullptr;
  for (std::size_t i = 0; i < s.devices.size(); ++i) {
    const Device& d = *s.devices[i];
    if (d.plugged && d.product_id == product_id) {
      return open_device(static_cast<int>(i), d.protocol == SIM_PROTOCOL_V1 ? SIM_IF_MCU : 0);
    }
  }
  return nullptr;
}

HID_EXPORT hid_device* hid_open_path(const char* path) {
  Sim& s = sim();
  std::lock_guard lock(s.mutex);
  int index = -1;
  int itf = -1;
  if (!path || std::sscanf(path, "sim:%d:%d", &index, &itf) != 2) return nullptr;
  return open_device(index, itf);
}

HID_EXPORT void hid_close(hid_device* dev) {
  if (!dev) return;
  {
    std::lock_guard lock(sim().mutex);
    --sim().open_handles;
  }
  delete dev;
}

HID_EXPORT int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  Sim& s = sim();
  std::lock_guard lock(s.mutex);
  Device* d = dev ? device_at(dev->device) : nullptr;
  if (!d || !d->plugged || !data || length < 2 || data[0] != 0) return -1;
  handle_command(*d, data + 1, length - 1);
  s.cv.notify_all();
  return static_cast<int>(length);
}

HID_EXPORT int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  Sim& s = sim();
  std::unique_lock lock(s.mutex);
  const auto deadline = milliseconds < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    Device* d = device_at(dev ? dev->device : -1);
    if (!d || !d->plugged) return -1;
    auto& queue = d->input[dev->interface_number == SIM_IF_MCU ? 1 : 0];
    if (!queue.empty()) {
      Bytes packet = std::move(queue.front());
      queue.pop_front();
      const std::size_t n = std::min(length, packet.size());
      if (n) std::memcpy(data, packet.data(), n);
      return static_cast<int>(n);
    }
    const bool imu_interface = d->protocol == SIM_PROTOCOL_V2 || dev->interface_number == SIM_IF_IMU;
    const bool streaming = imu_interface && d->imu_on && !d->imu_report.empty();
    const auto now = Clock::now();
    if (streaming && now >= d->next_imu) {
      d->next_imu = now + std::chrono::milliseconds(1);
      ++d->imu_sent;
      const std::size_t n = std::min(length, d->imu_report.size());
      std::memcpy(data, d->imu_report.data(), n);
      return static_cast<int>(n);
    }
    if (now >= deadline) return 0;
    auto wake = deadline;
    if (streaming && d->next_imu < wake) wake = d->next_imu;
    s.cv.wait_until(lock, wake);
  }
}

HID_EXPORT int hid_read(hid_device* dev, unsigned char* data, size_t length) {
  return hid_read_timeout(dev, data, length, -1);
}

HID_EXPORT int hid_set_nonblocking(hid_device*, int) { return 0; }

HID_EXPORT const wchar_t* hid_error(hid_device*) { return L"simulated device error"; }

extern "C" {

void sim_hid_reset(void) {
  Sim& s = sim();
  std::lock_guard lock(s.mutex);
  for (auto& d : s.devices) d->plugged = false;
  s.devices.clear();
  s.init_calls = 0;
  s.exit_calls = 0;
  s.cv.notify_all();
}

int sim_hid_plug(uint16_t product_id, int protocol) {
  Sim& s = sim();
  std::lock_guard lock(s.mutex);
  auto d = std::make_unique<Device>();
  d->product_id = product_id;
  d->protocol = protocol;
  default_answers(*d);
  s.devices.push_back(std::move(d));
  return static_cast<int>(s.devices.size() - 1);
}

void sim_hid_unplug(int device) {
  Sim& s = sim();
  std::lock_guard lock(s.mutex);
  if (Device* d = device_at(device)) d->plugged = false;
  s.cv.notify_all();
}

void sim_hid_set_answering(int device, int answering) {
  std::lock_guard lock(sim().mutex);
  if (Device* d = device_at(device)) d->answering = answering != 0;
}

void sim_hid_set_answer(int device, uint16_t request_id, const uint8_t* payload, int length) {
  std::lock_guard lock(sim().mutex);
  if (Device* d = device_at(device)) d->answers[request_id] = Bytes(payload, payload + std::max(length, 0));
}

int sim_hid_command_count(int device) {
  std::lock_guard lock(sim().mutex);
  Device* d = device_at(device);
  return d ? static_cast<int>(d->commands.size()) : -1;
}

int sim_hid_command(int device, int index, uint16_t* msg_id, uint8_t* payload, int* payload_length) {
  std::lock_guard lock(sim().mutex);
  Device* d = device_at(device);
  if (!d || index < 0 || static_cast<std::size_t>(index) >= d->commands.size()) return -1;
  const Command& c = d->commands[static_cast<std::size_t>(index)];
  if (msg_id) *msg_id = c.id;
  if (payload && payload_length) {
    const int n = std::min<int>(*payload_length, static_cast<int>(c.payload.size()));
    if (n > 0) std::memcpy(payload, c.payload.data(), static_cast<std::size_t>(n));
    *payload_length = static_cast<int>(c.payload.size());
  }
  return 0;
}

int sim_hid_command_packet(int device, int index, uint8_t* packet, int capacity) {
  std::lock_guard lock(sim().mutex);
  Device* d = device_at(device);
  if (!d || index < 0 || static_cast<std::size_t>(index) >= d->commands.size()) return -1;
  const Bytes& p = d->commands[static_cast<std::size_t>(index)].packet;
  const int n = std::min<int>(capacity, static_cast<int>(p.size()));
  if (n > 0) std::memcpy(packet, p.data(), static_cast<std::size_t>(n));
  return static_cast<int>(p.size());
}

void sim_hid_damage_checksums(int device, int count) {
  std::lock_guard lock(sim().mutex);
  if (Device* d = device_at(device)) d->damaged_checksums = std::max(count, 0);
}

void sim_hid_queue_raw(int device, int interface_number, const uint8_t* bytes, int length) {
  Sim& s = sim();
  std::lock_guard lock(s.mutex);
  Device* d = device_at(device);
  if (!d) return;
  d->input[interface_number == SIM_IF_MCU && d->protocol == SIM_PROTOCOL_V1 ? 1 : 0].emplace_back(
      bytes, bytes + std::max(length, 0));
  s.cv.notify_all();
}

void sim_hid_queue_packet(int device, int interface_number, uint16_t msg_id, const uint8_t* payload, int length,
                          uint32_t stamp_fine, uint32_t stamp_coarse) {
  Sim& s = sim();
  std::lock_guard lock(s.mutex);
  Device* d = device_at(device);
  if (!d) return;
  d->input[interface_number == SIM_IF_MCU && d->protocol == SIM_PROTOCOL_V1 ? 1 : 0].push_back(
      frame(d->protocol, msg_id, payload, static_cast<std::size_t>(std::max(length, 0)), stamp_fine, stamp_coarse));
  s.cv.notify_all();
}

void sim_hid_set_imu_report(int device, uint16_t msg_id, const uint8_t* payload, int length, uint32_t stamp_fine,
                            uint32_t stamp_coarse) {
  std::lock_guard lock(sim().mutex);
  if (Device* d = device_at(device)) {
    d->imu_report = frame(d->protocol, msg_id, payload, static_cast<std::size_t>(std::max(length, 0)), stamp_fine,
                          stamp_coarse);
  }
}

int sim_hid_imu_streaming(int device) {
  std::lock_guard lock(sim().mutex);
  Device* d = device_at(device);
  return d && d->imu_on ? 1 : 0;
}

int sim_hid_imu_reports_sent(int device) {
  std::lock_guard lock(sim().mutex);
  Device* d = device_at(device);
  return d ? d->imu_sent : -1;
}

void sim_hid_set_calibration_v1(int device, const uint8_t* data, int length, uint16_t version, int bad_crc) {
  std::lock_guard lock(sim().mutex);
  if (Device* d = device_at(device)) {
    d->calibration.assign(data, data + std::max(length, 0));
    d->calibration_version = version;
    d->calibration_bad_crc = bad_crc != 0;
  }
}

void sim_hid_set_long_packet(int device, uint16_t msg_id, const uint8_t* blob, int length) {
  std::lock_guard lock(sim().mutex);
  if (Device* d = device_at(device)) d->long_packets[msg_id] = Bytes(blob, blob + std::max(length, 0));
}

void sim_hid_set_long_packet_fault(int device, uint16_t msg_id, int fault) {
  std::lock_guard lock(sim().mutex);
  if (Device* d = device_at(device)) d->long_packet_faults[msg_id] = fault;
}

void sim_hid_drop_answers(int device, int skip, int count) {
  std::lock_guard lock(sim().mutex);
  if (Device* d = device_at(device)) {
    d->drop_skip = skip;
    d->drop_answers = count;
  }
}

int sim_hid_init_calls(void) {
  std::lock_guard lock(sim().mutex);
  return sim().init_calls;
}

int sim_hid_exit_calls(void) {
  std::lock_guard lock(sim().mutex);
  return sim().exit_calls;
}

int sim_hid_open_handles(void) {
  std::lock_guard lock(sim().mutex);
  return sim().open_handles;
}

}  // extern "C"
