// Loopback HTTPS for the statistics tests: certificates made with the
// openssl tool in a temporary folder, and a cpp-httplib server that records
// the bind requests it receives.
#pragma once

#include <httplib.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stats_test {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "glasses-stats-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// A self-signed certificate with its key, valid for the given subject
// alternative names ("IP:127.0.0.1,DNS:localhost").
struct TestCertificate {
  std::string cert;
  std::string key;
};

inline TestCertificate make_certificate(const std::filesystem::path& dir, const std::string& name,
                                        const std::string& alt_names) {
  TestCertificate out{(dir / (name + ".pem")).string(), (dir / (name + ".key")).string()};
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name + " -addext subjectAltName=" +
                              alt_names + " -keyout " + out.key + " -out " + out.cert + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed: " + command);
  return out;
}

struct ReceivedRequest {
  std::string path;
  std::string body;
  std::string date;
  std::string authorization;
  std::string user_agent;
  std::string content_type;
};

// An HTTPS server on 127.0.0.1 answering POST /api/v1/glassesbind with a
// fixed status.
class BindServer {
 public:
  BindServer(const TestCertificate& certificate, int status)
      : server_(certificate.cert.c_str(), certificate.key.c_str()), status_(status) {
    server_.Post("/api/v1/glassesbind", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        received_.push_back({req.path, req.body, req.get_header_value("Date"), req.get_header_value("Authorization"),
                             req.get_header_value("User-Agent"), req.get_header_value("Content-Type")});
      }
      res.status = status_;
      res.set_content("{\"code\":" + std::to_string(status_) + "}", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~BindServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::vector<ReceivedRequest> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  httplib::SSLServer server_;
  int status_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<ReceivedRequest> received_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace stats_test
