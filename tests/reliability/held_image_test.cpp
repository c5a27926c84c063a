// Others on the same image: while one folioglyph run holds an image, a
// second folioglyph and a docpager on it are refused with one clear line, and
// nothing on the image changes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "reliability/fixture_images.h"
#include "reliability/program_run.h"
#include "reliability/volume_facts.h"
#include "support/host_run.h"

extern char** environ;

namespace reliability {
namespace {

// True when /proc/locks lists an flock on the file's inode.
bool is_locked(const std::string& path) {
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
  explicit HoldingRun(const std::string& image) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = host::program_path("folioglyph");
    std::vector<std::string> arguments = {program, "--keys", "-", image};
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

TEST(HeldImage, SecondRunsAreRefusedAndChangeNothing) {
  outside::TempDir dir;
  const std::string image = dir.file("held.img");
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
  // Left diverted, as a cut in a view leaves it: a second run that got in
  // would repair it, and that would be a change.
  ASSERT_EQ(run_program({image, "v1\\WORK{Enter}"}, dir).exit_status, EXIT_POWER_CUT);
  const Bytes before = outside::read_file_bytes(image);

  HoldingRun holder(image);
  ASSERT_TRUE(holder.started());
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!is_locked(image) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(is_locked(image)) << "the first run never took the image";

  for (const char* program : {"folioglyph", "docpager"}) {
    ProgramRun second = run_program({image, "x", {}, Trace::OFF, program}, dir);
    EXPECT_EQ(second.exit_status, EXIT_HOST_ERROR) << program;
    EXPECT_EQ(std::count(second.stderr_text.begin(), second.stderr_text.end(), '\n'), 1)
        << program << ": " << second.stderr_text;
    EXPECT_NE(second.stderr_text.find("in use by another run"), std::string::npos)
        << program << ": " << second.stderr_text;
    EXPECT_TRUE(second.transfers.empty()) << program << " reached the volume";
    EXPECT_EQ(outside::read_file_bytes(image), before) << program;
  }

  // The holder goes on undisturbed: it repairs the entry it finds diverted.
  EXPECT_EQ(holder.finish("x"), EXIT_PROGRAM);
  Bytes after = outside::read_file_bytes(image);
  ImageLayout layout = *image_layout(after);
  PointerEntry entry = find_pointer_entry(after, layout);
  EXPECT_EQ(entry.start_cluster, entry.saved_cluster);
  EXPECT_FALSE(is_locked(image));
}

}  // namespace
}  // namespace reliability
