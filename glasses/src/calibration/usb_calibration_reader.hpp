// Reading the factory calibration stored in the glasses over the command
// interface, while the controller is in calibration mode.
//
// V1 (first generation): info 0x006B, then chunks 0x006C of at most 45
// bytes, checked with CRC-32 (zlib). V2 (second generation): seven blobs, each
// a long packet of segments (APP_SEQ u8, TOTAL_SEG_NUM u16 LE, segment u16
// LE, data) whose assembly starts length u32 LE, crc u16 LE (CRC-16/XMODEM
// of the bytes from offset 6), version u16 LE.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "calibration_params.hpp"

namespace zembra::xr {

class UsbProtocolController;

class UsbCalibrationReader {
 public:
  virtual ~UsbCalibrationReader() = default;
  // The data, owned by the reader and valid until it is freed, or null.
  virtual const std::uint8_t* Read() = 0;
  virtual std::uint32_t GetSize() const = 0;
};

class UsbCalibrationReaderV1 final : public UsbCalibrationReader {
 public:
  explicit UsbCalibrationReaderV1(UsbProtocolController* controller);
  const std::uint8_t* Read() override;
  std::uint32_t GetSize() const override;

  static constexpr std::uint32_t kMaxLength = 102400;
  static constexpr std::uint16_t kMaxVersion = 1000;
  static constexpr std::uint16_t kChunkSize = 45;

 private:
  bool read_info(CalibrationData& data);
  bool read_chunks(CalibrationData& data);

  UsbProtocolController* controller_;
  std::shared_ptr<CalibrationData> data_;
};

class UsbLongPacketTransfer {
 public:
  explicit UsbLongPacketTransfer(UsbProtocolController* controller);
  // Fetches one whole long packet; `out` stays valid until the next Fetch.
  bool Fetch(std::uint16_t msg_id, const std::uint8_t** out, std::uint32_t* size);

  struct Segment {
    std::uint8_t app_seq = 0;
    std::uint16_t total = 0;
    std::vector<std::uint8_t> data;
  };
  bool RequestSegment(std::uint16_t msg_id, std::uint16_t segment, Segment& out);
  void BeginReceive(std::uint16_t total, std::uint8_t app_seq);
  bool AddSegment(std::uint8_t app_seq, std::uint16_t segment, const std::uint8_t* data, std::uint32_t size);
  bool IsComplete() const;
  bool GetAssembledData(const std::uint8_t** out, std::uint32_t* size);
  void Reset();

 private:
  UsbProtocolController* controller_;
  bool active_ = false;
  std::uint8_t appSeq_ = 0;
  std::uint16_t totalSegments_ = 0;
  std::uint16_t receivedCount_ = 0;
  std::vector<bool> received_;
  std::vector<std::uint8_t> buffer_;
};

class CalibrationMessageBuilder;

class UsbCalibrationReaderV2 final : public UsbCalibrationReader {
 public:
  explicit UsbCalibrationReaderV2(UsbProtocolController* controller);
  ~UsbCalibrationReaderV2() override;
  const std::uint8_t* Read() override;
  std::uint32_t GetSize() const override { return static_cast<std::uint32_t>(output_.size()); }

 private:
  std::unique_ptr<UsbLongPacketTransfer> transfer_;
  std::unique_ptr<CalibrationMessageBuilder> builder_;
  std::vector<std::uint8_t> output_;
};

}  // namespace zembra::xr
