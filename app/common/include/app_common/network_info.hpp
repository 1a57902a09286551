#pragma once
// What the control application asks of the machine's network: the IPv4
// address of its Wi-Fi connection, which remote glasses connect to.
//
// Linux: the first IPv4 address (from getifaddrs) of an interface that is
// up and wireless, that is one with a "wireless" entry in its sysfs folder
// (/sys/class/net/<interface>/wireless).

#include <QString>

#include <optional>

namespace kx::app {

class NetworkInfo {
 public:
  virtual ~NetworkInfo() = default;
  /// The Wi-Fi IPv4 address in dotted form; none without a Wi-Fi connection.
  virtual std::optional<QString> wifiIPv4() const = 0;
};

class LinuxNetworkInfo final : public NetworkInfo {
 public:
  /// `sysClassNet`: the folder that holds one entry per interface.
  explicit LinuxNetworkInfo(QString sysClassNet = "/sys/class/net") : sysClassNet_(std::move(sysClassNet)) {}
  std::optional<QString> wifiIPv4() const override;

 private:
  QString sysClassNet_;
};

/// A fixed answer (tests).
class FixedNetworkInfo final : public NetworkInfo {
 public:
  explicit FixedNetworkInfo(std::optional<QString> address = std::nullopt) : address(std::move(address)) {}
  std::optional<QString> wifiIPv4() const override { return address; }
  std::optional<QString> address;
};

}  // namespace kx::app
