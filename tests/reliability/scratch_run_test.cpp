// --scratch runs work as usual and leave the image as it was, to the byte and
// its modification time; an image that cannot be written is used as a
// write-protected disk, with one line naming --scratch.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "reliability/cut_cases.h"
#include "reliability/fixture_images.h"
#include "reliability/holding_run.h"
#include "reliability/program_run.h"
#include "support/host_run.h"
#include "support/outside_tools.h"
#include "support/tmux_terminal.h"

namespace reliability {
namespace {

// One command to run twice on the same volume, first with --scratch and then for real. The tests
// add the closing x to the keys themselves.
struct ScratchCase {
  const char* name;
  ImageKind image;
  std::vector<SetupStep> setup;
  std::string keys;  // from the main menu back to it
};

// REPLACE needs its setup: the first step runs D to write BIG.BU from \BIG, and the second then
// sets the read-only attribute on a file in that directory.
const ScratchCase SCRATCH_CASES[] = {
    {"V", ImageKind::DEMO, {}, "v1\\MANY{Enter}{End}{PgUp}{Esc}{Esc}"},
    {"D", ImageKind::DEMO, {}, "dWORK\\X.BU{Enter}\\MANY{Enter}"},
    {"REPLACE",
     ImageKind::FAT16,
     {{"dSUB\\BIG.BU{Enter}\\BIG{Enter}x", {}},
      {"", {"mattrib", "-i", "IMAGE", "+r", "::/BIG/F00001.TXT"}}},
     "r2SUB\\BIG.BU{Enter}\\BIG{Enter}"},
};

// A failed stat is reported but does not stop the test; the zeroed status then gives a time of 0.
struct timespec modification_time(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mtim;
}

std::vector<std::string> screen_texts(const ProgramRun& run) {
  std::vector<std::string> texts;
  for (const TracedScreen& screen : run.screens) texts.push_back(screen.text());
  return texts;
}

// Both runs use one image file, and their order matters: the scratch run must leave it as the
// setup did, so the real run starts from the same bytes. The real run may change the image and
// therefore comes last.
TEST(ScratchRun, ChangesNeitherTheImageNorItsTimeAndShowsWhatARealRunShows) {
  for (const ScratchCase& scratch_case : SCRATCH_CASES) {
    SCOPED_TRACE(scratch_case.name);
    outside::TempDir dir;
    const std::string image = dir.file("volume.img");
    ASSERT_TRUE(copy_fixture(scratch_case.image, image));
    ASSERT_TRUE(run_setup(scratch_case.setup, image, dir));
    const std::vector<uint8_t> before = outside::read_file_bytes(image);
    // Taken after the setup, which may itself write to the image.
    const struct timespec time_before = modification_time(image);

    ProgramRun scratch =
        run_program({image, scratch_case.keys + "x", {"--scratch"}, Trace::ON}, dir);
    ASSERT_EQ(scratch.exit_status, EXIT_PROGRAM) << scratch.stderr_text;
    // Comparing inside EXPECT_TRUE keeps the image's bytes out of the failure message.
    EXPECT_TRUE(outside::read_file_bytes(image) == before);
    const struct timespec time_after = modification_time(image);
    EXPECT_EQ(time_after.tv_sec, time_before.tv_sec);
    // The seconds alone would miss a write made within the same second as the setup.
    EXPECT_EQ(time_after.tv_nsec, time_before.tv_nsec);
    // One line at the end, with the count of sectors the run wrote (each once).
    EXPECT_EQ(std::count(scratch.stderr_text.begin(), scratch.stderr_text.end(), '\n'), 1)
        << scratch.stderr_text;
    EXPECT_NE(scratch.stderr_text.find("written to memory only"), std::string::npos)
        << scratch.stderr_text;

    ProgramRun real = run_program({image, scratch_case.keys + "x", {}, Trace::ON}, dir);
    ASSERT_EQ(real.exit_status, EXIT_PROGRAM) << real.stderr_text;
    EXPECT_EQ(screen_texts(scratch), screen_texts(real));
    // The counts come from the sector logs, so a scratch run must log the writes it keeps in
    // memory just as a real run logs its own.
    EXPECT_EQ(scratch.sector_writes(), real.sector_writes());
  }
}

// The refusal has to come before the journal is created: the last check tries to open the file and
// expects that to fail.
TEST(ScratchRun, IsRefusedWithAJournal) {
  outside::TempDir dir;
  const std::string image = dir.file("volume.img");
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
  ProgramRun run = run_program({image, "x", {"--scratch", "--journal", dir.file("undo.jnl")}}, dir);
  EXPECT_EQ(run.exit_status, EXIT_HOST_ERROR);
  EXPECT_NE(run.stderr_text.find("--scratch and --journal"), std::string::npos) << run.stderr_text;
  EXPECT_FALSE(std::ifstream(dir.file("undo.jnl")).good());
}

TEST(ReadOnlyImage, IsViewedWithoutErrorsAndSaysScratchOnce) {
  outside::TempDir dir;
  const std::string image = dir.file("volume.img");
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
  // Files in both modes and the root (read by sectors); a sub-directory's
  // view diverts the POINTER entry, which a write-protected disk refuses.
  const std::string keys =
      "v3READ-ME.DOC{Enter}{PgDn}{End}{Esc}{Esc}v2IMPROVE.DOC{Enter}{End}{Esc}{Esc}"
      "v1\\{Enter}{End}{Esc}{Esc}x";
  ProgramRun writable = run_program({image, keys, {}, Trace::ON}, dir);
  ASSERT_EQ(writable.exit_status, EXIT_PROGRAM) << writable.stderr_text;
  const std::vector<uint8_t> before = outside::read_file_bytes(image);
  if (!outside::make_unwritable(image)) GTEST_SKIP() << "cannot make an image unwritable here";
  ProgramRun read_only = run_program({image, keys, {}, Trace::ON}, dir);
  const std::vector<uint8_t> after = outside::read_file_bytes(image);
  outside::make_writable(image);
  ASSERT_EQ(read_only.exit_status, EXIT_PROGRAM) << read_only.stderr_text;
  EXPECT_EQ(screen_texts(read_only), screen_texts(writable));
  EXPECT_FALSE(read_only.showed("Error code  PRESS ANY KEY"));
  EXPECT_TRUE(after == before);
  EXPECT_EQ(std::count(read_only.stderr_text.begin(), read_only.stderr_text.end(), '\n'), 1)
      << read_only.stderr_text;
  EXPECT_NE(read_only.stderr_text.find("write-protected"), std::string::npos);
  EXPECT_NE(read_only.stderr_text.find("--scratch"), std::string::npos);
}

// docpager writes nothing, so --journal asks nothing of a read-only image:
// the run goes ahead and no journal is made.
TEST(ReadOnlyImage, DocpagerTakesAJournalAndMakesNone) {
  outside::TempDir dir;
  const std::string image = dir.file("volume.img");
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
  if (!outside::make_unwritable(image)) GTEST_SKIP() << "cannot make an image unwritable here";
  host::Run run =
      host::run_program("docpager", {"--journal", dir.file("x.jnl"), image}, "{Esc}", dir);
  outside::make_writable(image);
  EXPECT_EQ(run.exit_status, EXIT_PROGRAM) << run.stderr_text;
  EXPECT_EQ(run.stderr_text, "");
  EXPECT_FALSE(std::ifstream(dir.file("x.jnl")).good());
  // folioglyph would write, so it still refuses a journal it could not keep.
  ASSERT_TRUE(outside::make_unwritable(image));
  host::Run glyph =
      host::run_program("folioglyph", {"--journal", dir.file("x.jnl"), image}, "x", dir);
  outside::make_writable(image);
  EXPECT_EQ(glyph.exit_status, EXIT_HOST_ERROR);
  EXPECT_NE(glyph.stderr_text.find("nothing to journal"), std::string::npos) << glyph.stderr_text;
}

// In a terminal the screen covers what was said before it: the read-only
// notice comes after the terminal is given back, where it stays in view
// (under TERM=linux nothing restores the shell's screen).
TEST(ReadOnlyImage, TerminalRunSaysSoWhenTheTerminalIsGivenBack) {
  outside::TmuxTerminal terminal;
  if (!terminal.available()) GTEST_SKIP() << "tmux is not installed";
  outside::TempDir dir;
  const std::string image = dir.file("volume.img");
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
  if (!outside::make_unwritable(image)) GTEST_SKIP() << "cannot make an image unwritable here";
  terminal.start({host::program_path("folioglyph"), image}, 80, 25, {{"TERM", "linux"}});
  terminal.wait_for_text("eXit");
  terminal.send_keys("x");
  const bool ended = terminal.wait_for_end();
  outside::make_writable(image);
  ASSERT_TRUE(ended);
  EXPECT_EQ(terminal.exit_status(), EXIT_PROGRAM);
  const std::string notice = "acts as a write-protected disk";
  const std::string stderr_text = terminal.stderr_text();
  EXPECT_NE(stderr_text.find(notice), std::string::npos) << stderr_text;
  EXPECT_EQ(stderr_text.find(notice), stderr_text.rfind(notice)) << stderr_text;
  EXPECT_EQ(std::count(stderr_text.begin(), stderr_text.end(), '\n'), 1) << stderr_text;
}

// A scratch run the key script leaves with POINTER diverted says what is
// true of it: the power cut, and that the image is unchanged; nothing of a
// repair, which the image does not need.
TEST(ScratchRun, ThatRanOutOfKeysSaysOnlyWhatIsTrue) {
  outside::TempDir dir;
  const std::string image = dir.file("volume.img");
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
  const std::vector<uint8_t> before = outside::read_file_bytes(image);
  ProgramRun scratch = run_program({image, "v1\\WORK{Enter}", {"--scratch"}, Trace::ON}, dir);
  EXPECT_EQ(scratch.exit_status, EXIT_POWER_CUT) << scratch.stderr_text;
  EXPECT_TRUE(outside::read_file_bytes(image) == before);
  EXPECT_EQ(scratch.stderr_text.find("POINTER"), std::string::npos) << scratch.stderr_text;
  EXPECT_EQ(scratch.stderr_text.find("repair"), std::string::npos) << scratch.stderr_text;
  EXPECT_NE(scratch.stderr_text.find("stopped as a power cut\n"), std::string::npos)
      << scratch.stderr_text;
  EXPECT_NE(scratch.stderr_text.find("written to memory only; the image is unchanged\n"),
            std::string::npos)
      << scratch.stderr_text;
  // The same run on the image itself leaves POINTER diverted, and says so.
  ProgramRun real = run_program({image, "v1\\WORK{Enter}", {}, Trace::ON}, dir);
  EXPECT_EQ(real.exit_status, EXIT_POWER_CUT) << real.stderr_text;
  EXPECT_NE(real.stderr_text.find("POINTER left diverted; the next start repairs it"),
            std::string::npos)
      << real.stderr_text;
}

}  // namespace
}  // namespace reliability

namespace reliability {
namespace {

// The second run has to start while the first still holds the image. So the scratch run gets its x
// only at the end, after the second has been refused.
TEST(ScratchRun, HoldsTheImagesLockAsAnyRun) {
  outside::TempDir dir;
  const std::string image = dir.file("volume.img");
  ASSERT_TRUE(copy_fixture(ImageKind::DEMO, image));
  HoldingRun scratch(image, {"--scratch"});
  ASSERT_TRUE(scratch.started());
  // The scratch run is a separate process and may not hold the lock yet when started() returns.
  // The loop looks every 5 ms and gives up after 20 seconds, so a run that never locks fails the
  // test instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!is_locked(image) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(is_locked(image)) << "the scratch run never took the image";
  ProgramRun second = run_program({image, "x"}, dir);
  EXPECT_EQ(second.exit_status, EXIT_HOST_ERROR);
  EXPECT_NE(second.stderr_text.find("in use by another run"), std::string::npos)
      << second.stderr_text;
  EXPECT_EQ(scratch.finish("x"), EXIT_PROGRAM);
}

}  // namespace
}  // namespace reliability
