// Busy devices: an image file or block device that a loop device is
// attached to, and a block device that is held (as a mount holds it), are
// refused by all three programs with one line and status 2, before any
// sector moves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/host_run.h"
#include "support/outside_tools.h"

namespace {

constexpr int HOST_ERROR = 2;
// A view of a deep directory: it diverts POINTER, so it writes the root.
constexpr const char* VIEW_KEYS = "v1\\WORK\\DOCS{Enter}{Esc}{Esc}x";

// A loop device attached to an image for the test's lifetime.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image) {
    outside::CommandResult attached = outside::run_command({"losetup", "-f", "--show", image});
    if (attached.ok() && !attached.stdout_text.empty()) {
      path_ = attached.stdout_text.substr(0, attached.stdout_text.find('\n'));
    } else {
      why_not_ = attached.output();
    }
  }
  ~LoopDevice() {
    if (!path_.empty()) (void)outside::run_command({"losetup", "-d", path_});
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& path() const { return path_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::string path_;
  std::string why_not_;
};

struct Refusal {
  const char* program;
  std::vector<std::string> arguments;  // "IMAGE" is replaced by the path tried
  const char* keys;                    // nullptr: run as is, without a key script
};

const std::vector<Refusal>& refusals() {
  static const std::vector<Refusal> all = {
      {"folioglyph", {"IMAGE"}, VIEW_KEYS},
      {"docpager", {"IMAGE"}, "{Esc}"},
      {"folioprep", {"pointer", "IMAGE"}, nullptr},
      {"folioprep", {"check", "IMAGE"}, nullptr},
  };
  return all;
}

// Runs each program on `target` and expects a one-line refusal naming `reason`,
// with the image unchanged and nothing in the sector log.
void expect_refused(const std::string& target, const std::string& image, const char* reason) {
  const std::vector<uint8_t> before = outside::read_file_bytes(image);
  for (const Refusal& refusal : refusals()) {
    outside::TempDir dir;
    std::vector<std::string> arguments;
    for (const std::string& argument : refusal.arguments) {
      arguments.push_back(argument == "IMAGE" ? target : argument);
    }
    int status = -1;
    std::string stderr_text;
    if (refusal.keys != nullptr) {
      arguments.insert(arguments.begin(), {"--io-log", dir.file("io.log")});
      host::Run run = host::run_program(refusal.program, arguments, refusal.keys, dir);
      status = run.exit_status;
      stderr_text = run.stderr_text;
      EXPECT_TRUE(outside::read_file_bytes(dir.file("io.log")).empty()) << refusal.program;
    } else {
      outside::CommandResult run = host::run_plain(refusal.program, arguments);
      status = run.exit_status;
      stderr_text = run.stderr_text;
    }
    EXPECT_EQ(status, HOST_ERROR) << refusal.program << " " << arguments.back() << stderr_text;
    EXPECT_NE(stderr_text.find(reason), std::string::npos)
        << refusal.program << ": " << stderr_text;
    EXPECT_EQ(std::count(stderr_text.begin(), stderr_text.end(), '\n'), 1) << stderr_text;
  }
  EXPECT_EQ(outside::read_file_bytes(image), before) << "nothing reached the image";
}

// The demo volume in a file, with a loop device over it; skipped where
// losetup cannot attach one (no loop devices in this sandbox).
class BusyDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host::run_plain("folioprep", {"demo", image}).ok());
    loop = std::make_unique<LoopDevice>(image);
    if (loop->path().empty())
      GTEST_SKIP() << "losetup cannot attach a loop device here: " << loop->why_not();
  }

  outside::TempDir dir;
  const std::string image = dir.file("demo.img");
  std::unique_ptr<LoopDevice> loop;
};

TEST_F(BusyDevice, ImageWithALoopDeviceAttachedIsRefused) {
  expect_refused(image, image, ("attached to " + loop->path()).c_str());
}

// A loop device over a block device: O_EXCL does not see it, the device number does.
TEST_F(BusyDevice, BlockDeviceALoopDeviceReadsFromIsRefused) {
  LoopDevice upper(loop->path());
  ASSERT_FALSE(upper.path().empty()) << upper.why_not();
  expect_refused(loop->path(), image, ("attached to " + upper.path()).c_str());
}

// The backing file renamed after attaching (a new name linked, the old one
// removed): sysfs names a deleted file, the loop device's numbers still the image.
TEST_F(BusyDevice, ImageWhoseBackingFileWasRenamedIsRefused) {
  const std::string renamed = dir.file("renamed.img");
  ASSERT_EQ(::link(image.c_str(), renamed.c_str()), 0);
  ASSERT_EQ(::unlink(image.c_str()), 0);
  expect_refused(renamed, renamed, ("attached to " + loop->path()).c_str());
}

// A user who cannot open the loop devices: the image is checked by the
// names sysfs gives; an image beside a deleted backing file is refused, as
// it may be that file renamed, and one line says the check was partial
// when a backing file's name finds no file.
TEST_F(BusyDevice, UserWhoCannotOpenLoopDevicesGetsAPartialCheckSaid) {
  if (::geteuid() != 0 || !outside::run_command({"setpriv", "--version"}).ok()) {
    GTEST_SKIP() << "needs root and setpriv to run as a user outside the disk group";
  }
  const auto as_nobody = [](const std::string& path) {
    return outside::run_command({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 host::program_path("folioprep"), "check", path});
  };
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(image.c_str(), 0666), 0);

  outside::CommandResult attached = as_nobody(image);
  EXPECT_EQ(attached.exit_status, HOST_ERROR) << attached.output();
  EXPECT_NE(attached.stderr_text.find("attached to " + loop->path()), std::string::npos)
      << attached.stderr_text;

  const std::string renamed = dir.file("renamed.img");
  ASSERT_EQ(::link(image.c_str(), renamed.c_str()), 0);
  ASSERT_EQ(::unlink(image.c_str()), 0);
  outside::CommandResult beside = as_nobody(renamed);
  if (beside.stderr_text.find("attached to") != std::string::npos) {
    GTEST_SKIP() << "the loop device opens for that user too";
  }
  EXPECT_EQ(beside.exit_status, HOST_ERROR) << beside.output();
  EXPECT_NE(beside.stderr_text.find("reads from a deleted file beside it"), std::string::npos)
      << beside.stderr_text;

  // An image in another folder runs, after one line.
  outside::TempDir other_dir;
  ASSERT_EQ(::chmod(other_dir.path().c_str(), 0755), 0);
  const std::string elsewhere = other_dir.file("elsewhere.img");
  ASSERT_TRUE(host::run_plain("folioprep", {"demo", elsewhere}).ok());
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0666), 0);
  outside::CommandResult partial = as_nobody(elsewhere);
  EXPECT_EQ(partial.exit_status, 0) << partial.output();
  EXPECT_EQ(std::count(partial.stderr_text.begin(), partial.stderr_text.end(), '\n'), 1)
      << partial.stderr_text;
  // Other loop devices of the machine may be named beside this one.
  EXPECT_EQ(partial.stderr_text.rfind(
                "folioprep: the loop-device check of " + elsewhere + " was partial: ", 0),
            0u)
      << partial.stderr_text;
  EXPECT_NE(partial.stderr_text.find(loop->path()), std::string::npos) << partial.stderr_text;
}

// The image is the loop device itself: an output over the file behind it
// would write the volume under the run.
TEST_F(BusyDevice, OutputOverTheFileBehindALoopDeviceImageIsRefused) {
  const std::vector<uint8_t> before = outside::read_file_bytes(image);
  ASSERT_TRUE(outside::write_file_bytes(dir.file("k.txt"), std::string("x")));
  for (const char* option : {"--screen", "--trace", "--io-log"}) {
    outside::CommandResult run =
        host::run_plain("folioglyph", {"--keys", dir.file("k.txt"), option, image, loop->path()});
    EXPECT_EQ(run.exit_status, HOST_ERROR) << run.output();
    EXPECT_EQ(run.stderr_text, std::string("folioglyph: ") + option +
                                   " names the file behind the image itself (" + image + ")\n");
  }
  EXPECT_EQ(outside::read_file_bytes(image), before);
}

TEST_F(BusyDevice, HeldBlockDeviceIsRefusedAndAFreeOneIsNot) {
  {
    // Held as a mount holds it.
    int held = ::open(loop->path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(held, 0) << loop->path();
    expect_refused(loop->path(), image, "busy");
    ::close(held);
  }
  EXPECT_EQ(host::run_plain("folioprep", {"check", loop->path()}).exit_status, 0)
      << "the same device, no longer held, opens";
}

}  // namespace
