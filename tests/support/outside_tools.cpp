/*
 * Runs command-line tools as child processes and turns their output into values that tests can
 * compare. Calls that start a tool end in run_command, which finds the program, merges the
 * environment, spawns the child, drains both pipes and then reaps it; the mtools calls first pass
 * through run_mtool, which adds the image argument and the environment setting. Directory listings
 * are parsed from the captured text by column position. Host file and temporary folder helpers go
 * straight to the C++ library or system calls, except that root needs chattr to lock a file.
 * Failures come back as a status, false or an empty value.
 */
#include "support/outside_tools.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace outside {
namespace {

bool is_executable(const std::string& path) {
  return ::access(path.c_str(), X_OK) == 0;
}

// mkfs.fat and fsck.fat live in /usr/sbin, which an ordinary user's PATH may lack.
std::string find_program(const std::string& name) {
  // A name with a slash is already a path, so no folder is searched.
  if (name.find('/') != std::string::npos) return name;
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream stream(path);
    std::string folder;
    while (std::getline(stream, folder, ':')) {
      // An empty PATH entry stands for the current directory; it is dropped here.
      if (!folder.empty()) folders.push_back(folder);
    }
  }
  // The fixed folders come last, so a copy found through PATH wins.
  folders.insert(folders.end(), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
  for (const std::string& folder : folders) {
    std::string candidate = folder + "/" + name;
    if (is_executable(candidate)) return candidate;
  }
  // Nothing matched: the bare name goes back, and run_command reports the failed start with it.
  return name;
}

// An inherited variable that extra also sets is left out before the new value is appended, so the
// child does not see two competing values.
std::vector<std::string> environment_with(const std::vector<EnvironmentVariable>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool replaced = false;
    for (const EnvironmentVariable& variable : extra) {
      // The "=" is part of the prefix, so setting TMP replaces "TMP=/a" but leaves "TMPDIR=/b"
      // alone.
      if (text.rfind(variable.first + "=", 0) == 0) replaced = true;
    }
    if (!replaced) result.push_back(text);
  }
  for (const EnvironmentVariable& variable : extra) {
    result.push_back(variable.first + "=" + variable.second);
  }
  return result;
}

// The pointers lead into the strings of texts, which must outlive them and stay unchanged until
// the spawn. The closing nullptr marks the end of the array, as argv and envp require.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Drains both pipes together so that neither can fill up and stall the child.
void read_both(int stdout_fd, int stderr_fd, std::string& stdout_text, std::string& stderr_text) {
  pollfd fds[2] = {{stdout_fd, POLLIN, 0}, {stderr_fd, POLLIN, 0}};
  std::string* targets[2] = {&stdout_text, &stderr_text};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int index = 0; index < 2; ++index) {
      // Tests for any event rather than POLLIN alone: a closed writer may show up only as POLLHUP,
      // and the read below must then run to see the end of the stream.
      if (fds[index].fd < 0 || fds[index].revents == 0) continue;
      ssize_t count = ::read(fds[index].fd, buffer, sizeof buffer);
      if (count > 0) {
        targets[index]->append(buffer, static_cast<size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        ::close(fds[index].fd);
        // poll ignores a negative descriptor and clears its revents, so the finished pipe drops
        // out while the other is still read.
        fds[index].fd = -1;
        --open_count;
      }
    }
  }
}

// Switches off most of mtools' sanity checks, so that images with unusual parameters can still be
// read.
const std::vector<EnvironmentVariable> MTOOLS_ENVIRONMENT = {{"MTOOLS_SKIP_CHECK", "1"}};

CommandResult run_mtool(const std::string& tool, const std::string& image_path,
                        std::vector<std::string> arguments) {
  std::vector<std::string> argv = {tool, "-i", image_path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_command(argv, MTOOLS_ENVIRONMENT);
}

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Where the "HH:MM" (or " H:MM") of an mdir entry line ends, or npos.
size_t end_of_time(const std::string& line) {
  auto digit = [&](size_t at) { return std::isdigit(static_cast<unsigned char>(line[at])) != 0; };
  // Starting at 13 keeps index - 1 beyond the 8.3 name in columns 0 to 11. With the colon at 40
  // and digits at 39, 41 and 42, the result is 43.
  for (size_t index = 13; index + 3 <= line.size(); ++index) {
    if (line[index] == ':' && digit(index - 1) && digit(index + 1) && digit(index + 2))
      return index + 3;
  }
  return std::string::npos;
}

}  // namespace

// exit_status keeps its initial -1 on every early return, so ok() is true only for a child that
// ran and exited with 0.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<EnvironmentVariable>& extra_environment) {
  CommandResult result;
  if (argv.empty()) return result;
  std::vector<std::string> arguments = argv;
  arguments[0] = find_program(argv[0]);
  std::vector<std::string> environment = environment_with(extra_environment);
  std::vector<char*> argument_pointers = pointers_to(arguments);
  std::vector<char*> environment_pointers = pointers_to(environment);

  int stdout_pipe[2];
  int stderr_pipe[2];
  // O_CLOEXEC closes the original pipe ends in the child at exec; the copies made by dup2 below
  // lack the flag and stay open as its stdout and stderr.
  if (::pipe2(stdout_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(stderr_pipe, O_CLOEXEC) != 0) {
    ::close(stdout_pipe[0]);
    ::close(stdout_pipe[1]);
    return result;
  }
  // posix_spawn, not fork: a test process holding many images (and, under
  // ASan, a large shadow) would have its page tables copied at every run.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, stdout_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderr_pipe[1], STDERR_FILENO);
  pid_t child = -1;
  // posix_spawn does no PATH search of its own, hence find_program above. It returns an error
  // number instead of setting errno.
  const int spawned = ::posix_spawn(&child, argument_pointers[0], &actions, nullptr,
                                    argument_pointers.data(), environment_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ::close(stdout_pipe[0]);
    ::close(stdout_pipe[1]);
    ::close(stderr_pipe[0]);
    ::close(stderr_pipe[1]);
    result.stderr_text = "cannot start " + arguments[0];
    return result;
  }
  ::close(stdout_pipe[1]);
  ::close(stderr_pipe[1]);
  // Ends only when both pipes reach end of file, which is why the parent's write ends are closed
  // first. Draining comes before waitpid because a child blocked on a full pipe would not exit.
  read_both(stdout_pipe[0], stderr_pipe[0], result.stdout_text, result.stderr_text);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  // A child ended by a signal has no exit code and is reported as -1.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/folio-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir() {
  // The path is empty when the folder could not be made; there is nothing to remove then.
  if (path_.empty()) return;
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> read_file_bytes(const std::string& path) {
  // Opened at the end, so that tellg gives the size directly.
  std::ifstream stream(path, std::ios::binary | std::ios::ate);
  if (!stream) return {};
  const std::streamoff size = stream.tellg();
  // Covers both an empty file (0) and a failed tellg (-1).
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  stream.seekg(0);
  stream.read(reinterpret_cast<char*>(bytes.data()), size);
  if (stream.gcount() != size) return {};
  return bytes;
}

bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  if (!stream) return false;
  stream.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write error that surfaces only then, such as a full disk,
  // still counts in the check below.
  stream.close();
  return !stream.fail();
}

bool write_file_bytes(const std::string& path, const std::string& bytes) {
  return write_file_bytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool make_unwritable(const std::string& path) {
  if (::geteuid() != 0) return ::chmod(path.c_str(), 0444) == 0;
  return run_command({"chattr", "+i", path}).ok();
}

void make_writable(const std::string& path) {
  // The immutable flag has to go first, since chmod is refused while it is set.
  if (::geteuid() == 0) (void)run_command({"chattr", "-i", path});
  ::chmod(path.c_str(), 0644);
}

CommandResult mkfs_fat(const std::string& image_path, uint64_t size_kib,
                       const std::vector<std::string>& options) {
  ::unlink(image_path.c_str());
  // --invariant replaces the time-based and random values with constants, so equal arguments give
  // equal images.
  std::vector<std::string> argv = {"mkfs.fat", "--invariant"};
  argv.insert(argv.end(), options.begin(), options.end());
  // With -C the size counts KiB: 1440 makes a file of 1,474,560 bytes.
  argv.insert(argv.end(), {"-C", image_path, std::to_string(size_kib)});
  return run_command(argv);
}

CommandResult fsck_fat_clean(const std::string& image_path) {
  return run_command({"fsck.fat", "-n", image_path});
}

// "::\A\B" loses its "::", becomes "/A/B" and ends as "::/A/B"; an empty path gives "::/", the
// root.
std::string mtools_path(const std::string& dos_path) {
  std::string path = dos_path;
  if (path.rfind("::", 0) == 0) path = path.substr(2);
  for (char& character : path) {
    if (character == '\\') character = '/';
  }
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  return "::" + path;
}

CommandResult mtype_command(const std::string& image_path, const std::string& dos_path) {
  return run_mtool("mtype", image_path, {mtools_path(dos_path)});
}

std::vector<uint8_t> mtype(const std::string& image_path, const std::string& dos_path) {
  CommandResult result = mtype_command(image_path, dos_path);
  if (!result.ok()) return {};
  return std::vector<uint8_t>(result.stdout_text.begin(), result.stdout_text.end());
}

CommandResult mdir_command(const std::string& image_path, const std::string& dos_path) {
  return run_mtool("mdir", image_path, {"-a", mtools_path(dos_path)});
}

std::vector<MdirEntry> mdir_entries(const std::string& image_path, const std::string& dos_path) {
  CommandResult result = mdir_command(image_path, dos_path);
  std::vector<MdirEntry> entries;
  if (!result.ok()) return entries;
  std::stringstream stream(result.stdout_text);
  std::string line;
  bool in_listing = false;
  while (std::getline(stream, line)) {
    if (!in_listing) {
      // The heading line itself is skipped too; entries start after it.
      in_listing = line.rfind("Directory for ", 0) == 0;
      continue;
    }
    if (line.empty()) continue;
    // The summary ("   3 files   6 bytes") and the free space start with blanks.
    if (line[0] == ' ') break;
    if (line.size() < 12) continue;
    MdirEntry entry;
    // Columns 0 to 7 hold the name and 9 to 11 the extension, both padded with blanks: "README  "
    // and "TXT" give "README.TXT", while "." has no extension and stays ".".
    std::string name = trimmed(line.substr(0, 8));
    std::string extension = trimmed(line.substr(9, 3));
    entry.short_name = extension.empty() ? name : name + "." + extension;
    entry.is_directory = line.find("<DIR>") != std::string::npos;
    size_t after_time = end_of_time(line);
    // Two blanks separate the time from the long name: a time ending at 43 puts the name at 45. A
    // line that stops earlier leaves long_name empty.
    if (after_time != std::string::npos && after_time + 2 < line.size()) {
      entry.long_name = line.substr(after_time + 2);
    }
    entries.push_back(entry);
  }
  return entries;
}

std::vector<std::string> mdir_names(const std::string& image_path, const std::string& dos_path) {
  std::vector<std::string> names;
  for (const MdirEntry& entry : mdir_entries(image_path, dos_path)) {
    names.push_back(entry.short_name);
  }
  return names;
}

CommandResult mcopy_in(const std::string& image_path, const std::string& host_file,
                       const std::string& dos_path) {
  return run_mtool("mcopy", image_path, {"-o", host_file, mtools_path(dos_path)});
}

CommandResult mmd(const std::string& image_path, const std::string& dos_path) {
  return run_mtool("mmd", image_path, {mtools_path(dos_path)});
}

}  // namespace outside
