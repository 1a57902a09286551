#include "base/fatal.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include <fmt/format.h>

namespace kx {
namespace {

thread_local std::string t_thread_name;

[[noreturn]] void report_and_exit(std::string_view message, std::string_view file, unsigned line,
                                  unsigned column) {
  std::string text = fatal_report(current_thread_name(), current_thread_id(), file, line, column, message);
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  std::_Exit(kFatalExitCode);
}

[[noreturn]] void on_terminate() {
  std::string message = "terminate called without an active exception";
  if (auto ep = std::current_exception()) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "uncaught exception of unknown type";
    }
  }
  report_and_exit(message, "<unknown>", 0, 0);
}

}  // namespace

std::string fatal_report(std::string_view thread_name, long thread_id, std::string_view file,
                         unsigned line, unsigned column, std::string_view message) {
  return fmt::format("\nthread '{}' ({}) panicked at {}:{}:{}:\n{}\n", thread_name, thread_id, file,
                     line, column, message);
}

void fatal(std::string_view message, SourceLoc where) {
  report_and_exit(message, where.file, where.line, where.column);
}

void install_fatal_handlers() { std::set_terminate(on_terminate); }

void set_thread_name(std::string_view name) {
  t_thread_name = std::string(name);
  // The kernel keeps at most 15 bytes of a thread's name.
  std::string shortened(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortened.c_str());
}

std::string current_thread_name() {
  if (!t_thread_name.empty()) return t_thread_name;
  if (current_thread_id() == static_cast<long>(getpid())) return "main";
  char buf[32] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) == 0 && buf[0] != '\0') return buf;
  return "<unnamed>";
}

long current_thread_id() { return static_cast<long>(syscall(SYS_gettid)); }

}  // namespace kx
