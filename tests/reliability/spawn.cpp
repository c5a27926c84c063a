/*
 * Runs an external program to its end and collects its exit status and both output streams. The
 * program's path, arguments and environment are prepared first, then the child is spawned with its
 * output on two pipes, which are read until they close before the child is reaped. That order
 * matters, as a child blocked on a full pipe would never exit.
 */
#include "reliability/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace reliability {
namespace {

// posix_spawn does no PATH search of its own, so it is done here. A name with a slash is taken as
// it is, and one found nowhere is returned unchanged, leaving the spawn to fail and be reported.
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream stream(path);
    for (std::string folder; std::getline(stream, folder, ':');) {
      if (!folder.empty()) folders.push_back(folder);
    }
  }
  // These come after the PATH folders, so a program found through PATH wins.
  folders.insert(folders.end(), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

// Inherited entries that an extra variable replaces are dropped, so no name appears twice with
// different values. The match includes the "=": an extra TERM removes TERM=xterm but keeps
// TERMINFO=/x.
std::vector<std::string> environment_with(const std::vector<outside::EnvironmentVariable>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : extra) replaced = replaced || text.rfind(name + "=", 0) == 0;
    if (!replaced) result.push_back(text);
  }
  for (const auto& [name, value] : extra) result.push_back(name + "=" + value);
  return result;
}

// The pointers refer into the strings themselves, so the texts must outlive them and stay
// unmodified. The final null ends the list, as argv and envp require.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Both pipes at once, so that neither fills up and stalls the child.
void drain(int out_fd, int err_fd, std::string& out_text, std::string& err_text) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* targets[2] = {&out_text, &err_text};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int index = 0; index < 2; ++index) {
      // A closed stream has its descriptor set to -1, which poll skips. Any event leads to a read,
      // including a hang-up without data, where read returns 0 and the stream is closed.
      if (fds[index].fd < 0 || fds[index].revents == 0) continue;
      const ssize_t count = ::read(fds[index].fd, buffer, sizeof buffer);
      if (count > 0) {
        targets[index]->append(buffer, static_cast<size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        ::close(fds[index].fd);
        fds[index].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

outside::CommandResult spawn_command(
    const std::vector<std::string>& argv,
    const std::vector<outside::EnvironmentVariable>& extra_environment) {
  outside::CommandResult result;
  if (argv.empty()) return result;
  std::vector<std::string> arguments = argv;
  arguments[0] = find_program(argv[0]);
  std::vector<std::string> environment = environment_with(extra_environment);
  std::vector<char*> argument_pointers = pointers_to(arguments);
  std::vector<char*> environment_pointers = pointers_to(environment);
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes on its
  // standard streams do not carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argument_pointers[0], &actions, nullptr,
                                  argument_pointers.data(), environment_pointers.data());
  // The parent's write ends are closed next, before drain: while one stays open, the pipe never
  // reports its end and drain would wait forever.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    result.stderr_text = "cannot start " + arguments[0];
    return result;
  }
  drain(out_pipe[0], err_pipe[0], result.stdout_text, result.stderr_text);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  // A child ended by a signal has no exit code and is given -1.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

outside::CommandResult spawn_mtools(const std::vector<std::string>& argv) {
  return spawn_command(argv, {{"MTOOLS_SKIP_CHECK", "1"}});
}

}  // namespace reliability
