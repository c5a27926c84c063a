// A file-size limit (ulimit -f) that a run's writes reach: every host takes
// it as a failed write, never as a killed process. A program's write to the
// image fails through its own write-error path (POINTER put back, the volume
// sound); an output file that cannot be written whole is one line and status
// 2; folioprep writes nothing it cannot finish.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/host_run.h"
#include "support/outside_tools.h"

namespace {

constexpr int HOST_ERROR = 2;
constexpr int POINTER_READY = 0;

// The soft RLIMIT_FSIZE of this process while it lives, inherited by every
// program started meanwhile; the hard limit is left as it was, so that the
// old soft one can be put back.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit old_{};
  bool set_ = false;
};

// Where each image begins: the demo volume (POINTER installed) or a volume
// mkfs.fat made with a file on it and no POINTER yet.
enum class Start { DEMO, MKFS_WITHOUT_POINTER, NO_IMAGE };

struct LimitedRun {
  const char* name;
  Start start;
  const char* program;
  std::vector<std::string> arguments;  // "IMAGE" and "DIR/" are replaced
  const char* keys;                    // nullptr: run as is, without a key script
  bool screen;                         // with keys: --screen in DIR
  bool trace;                          // with keys: --trace in DIR
  rlim_t limit_bytes;
  int status;
  const char* stderr_holds;  // "" for nothing on standard error
  bool image_unchanged;
};

void PrintTo(const LimitedRun& run, std::ostream* out) {
  *out << run.name;
}

const std::vector<LimitedRun>& limited_runs() {
  static const std::vector<LimitedRun> all = {
      // The back-up file's entry lands in \WORK (below the limit), its data
      // past it: the data write fails after POINTER was diverted.
      {"D_data_past_the_limit",
       Start::DEMO,
       "folioglyph",
       {"IMAGE"},
       "dWORK\\X.BU{Enter}\\MANY{Enter} x",
       true,
       false,
       100 * 1024,
       0,
       "",
       false},
      // The run writes only the root directory, far below the limit; its
      // trace is longer than the limit allows.
      {"trace_past_the_limit",
       Start::DEMO,
       "folioglyph",
       {"IMAGE"},
       "v1\\WORK\\DOCS{Enter}{Esc}{Esc}x",
       true,
       true,
       64 * 1024,
       HOST_ERROR,
       "cannot write the whole trace file",
       false},
      {"docpager_trace_past_the_limit",
       Start::DEMO,
       "docpager",
       {"IMAGE"},
       "{PgDn}{Esc}",
       false,
       true,
       4 * 1024,
       HOST_ERROR,
       "cannot write the whole trace file",
       true},
      // The key script itself is written below these limits.
      {"docpager_screen_past_the_limit",
       Start::DEMO,
       "docpager",
       {"IMAGE"},
       "{PgDn}{Esc}",
       true,
       false,
       16,
       HOST_ERROR,
       "cannot write the whole screen file",
       true},
      {"sector_log_past_the_limit",
       Start::DEMO,
       "docpager",
       {"--io-log", "DIR/io.log", "IMAGE"},
       "{PgDn}{Esc}",
       false,
       false,
       16,
       HOST_ERROR,
       "cannot write the whole sector log",
       true},
      // The POINTER file's data lies past the limit and is written first.
      {"pointer_past_the_limit",
       Start::MKFS_WITHOUT_POINTER,
       "folioprep",
       {"pointer", "IMAGE"},
       nullptr,
       false,
       false,
       30 * 1024,
       HOST_ERROR,
       "cannot write the POINTER file",
       true},
      {"demo_past_the_limit",
       Start::NO_IMAGE,
       "folioprep",
       {"demo", "DIR/new.img"},
       nullptr,
       false,
       false,
       64 * 1024,
       HOST_ERROR,
       "cannot write",
       true},
  };
  return all;
}

class FileSizeLimitTest : public ::testing::TestWithParam<LimitedRun> {
 protected:
  void make_image() {
    const LimitedRun& run = GetParam();
    if (run.start == Start::DEMO) {
      ASSERT_TRUE(host::run_plain("folioprep", {"demo", image}).ok());
    } else if (run.start == Start::MKFS_WITHOUT_POINTER) {
      ASSERT_TRUE(outside::mkfs_fat(image, 1440, {"-F", "12"}).ok());
      ASSERT_TRUE(outside::write_file_bytes(dir.file("a.txt"), std::string("kept\r\n")));
      ASSERT_TRUE(outside::mcopy_in(image, dir.file("a.txt"), "\\A.TXT").ok());
    }
  }

  std::vector<std::string> arguments() const {
    std::vector<std::string> filled;
    for (const std::string& argument : GetParam().arguments) {
      if (argument == "IMAGE") {
        filled.push_back(image);
      } else if (argument.rfind("DIR/", 0) == 0) {
        filled.push_back(dir.file(argument.substr(4)));
      } else {
        filled.push_back(argument);
      }
    }
    return filled;
  }

  outside::TempDir dir;
  const std::string image = dir.file("volume.img");
};

TEST_P(FileSizeLimitTest, IsAFailedWriteNotAKilledProcess) {
  const LimitedRun& run = GetParam();
  make_image();
  const std::vector<uint8_t> before = outside::read_file_bytes(image);
  int status = -1;
  std::string stderr_text;
  {
    FileSizeLimit limit(run.limit_bytes);
    ASSERT_TRUE(limit.set());
    if (run.keys != nullptr) {
      host::Outputs outputs;
      outputs.screen = run.screen;
      outputs.trace = run.trace;
      const host::Run done = host::run_program(run.program, arguments(), run.keys, dir, outputs);
      status = done.exit_status;
      stderr_text = done.stderr_text;
    } else {
      const outside::CommandResult done = host::run_plain(run.program, arguments());
      status = done.exit_status;
      stderr_text = done.stderr_text;
    }
  }
  EXPECT_EQ(status, run.status) << "-1 is a killed process; " << stderr_text;
  if (*run.stderr_holds == '\0') {
    EXPECT_EQ(stderr_text, "");
  } else {
    EXPECT_NE(stderr_text.find(run.stderr_holds), std::string::npos) << stderr_text;
    EXPECT_EQ(std::count(stderr_text.begin(), stderr_text.end(), '\n'), 1) << stderr_text;
  }
  if (run.start == Start::NO_IMAGE) {
    EXPECT_FALSE(std::filesystem::exists(arguments().back())) << "a part of a volume is left";
    return;
  }
  if (run.image_unchanged) {
    EXPECT_EQ(outside::read_file_bytes(image), before);
  }
  const outside::CommandResult fsck = outside::fsck_fat_clean(image);
  EXPECT_TRUE(fsck.ok()) << fsck.output();
  if (run.start == Start::DEMO) {
    const outside::CommandResult check = host::run_plain("folioprep", {"check", image});
    EXPECT_EQ(check.exit_status, POINTER_READY) << check.output();
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, FileSizeLimitTest, ::testing::ValuesIn(limited_runs()),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// The write that met the limit is the one that failed: the back-up file's
// entry was made, and holds nothing.
TEST(FileSizeLimit, TheBackUpThatMetTheLimitHoldsNothing) {
  outside::TempDir dir;
  const std::string image = dir.file("volume.img");
  ASSERT_TRUE(host::run_plain("folioprep", {"demo", image}).ok());
  host::Outputs outputs;
  outputs.trace = false;
  {
    FileSizeLimit limit(100 * 1024);
    ASSERT_TRUE(limit.set());
    const host::Run run =
        host::run_program("folioglyph", {image}, "dWORK\\X.BU{Enter}\\MANY{Enter} x", dir, outputs);
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
  }
  const outside::CommandResult listed = outside::mtype_command(image, "\\WORK\\X.BU");
  EXPECT_TRUE(listed.ok()) << listed.output();
  EXPECT_EQ(listed.stdout_text, "");
}

}  // namespace
