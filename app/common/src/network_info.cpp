#include "app_common/network_info.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <QDir>
#include <QFileInfo>

namespace kx::app {

std::optional<QString> LinuxNetworkInfo::wifiIPv4() const {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<QString> found;
  for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP) || !a->ifa_name) continue;
    QString name = QString::fromLocal8Bit(a->ifa_name);
    // An interface name is one path element; anything else is not ours to look up.
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..") continue;
    if (!QFileInfo(QDir(sysClassNet_).filePath(name + "/wireless")).exists()) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = QString::fromLatin1(text);
  }
  freeifaddrs(list);
  return found;
}

}  // namespace kx::app
