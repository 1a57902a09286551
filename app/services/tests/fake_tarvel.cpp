// A scripted stand-in for the renderer program, driven by environment
// variables that the test sets before the control application starts it:
//
//   FAKE_TARVEL_ARGS_FILE   append the argument list (a JSON array) as a line
//   FAKE_TARVEL_GPU_STDOUT  what "--check-gpu" prints (default: one adapter each)
//   FAKE_TARVEL_GPU_STDERR  what "--check-gpu" writes to standard error
//   FAKE_TARVEL_GPU_EXIT    the exit code of "--check-gpu"
//   FAKE_TARVEL_STDERR      written to standard error after the start
//   FAKE_TARVEL_STDOUT      written to standard output after the start line,
//                           one byte per write
//   FAKE_TARVEL_DESCRIPTORS "1": print "open descriptors:" and the numbers
//                           of the descriptors it started with
//   FAKE_TARVEL_CONNECT     "1": connect to $XDG_RUNTIME_DIR/kelmoxr.sock and
//                           append every line received there to
//                           FAKE_TARVEL_RECEIVED_FILE (when set)
//   FAKE_TARVEL_SEND        written to that socket once connected (lines of
//                           the renderer's messages, each ending in "\n")
//   FAKE_TARVEL_EXIT        exit with this code after the start; unset: run
//                           until killed

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

std::string jsonText(const char* s) {
  std::string out = "\"";
  for (const char* p = s; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

const char* env(const char* name) { return std::getenv(name); }

}  // namespace

int main(int argc, char** argv) {
  if (const char* file = env("FAKE_TARVEL_ARGS_FILE")) {
    std::string line = "[";
    for (int i = 1; i < argc; ++i) line += (i > 1 ? "," : "") + jsonText(argv[i]);
    line += "]\n";
    if (FILE* f = std::fopen(file, "a")) {
      std::fputs(line.c_str(), f);
      std::fclose(f);
    }
  }
  if (argc == 2 && std::strcmp(argv[1], "--check-gpu") == 0) {
    const char* out = env("FAKE_TARVEL_GPU_STDOUT");
    std::fputs(out ? out : R"({"dx12_adapters":1,"vulkan_adapters":1})", stdout);
    if (const char* err = env("FAKE_TARVEL_GPU_STDERR")) std::fputs(err, stderr);
    const char* code = env("FAKE_TARVEL_GPU_EXIT");
    return code ? std::atoi(code) : 0;
  }
  if (const char* report = env("FAKE_TARVEL_DESCRIPTORS"); report && std::strcmp(report, "1") == 0) {
    std::set<int> open;
    if (DIR* d = ::opendir("/proc/self/fd")) {
      while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.' && std::atoi(e->d_name) != ::dirfd(d)) open.insert(std::atoi(e->d_name));
      ::closedir(d);
    }
    std::string line = "open descriptors:";
    for (int fd : open) line += " " + std::to_string(fd);
    std::printf("%s\n", line.c_str());
  }
  std::printf("fake renderer %d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  if (const char* out = env("FAKE_TARVEL_STDOUT")) {
    for (const char* p = out; *p; ++p) {
      [[maybe_unused]] auto n = ::write(STDOUT_FILENO, p, 1);
    }
  }
  if (const char* err = env("FAKE_TARVEL_STDERR")) {
    std::fputs(err, stderr);
    std::fflush(stderr);
  }
  int fd = -1;
  if (const char* connect = env("FAKE_TARVEL_CONNECT"); connect && std::strcmp(connect, "1") == 0) {
    const char* dir = env("XDG_RUNTIME_DIR");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/kelmoxr.sock", dir ? dir : "/tmp");
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 3;
    if (const char* send = env("FAKE_TARVEL_SEND")) {
      for (std::size_t at = 0, size = std::strlen(send); at < size;) {
        const ssize_t n = ::send(fd, send + at, size - at, MSG_NOSIGNAL);
        if (n <= 0) return 4;
        at += static_cast<std::size_t>(n);
      }
    }
  }
  if (const char* code = env("FAKE_TARVEL_EXIT")) return std::atoi(code);
  if (fd < 0) {
    for (;;) pause();
  }
  const char* received = env("FAKE_TARVEL_RECEIVED_FILE");
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    if (received) {
      if (FILE* f = std::fopen(received, "a")) {
        std::fwrite(buf, 1, static_cast<std::size_t>(n), f);
        std::fclose(f);
      }
    }
  }
  for (;;) pause();
}
