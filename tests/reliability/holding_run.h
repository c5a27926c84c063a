#pragma once
// A folioglyph run whose key script comes through a pipe: it holds the image
// from its start and waits for the script (a key script that waits), so a
// test can look at it, or signal it, before sending the keys.
//
//   HoldingRun run(image, {"--trace", trace});
//   ... is_locked(image), kill(run.pid(), SIGTERM) ...
//   int status = run.finish("x");

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_run.h"

extern char** environ;

namespace reliability {

// True when /proc/locks lists an flock on the file's inode.
inline bool is_locked(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  std::string inode = ":";
  inode += std::to_string(info.st_ino);
  inode += ' ';
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A folioglyph run reading its key script from a pipe: it holds the image
// from its start and waits for the script until finish() sends it.
class HoldingRun {
 public:
  explicit HoldingRun(const std::string& image, std::vector<std::string> options = {},
                      const std::string& stderr_path = "/dev/null") {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = host::program_path("folioglyph");
    std::vector<std::string> arguments = {program, "--keys", "-"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(image);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[0]);
    keys_fd_ = pipe_ends[1];
  }
  ~HoldingRun() {
    if (keys_fd_ >= 0) ::close(keys_fd_);
    if (pid_ > 0 && !finished_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  HoldingRun(const HoldingRun&) = delete;
  HoldingRun& operator=(const HoldingRun&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits for the run to end with its key script's pipe still held, giving
  // up (and ending it) after 20 seconds: the exit status, or -1 when it did
  // not end by itself.
  int wait_with_pipe_open() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    finished_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Sends the key script, ends standard input and returns the exit status.
  int finish(const std::string& keys) {
    [[maybe_unused]] ssize_t written = ::write(keys_fd_, keys.data(), keys.size());
    ::close(keys_fd_);
    keys_fd_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    finished_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int keys_fd_ = -1;
  bool finished_ = false;
};

// True when the process holds sig blocked (/proc/PID/status, SigBlk).
inline bool blocks_signal(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (sig - 1)) & 1U;
    }
  }
  return false;
}

}  // namespace reliability
