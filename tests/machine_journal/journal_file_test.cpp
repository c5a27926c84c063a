// Holding a journal file: who may hold it beside whom, what a run makes and
// takes away again, and that a file put in the made one's place is left alone.

#include "machine/journal/journal_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "machine/journal/journal_writer.h"
#include "machine_journal/journaled_volume.h"
#include "support/outside_tools.h"

namespace journal_test {
namespace {

namespace journal = machine::journal;
using journal::HeldJournal;
using journal::JournalUse;

// Labels for failure traces. The switch has no default, so a compiler that checks enum switches
// can point out a use added later; the "?" covers a value outside the enum.
const char* name_of(JournalUse use) {
  switch (use) {
    case JournalUse::RUN:
      return "run";
    case JournalUse::UNDO:
      return "undo";
    case JournalUse::CHANGES:
      return "changes";
  }
  return "?";
}

// Tries all nine ordered pairs of uses. The order matters as a case of its own: a report must be
// refused beside a run, and a run beside a report.
TEST(HeldJournal, OnlyReportsShareAJournal) {
  const JournalUse uses[] = {JournalUse::RUN, JournalUse::UNDO, JournalUse::CHANGES};
  for (JournalUse first : uses) {
    for (JournalUse second : uses) {
      SCOPED_TRACE(std::string(name_of(first)) + " then " + name_of(second));
      // A new folder for each pair, so no hold or file from the pair before can affect this one.
      outside::TempDir dir;
      const std::string path = dir.file("undo.jnl");
      ASSERT_TRUE(outside::write_file_bytes(path, std::string("FOLIOJNL")));
      // This hold has to stay alive while the second is tried. Both are in one process, so the
      // exclusion must work between two holds there, which a lock owned by the whole process would
      // not give.
      auto holder = HeldJournal::hold(path, first);
      ASSERT_TRUE(holder.ok()) << holder.error();
      auto other = HeldJournal::hold(path, second);
      const bool both_report = first == JournalUse::CHANGES && second == JournalUse::CHANGES;
      EXPECT_EQ(other.ok(), both_report) << other.error();
      if (!both_report) {
        EXPECT_NE(other.error().find(path + ": the journal is in use"), std::string::npos)
            << other.error();
      }
      // Still the eight bytes written above: neither the hold that succeeds nor the one that is
      // refused adds to or cuts the file, even for a run.
      EXPECT_EQ(outside::read_file_bytes(path).size(), 8u);
    }
  }
}

TEST(HeldJournal, OnlyARunMakesAMissingJournal) {
  const JournalUse uses[] = {JournalUse::RUN, JournalUse::UNDO, JournalUse::CHANGES};
  for (JournalUse use : uses) {
    SCOPED_TRACE(name_of(use));
    outside::TempDir dir;
    const std::string path = dir.file("undo.jnl");
    auto held = HeldJournal::hold(path, use);
    EXPECT_EQ(held.ok(), use == JournalUse::RUN) << held.error();
    // A refused undo or report must not leave an empty file behind, so the disk is checked as well
    // as the result.
    EXPECT_EQ(std::filesystem::exists(path), use == JournalUse::RUN);
    if (held.ok()) {
      EXPECT_TRUE(held->created());
    }
  }
}

TEST(HeldJournal, AMadeJournalLeftEmptyGoesAgain) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  auto held = HeldJournal::hold(path, JournalUse::RUN);
  ASSERT_TRUE(held.ok()) << held.error();
  // Called while the file is still held. Both conditions for removal are met here: this hold made
  // the file, and nothing was written to it.
  held->remove_if_unused();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(HeldJournal, WhatIsNotItsOwnEmptyFileIsNeverRemoved) {
  struct Case {
    const char* name;
    bool existed;          // the file was there before the hold
    bool written;          // bytes reached the held file
    bool replaced;         // another file took its name meanwhile
  };
  // Each case breaks one condition for removal and keeps the other two: the hold made the file,
  // the file is still empty, and the name still leads to that same file.
  const Case cases[] = {
      {"an empty file that was there", true, false, false},
      {"a made file that got bytes", false, true, false},
      {"a file put in its place", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outside::TempDir dir;
    const std::string path = dir.file("undo.jnl");
    if (c.existed) {
      ASSERT_TRUE(outside::write_file_bytes(path, std::string()));
    }
    auto held = HeldJournal::hold(path, JournalUse::RUN);
    ASSERT_TRUE(held.ok()) << held.error();
    EXPECT_EQ(held->created(), !c.existed);
    if (c.written) {
      // Written through the held descriptor, so the file that the hold made is now one byte long.
      ASSERT_EQ(::write(held->descriptor(), "x", 1), 1);
    }
    if (c.replaced) {
      // The held descriptor keeps the unlinked file alive, so the new file cannot be given the
      // same inode. Both are empty, and it is their identity on disk, not their length, that tells
      // them apart.
      ASSERT_EQ(::unlink(path.c_str()), 0);
      ASSERT_TRUE(outside::write_file_bytes(path, std::string()));
    }
    held->remove_if_unused();
    EXPECT_TRUE(std::filesystem::exists(path));
  }
}

TEST(HeldJournal, RefusesWhatIsNotARegularFile) {
  struct Case {
    const char* name;
    std::string path;
    const char* said;
  };
  outside::TempDir dir;
  // The link points to a name that does not exist. A run that followed it would create that file,
  // which the last check of this test would find.
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("link").c_str()), 0);
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
  const Case cases[] = {
      {"a device", "/dev/null", "not a regular file"},
      {"a folder", dir.file("folder"), "not a regular file"},
      {"a link", dir.file("link"), "symbolic link"},
      {"a missing folder", dir.file("none/undo.jnl"), "folder does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (JournalUse use : {JournalUse::RUN, JournalUse::UNDO, JournalUse::CHANGES}) {
      auto held = HeldJournal::hold(c.path, use);
      ASSERT_FALSE(held.ok()) << name_of(use);
      // For a missing folder the wording is checked for a run alone, the use that would have to
      // make a file there. Undo and reports must be refused too, but may say so in other words.
      if (use == JournalUse::RUN || std::string(c.said) != "folder does not exist") {
        EXPECT_NE(held.error().find(c.said), std::string::npos) << held.error();
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
}

TEST(HeldJournal, ReadsThroughItsDescriptorNotTheName) {
  outside::TempDir dir;
  const std::string path = dir.file("undo.jnl");
  ASSERT_TRUE(outside::write_file_bytes(path, std::string("held bytes")));
  auto held = HeldJournal::hold(path, JournalUse::UNDO);
  ASSERT_TRUE(held.ok()) << held.error();
  // From here the name leads to a different file with different bytes, while the hold still has
  // the first one open. Reading by name would return "another file".
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_TRUE(outside::write_file_bytes(path, std::string("another file")));
  auto bytes = held->read_all();
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "held bytes");
}

TEST(HeldJournal, AJournalLongerThanUndoCanReadIsRefusedByEveryUse) {
  outside::TempDir dir;
  const std::string path = dir.file("huge.jnl");
  machine::fat::MemoryDevice disk = small_volume();
  const auto identity = journal::identify_volume(disk).value();
  // Sparse: its length is past the bound, its blocks are not.
  ASSERT_TRUE(outside::write_file_bytes(path, journal::encode_header(identity)));
  // One byte past the bound is the shortest length that has to be refused.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(journal::MOST_JOURNAL_BYTES + 1)), 0);
  const std::string refusal = path + ": " + journal::JOURNAL_TOO_LONG;
  // A run is refused at prepare. The failed call must also leave no hold on the file, or the undo
  // hold below would find the journal in use.
  auto run = journal::JournalWriter::prepare(path, identity, {1, "run", "run"});
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), refusal);
  for (JournalUse use : {JournalUse::UNDO, JournalUse::CHANGES}) {
    // Holding succeeds for these two uses because the length is judged when the journal is read,
    // so the refusal is expected from read_journal().
    auto held = HeldJournal::hold(path, use);
    ASSERT_TRUE(held.ok()) << held.error();
    auto read = journal::read_journal(*held);
    ASSERT_FALSE(read.ok()) << name_of(use);
    EXPECT_EQ(read.error(), refusal) << name_of(use);
  }
  // An unchanged length shows that no refused use appended to the file or cut it back.
  EXPECT_EQ(std::filesystem::file_size(path), journal::MOST_JOURNAL_BYTES + 1);
}

}  // namespace
}  // namespace journal_test
