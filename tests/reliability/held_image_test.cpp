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
#include "reliability/holding_run.h"
#include "reliability/program_run.h"
#include "reliability/volume_facts.h"
#include "support/host_run.h"

namespace reliability {
namespace {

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
