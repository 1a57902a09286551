/* Control side of the simulated hidapi: plays Zembra glasses of either
 * protocol behind the ordinary hid_* functions. Tests only. */
#pragma once

#include <stdint.h>

#define SIM_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum { SIM_PROTOCOL_V1 = 1, SIM_PROTOCOL_V2 = 2 };
/* V1 glasses have an IMU interface 0 and an MCU interface 1; V2 glasses one
 * interface that carries everything. */
enum { SIM_IF_IMU = 0, SIM_IF_MCU = 1 };

/* Unplugs every device and clears all records and counters. */
SIM_API void sim_hid_reset(void);
/* Plugs in glasses of vendor 0x35CA; returns the device index. */
SIM_API int sim_hid_plug(uint16_t product_id, int protocol);
/* Reads on an unplugged device fail; it is no longer enumerated. */
SIM_API void sim_hid_unplug(int device);
/* 0: commands are recorded but never acknowledged. */
SIM_API void sim_hid_set_answering(int device, int answering);
/* The answer payload (status byte first) for a request id. Setting
 * commands (V1 ids with a known query, V2 class 0) update the answer of
 * their query with the bytes they carry. */
SIM_API void sim_hid_set_answer(int device, uint16_t request_id, const uint8_t* payload, int length);
/* Commands written so far and one of them: id, payload, raw packet. */
SIM_API int sim_hid_command_count(int device);
SIM_API int sim_hid_command(int device, int index, uint16_t* msg_id, uint8_t* payload, int* payload_length);
SIM_API int sim_hid_command_packet(int device, int index, uint8_t* packet, int capacity);
/* Queues raw input (exactly as the device would send it) on an interface. */
SIM_API void sim_hid_queue_raw(int device, int interface_number, const uint8_t* bytes, int length);
/* Frames a packet by the device's protocol (V1: response kind 0xFD with the
 * two stamps) and queues it. */
SIM_API void sim_hid_queue_packet(int device, int interface_number, uint16_t msg_id, const uint8_t* payload,
                                  int length, uint32_t stamp_fine, uint32_t stamp_coarse);
/* The IMU report streamed (about one per millisecond) while the glasses'
 * IMU is switched on by its command. */
SIM_API void sim_hid_set_imu_report(int device, uint16_t msg_id, const uint8_t* payload, int length,
                                    uint32_t stamp_fine, uint32_t stamp_coarse);
SIM_API int sim_hid_imu_streaming(int device);
SIM_API int sim_hid_imu_reports_sent(int device);
/* First-generation calibration block served through 0x006B/0x006C; with
 * bad_crc the announced CRC-32 is wrong. */
SIM_API void sim_hid_set_calibration_v1(int device, const uint8_t* data, int length, uint16_t version, int bad_crc);
/* A second-generation calibration blob served as a long packet of 50-byte
 * segments under its query id (answered without status byte). */
SIM_API void sim_hid_set_long_packet(int device, uint16_t msg_id, const uint8_t* blob, int length);
enum { SIM_LP_OK = 0, SIM_LP_TOTAL_ZERO = 1, SIM_LP_WRONG_SEGMENT = 2, SIM_LP_REFUSE = 3 };
SIM_API void sim_hid_set_long_packet_fault(int device, uint16_t msg_id, int fault);
/* After `skip` more answered commands, the next `count` answers are lost. */
SIM_API void sim_hid_drop_answers(int device, int skip, int count);
/* The next `count` answers carry their checksum inverted (V1 CRC, V2 sum). */
SIM_API void sim_hid_damage_checksums(int device, int count);
/* hidapi start-ups and releases seen, and devices currently open. */
SIM_API int sim_hid_init_calls(void);
SIM_API int sim_hid_exit_calls(void);
SIM_API int sim_hid_open_handles(void);

#ifdef __cplusplus
}
#endif
