#include "CliTestRun.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

using testsupport::ReadFileBytes;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace clitest {

CliRun Cli(const std::string& arguments, const std::string& program) {
  TempDir scratch;
  CliRun run;
  run.status =
      testsupport::RunCommand("LC_ALL=C.UTF-8 LANG=C.UTF-8 " + ShellQuote(program) + " " + arguments + " 2>" +
                                  ShellQuote(scratch.File("err")) + " </dev/null",
                              &run.out);
  run.err = ReadFileBytes(scratch.File("err"));
  return run;
}

CliProcess::CliProcess(const std::string& arguments) {
  const std::string command = "LC_ALL=C.UTF-8 LANG=C.UTF-8 exec " VELLORAN_BINARY_DIR "/velloran-cli " +
                              arguments + " >" + ShellQuote(scratch.File("out")) + " 2>" +
                              ShellQuote(scratch.File("err")) + " </dev/null";
  pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

CliProcess::~CliProcess() {
  if (!ended) Finish();
}

bool CliProcess::WaitFor(const std::string& marker) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!ended && ReadFileBytes(scratch.File("err")).find(marker) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !ended;
}

void CliProcess::Interrupt() { kill(pid, SIGINT); }

void CliProcess::Pause() { kill(pid, SIGSTOP); }

void CliProcess::Resume() { kill(pid, SIGCONT); }

CliRun CliProcess::Finish() {
  if (!ended) waitpid(pid, &status, 0);
  ended = true;
  CliRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFileBytes(scratch.File("out"));
  run.err = ReadFileBytes(scratch.File("err"));
  return run;
}

CliRun CliInterrupted(const std::string& arguments, const std::string& marker) {
  CliProcess process(arguments);
  if (process.WaitFor(marker)) process.Interrupt();
  return process.Finish();
}

std::string Bytes(size_t length, char seed) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

void WriteRange(const std::string& path, uint64_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Blank(const std::string& path, uint64_t bytes) {
  std::ofstream(path, std::ios::binary).close();
  std::filesystem::resize_file(path, bytes);
}

}  // namespace clitest
