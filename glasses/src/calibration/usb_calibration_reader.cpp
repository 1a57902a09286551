#include "usb_calibration_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "calibration_message_builder.hpp"
#include "log.hpp"
#include "usb_protocol.hpp"
#include "usb_protocol_controller.hpp"

namespace zembra::xr {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

const ReceivePayload* received(const std::shared_ptr<Message>& message) {
  return message ? dynamic_cast<const ReceivePayload*>(message->payload.get()) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// First generation

UsbCalibrationReaderV1::UsbCalibrationReaderV1(UsbProtocolController* controller) : controller_(controller) {
  if (!controller_) GLOG_E("UsbCalibrationReaderV1: USB protocol instance is null");
}

bool UsbCalibrationReaderV1::read_info(CalibrationData& data) {
  const auto response = controller_->ExecuteCalibrationCommandWithResponse(0x006B, nullptr, 0);
  const ReceivePayload* payload = received(response);
  if (!response) {
    GLOG_E("UsbCalibrationReaderV1: Failed to read calibration info");
  } else if (!payload || !payload->success) {
    GLOG_E("UsbCalibrationReaderV1: Unexpected payload type or failed response for calibration info");
  } else if (!payload->data || payload->length < 11) {
    GLOG_E("UsbCalibrationReaderV1: Invalid payload for calibration info - len=%u",
           static_cast<unsigned>(payload->length));
  } else {
    const std::uint8_t* p = payload->data.get();
    data.version = read_le16(p + 1);
    data.length = be32(p + 3);
    data.crc32 = be32(p + 7);
    GLOG_I("UsbCalibrationReaderV1: Parsed calibration info - version=%u, length=%u, crc32=0x%08X",
           static_cast<unsigned>(data.version), data.length, data.crc32);
  }
  if (data.length < 1 || data.length > kMaxLength || data.version > kMaxVersion) {
    GLOG_E("UsbCalibrationReaderV1: Invalid calibration info - version=%u, length=%u",
           static_cast<unsigned>(data.version), data.length);
    return false;
  }
  GLOG_I("UsbCalibrationReaderV1: Calibration info - version=%u, length=%u, crc32=0x%08X",
         static_cast<unsigned>(data.version), data.length, data.crc32);
  data.data.assign(data.length, 0);
  return true;
}

bool UsbCalibrationReaderV1::read_chunks(CalibrationData& data) {
  std::uint32_t offset = 0;
  bool retried = false;
  while (offset < data.length) {
    const auto chunk = static_cast<std::uint16_t>(std::min<std::uint32_t>(data.length - offset, kChunkSize));
    std::uint8_t request[12];
    write_le16(request, data.version);
    put_be32(request + 2, offset);
    request[6] = static_cast<std::uint8_t>(chunk >> 8);
    request[7] = static_cast<std::uint8_t>(chunk);
    put_be32(request + 8, data.length);
    const auto response = controller_->ExecuteCalibrationCommandWithResponse(0x006C, request, sizeof request);
    const ReceivePayload* payload = received(response);
    if (payload && payload->success && payload->data && payload->length >= 1 && payload->data[0] == 0 &&
        payload->length > 1) {
      // Never more than the block still needs, whatever the glasses sent.
      const std::uint32_t count = std::min<std::uint32_t>(payload->length - 1u, data.length - offset);
      std::memcpy(data.data.data() + offset, payload->data.get() + 1, count);
      GLOG_D("UsbCalibrationReaderV1: Read chunk - offset=%u, size=%u, total=%u", offset, count, offset + count);
      offset += count;
      retried = false;
      continue;
    }
    if (payload && payload->success && (!payload->data || payload->length == 0 || payload->data[0] != 0)) {
      const unsigned status = (payload->data && payload->length) ? payload->data[0] : 4294967295u;
      GLOG_E("UsbCalibrationReaderV1: Invalid response payload at offset %u - len=%u, status=%u", offset,
             static_cast<unsigned>(payload->length), status);
      return false;
    }
    // No answer, a failed one, or a status-only answer that carries no bytes:
    // one retry at the same offset.
    if (!retried) {
      GLOG_I("UsbCalibrationReaderV1: Read failed at offset %u, retrying", offset);
      retried = true;
      continue;
    }
    GLOG_E("UsbCalibrationReaderV1: Read failed at offset %u after %d retries", offset, 1);
    return false;
  }
  return true;
}

const std::uint8_t* UsbCalibrationReaderV1::Read() {
  data_ = std::make_shared<CalibrationData>();
  if (!controller_) return nullptr;
  GLOG_I("UsbCalibrationReaderV1: Reading calibration data");
  CalibrationData& data = *data_;
  if (!read_info(data)) {
    data.data.clear();
    return nullptr;
  }
  if (!read_chunks(data)) {
    data.data.clear();
    return nullptr;
  }
  const auto calculated = static_cast<std::uint32_t>(::crc32(0L, data.data.data(), data.length));
  if (calculated != data.crc32) {
    GLOG_E("UsbCalibrationReaderV1: CRC32 verification failed - calculated=0x%08X, expected=0x%08X", calculated,
           data.crc32);
    data.data.clear();
    return nullptr;
  }
  GLOG_I("UsbCalibrationReaderV1: CRC32 verification successful");
  data.valid = true;
  return data.data.empty() ? nullptr : data.data.data();
}

std::uint32_t UsbCalibrationReaderV1::GetSize() const {
  return data_ ? static_cast<std::uint32_t>(data_->data.size()) : 0;
}

// ---------------------------------------------------------------------------
// Long packets

UsbLongPacketTransfer::UsbLongPacketTransfer(UsbProtocolController* controller) : controller_(controller) {
  if (!controller_) GLOG_E("UsbLongPacketTransfer: USB protocol controller is null");
}

void UsbLongPacketTransfer::Reset() {
  active_ = false;
  appSeq_ = 0;
  totalSegments_ = 0;
  receivedCount_ = 0;
  received_.clear();
  buffer_.clear();
}

bool UsbLongPacketTransfer::RequestSegment(std::uint16_t msg_id, std::uint16_t segment, Segment& out) {
  if (!controller_) {
    GLOG_E("UsbLongPacketTransfer: USB protocol is null");
    return false;
  }
  std::uint8_t request[2];
  write_le16(request, segment);
  const auto response = controller_->ExecuteCalibrationCommandWithResponse(msg_id, request, 2);
  if (!response) {
    GLOG_E("UsbLongPacketTransfer: Failed to execute calibration command for segment %u", segment);
    return false;
  }
  if (!response->payload) {
    GLOG_E("UsbLongPacketTransfer: Null payload for segment %u", segment);
    return false;
  }
  const ReceivePayload* payload = received(response);
  if (!payload || !payload->success || !payload->data || payload->length == 0) {
    GLOG_E("UsbLongPacketTransfer: Invalid or empty response for segment %u", segment);
    return false;
  }
  if (payload->length < 5) {
    GLOG_E("UsbLongPacketTransfer: Invalid response size: %u (min: %u)", static_cast<unsigned>(payload->length), 5u);
    GLOG_E("UsbLongPacketTransfer: Failed to parse response for segment %u", segment);
    return false;
  }
  const std::uint8_t* p = payload->data.get();
  out.app_seq = p[0];
  out.total = read_le16(p + 1);
  const std::uint16_t current = read_le16(p + 3);
  out.data.assign(p + 5, p + payload->length);
  GLOG_D("UsbLongPacketTransfer: Parsed response - appSeq=%u, totalSeg=%u, curSeg=%u, segSize=%u", out.app_seq,
         out.total, current, static_cast<unsigned>(out.data.size()));
  if (out.total == 0xFFFF) {
    GLOG_E("UsbLongPacketTransfer: Device returned error (TOTAL_SEG_NUM=0xFFFF) for segment %u", current);
    GLOG_E("UsbLongPacketTransfer: Failed to parse response for segment %u", segment);
    return false;
  }
  if (current != segment) {
    GLOG_E("UsbLongPacketTransfer: Segment number mismatch - requested=%u, received=%u", segment, current);
    return false;
  }
  return true;
}

void UsbLongPacketTransfer::BeginReceive(std::uint16_t total, std::uint8_t app_seq) {
  Reset();
  active_ = true;
  totalSegments_ = total;
  appSeq_ = app_seq;
  received_.assign(total, false);
  buffer_.reserve(static_cast<std::size_t>(total) * (controller_ ? controller_->GetPacketSize() : 64));
  GLOG_I("UsbLongPacketTransfer: Started receive - totalSeg=%u, appSeq=%u", total, app_seq);
}

bool UsbLongPacketTransfer::AddSegment(std::uint8_t app_seq, std::uint16_t segment, const std::uint8_t* data,
                                       std::uint32_t size) {
  if (!active_) {
    GLOG_E("UsbLongPacketTransfer: No active transfer");
    return false;
  }
  if (app_seq != appSeq_) {
    GLOG_E("UsbLongPacketTransfer: APP_SEQ mismatch - expected=%u, got=%u", appSeq_, app_seq);
    return false;
  }
  if (segment >= totalSegments_) {
    GLOG_E("UsbLongPacketTransfer: Invalid segment number %u (total: %u)", segment, totalSegments_);
    return false;
  }
  if (received_[segment]) {
    GLOG_I("UsbLongPacketTransfer: Duplicate segment %u, ignoring", segment);
    return true;
  }
  if (segment == 0 && size < 8) {
    GLOG_E("UsbLongPacketTransfer: First segment too small: %u bytes", size);
    return false;
  }
  if (size) buffer_.insert(buffer_.end(), data, data + size);
  received_[segment] = true;
  ++receivedCount_;
  GLOG_D("UsbLongPacketTransfer: Received segment %u/%u (size=%u, total received=%u)", segment,
         static_cast<unsigned>(totalSegments_ - 1), size, receivedCount_);
  return true;
}

bool UsbLongPacketTransfer::IsComplete() const { return active_ && receivedCount_ == totalSegments_; }

bool UsbLongPacketTransfer::GetAssembledData(const std::uint8_t** out, std::uint32_t* size) {
  if (buffer_.size() <= 7) {
    GLOG_E("UsbLongPacketTransfer: Assembly buffer too small: %zu bytes", buffer_.size());
    return false;
  }
  const std::uint16_t stored = read_le16(buffer_.data() + 4);
  const std::uint16_t calculated = crc16_xmodem(buffer_.data() + 6, buffer_.size() - 6);
  if (stored != calculated) {
    GLOG_E("UsbLongPacketTransfer: CRC mismatch - stored=0x%04X, calculated=0x%04X", stored, calculated);
    return false;
  }
  GLOG_I("UsbLongPacketTransfer: CRC validation passed (0x%04X)", calculated);
  *out = buffer_.data();
  *size = static_cast<std::uint32_t>(buffer_.size());
  GLOG_I("UsbLongPacketTransfer: Assembled data - length=%u, crc=0x%04X, version=0x%04X, totalSize=%u",
         read_le32(buffer_.data()), stored, read_le16(buffer_.data() + 6), *size);
  return true;
}

bool UsbLongPacketTransfer::Fetch(std::uint16_t msg_id, const std::uint8_t** out, std::uint32_t* size) {
  if (!controller_) {
    GLOG_E("UsbLongPacketTransfer: USB protocol is null");
    return false;
  }
  GLOG_I("UsbLongPacketTransfer: Starting long packet fetch for msgId=0x%04X", msg_id);
  Reset();
  GLOG_I("UsbLongPacketTransfer: Requesting segment 0 to get total segment count");
  Segment first;
  if (!RequestSegment(msg_id, 0, first)) {
    GLOG_E("UsbLongPacketTransfer: Failed to request segment 0");
    return false;
  }
  if (first.total == 0) {
    GLOG_E("UsbLongPacketTransfer: Invalid total segment count: %u", 0u);
    return false;
  }
  GLOG_I("UsbLongPacketTransfer: Total segments to fetch: %u (APP_SEQ=%u)", first.total, first.app_seq);
  BeginReceive(first.total, first.app_seq);
  if (!AddSegment(first.app_seq, 0, first.data.data(), static_cast<std::uint32_t>(first.data.size()))) {
    GLOG_E("UsbLongPacketTransfer: Failed to process segment 0");
    return false;
  }
  for (std::uint16_t segment = 1; segment < first.total; ++segment) {
    GLOG_D("UsbLongPacketTransfer: Requesting segment %u/%u", segment, static_cast<unsigned>(first.total - 1));
    Segment next;
    if (!RequestSegment(msg_id, segment, next)) {
      GLOG_E("UsbLongPacketTransfer: Failed to request segment %u", segment);
      return false;
    }
    if (next.app_seq != first.app_seq) {
      GLOG_E("UsbLongPacketTransfer: APP_SEQ mismatch at segment %u (expected=%u, got=%u)", segment, first.app_seq,
             next.app_seq);
      return false;
    }
    if (next.total != first.total) {
      GLOG_E("UsbLongPacketTransfer: Total segment count changed at segment %u (was=%u, now=%u)", segment,
             first.total, next.total);
      return false;
    }
    if (!AddSegment(next.app_seq, segment, next.data.data(), static_cast<std::uint32_t>(next.data.size()))) {
      GLOG_E("UsbLongPacketTransfer: Failed to process segment %u", segment);
      return false;
    }
  }
  if (!IsComplete()) {
    GLOG_E("UsbLongPacketTransfer: Transfer incomplete");
    return false;
  }
  if (!GetAssembledData(out, size)) {
    GLOG_E("UsbLongPacketTransfer: Failed to get assembled data or CRC validation failed");
    return false;
  }
  GLOG_I("UsbLongPacketTransfer: Successfully fetched long packet (totalSize=%u)", *size);
  return true;
}

// ---------------------------------------------------------------------------
// Second generation

UsbCalibrationReaderV2::UsbCalibrationReaderV2(UsbProtocolController* controller)
    : transfer_(std::make_unique<UsbLongPacketTransfer>(controller)),
      builder_(std::make_unique<CalibrationMessageBuilder>()) {}

UsbCalibrationReaderV2::~UsbCalibrationReaderV2() = default;

const std::uint8_t* UsbCalibrationReaderV2::Read() {
  if (!transfer_) {
    GLOG_E("UsbCalibrationReaderV2: Long packet transfer is null");
    return nullptr;
  }
  GLOG_I("UsbCalibrationReaderV2: Starting calibration data fetch");
  output_.clear();
  static constexpr std::array<std::uint16_t, 7> kBlobs{0x3101, 0x3102, 0x3103, 0x3104, 0x3302, 0x3303, 0x3304};
  std::array<std::vector<std::uint8_t>, 7> blobs;
  std::array<int, 7> fetched{};
  for (std::size_t i = 0; i < kBlobs.size(); ++i) {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (transfer_->Fetch(kBlobs[i], &data, &size)) {
      blobs[i].assign(data, data + size);
      fetched[i] = 1;
    }
  }
  if (std::find(fetched.begin(), fetched.end(), 0) != fetched.end()) {
    GLOG_E("UsbCalibrationReaderV2: Failed to fetch ALL calibration data - optical=%d, cameraCalib=%d, leftDist=%d, "
           "rightDist=%d, gyroTemp=%d, imuCalib=%d, magCalib=%d",
           fetched[0], fetched[1], fetched[2], fetched[3], fetched[4], fetched[5], fetched[6]);
    return nullptr;
  }
  auto size_of = [&](std::size_t i) { return static_cast<std::uint32_t>(blobs[i].size()); };
  GLOG_I("UsbCalibrationReaderV2: Successfully fetched all 7 calibration types (sizes: opt=%u, camera=%u, "
         "leftDist=%u, rightDist=%u, gyro=%u, imu=%u, mag=%u)",
         size_of(0), size_of(1), size_of(2), size_of(3), size_of(4), size_of(5), size_of(6));
  auto& b = *builder_;
  const auto optical = b.BuildOpticalParams(blobs[0].data(), size_of(0));
  const auto camera = b.BuildCameraCalibration(blobs[1].data(), size_of(1));
  const auto left = b.BuildLeftDistortion(blobs[2].data(), size_of(2));
  const auto right = b.BuildRightDistortion(blobs[3].data(), size_of(3));
  const auto gyro = b.BuildGyroTempDrift(blobs[4].data(), size_of(4));
  const auto imu = b.BuildImuCalibration(blobs[5].data(), size_of(5));
  const auto mag = b.BuildMagCalibration(blobs[6].data(), size_of(6));
  const int parsed[7] = {!optical.IsNull(), !camera.IsNull(), !left.IsNull(), !right.IsNull(),
                         !gyro.IsNull(),    !imu.IsNull(),    !mag.IsNull()};
  if (std::find(std::begin(parsed), std::end(parsed), 0) != std::end(parsed)) {
    GLOG_E("UsbCalibrationReaderV2: Failed to parse ALL calibration data - optical=%d, cameraCalib=%d, leftDist=%d, "
           "rightDist=%d, gyroTemp=%d, imuCalib=%d, magCalib=%d",
           parsed[0], parsed[1], parsed[2], parsed[3], parsed[4], parsed[5], parsed[6]);
    return nullptr;
  }
  GLOG_I("UsbCalibrationReaderV2: Successfully parsed all 7 calibration types");
  const auto root = b.BuildCalibrationMessage(optical, camera, left, right, gyro, imu, mag);
  b.builder().Finish(root);
  const std::uint8_t* finished = b.builder().GetBufferPointer();
  output_.assign(finished, finished + b.builder().GetSize());
  GLOG_I("UsbCalibrationReaderV2: Built FlatBuffer with ALL 7 calibration types (size=%d bytes)",
         static_cast<int>(output_.size()));
  return output_.data();
}

}  // namespace zembra::xr
