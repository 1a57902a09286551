#include "ar_server_plugins/cli_command.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

using namespace tarvel::ar_server_plugins;

namespace {

struct Run {
  std::string printed;
  std::vector<CliCommand> sent;
};

Run run(std::string input) {
  std::FILE* in = fmemopen(input.data(), input.size(), "r");
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  auto [tx, rx] = kx::unbounded<CliCommand>();
  run_cli_listener(in, out, std::move(tx));
  std::fclose(in);
  std::fclose(out);
  Run r{std::string(buf, len), {}};
  std::free(buf);
  while (auto c = rx.try_recv()) r.sent.push_back(*c);
  return r;
}

}  // namespace

TEST(CliCommands, Lines) {
  auto r = run("  r  \nR\n\nrp\nrp\nc\nri\nhelp\n");
  EXPECT_EQ(r.sent, (std::vector<CliCommand>{CliCommand::Recenter, CliCommand::ResetPose, CliCommand::ResetPose,
                                              CliCommand::Calibrate, CliCommand::ReloadImuConfig}));
  EXPECT_EQ(r.printed.rfind("Starting CLI command listener\n r: recenter, c: calibrate, help: show commands\n> ", 0), 0u);
  EXPECT_NE(r.printed.find("Unknown command: R\n"), std::string::npos);
  EXPECT_NE(r.printed.find("> Unknown command: \n"), std::string::npos);
  EXPECT_NE(r.printed.find("Available commands: r, rp, c, help\n"), std::string::npos);
}

TEST(CliCommands, EndOfInputAndGoneEngineEndTheListener) {
  EXPECT_EQ(run("").sent.size(), 0u);  // returns at once on end of input
  EXPECT_EQ(run("c").sent, std::vector<CliCommand>{CliCommand::Calibrate});  // last line without a line end
  // The receiving side is gone: the first command ends the loop.
  std::string input = "r\nr\n";
  std::FILE* in = fmemopen(input.data(), input.size(), "r");
  std::FILE* out = std::fopen("/dev/null", "w");
  auto [tx, rx] = kx::unbounded<CliCommand>();
  { auto drop = std::move(rx); }
  run_cli_listener(in, out, std::move(tx));
  std::fclose(in);
  std::fclose(out);
}
