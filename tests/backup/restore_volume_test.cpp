// RESTORE and REPLACE on FAT16 volumes made by mkfs.fat and mtools, run
// in-process: every refusal leaves the image byte for byte as it was (its
// POINTER entry already holding its saved cluster, as the image tool leaves
// it), and a restore of more than one block writes the adjusted back-up from
// memory in blocks of 20,000 bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backup/replace_rig.h"
#include "support/numbered_files.h"

namespace replace_test {
namespace {

// Shown once the adjusted back-up has been written, so the refusal cases assert its absence and
// the successful runs its presence.
const std::string RESTORED = "{{{{{{{ Directory has been \"Restored\" }}}}}}}";
// The two unfound messages tell the direction of the failed match. This one means that the target
// holds an entry the back-up lacks, such as EXTRA.TXT added to \COPY; BACKUP_ENTRY_UNFOUND means
// that the back-up holds an entry the target lacks, such as a deleted B.TXT.
const std::string UNFOUND = "A file/s or dir/s in \"target\" dir unfound in file (aborting) ";
// Comes before the proceed question, so a run ended there with Esc shows it too. It is no sign
// that anything was written.
const std::string ALL_FOUND = "All files/dirs in \"target\" dir were found in file.";
const std::string BACKUP_ENTRY_UNFOUND =
    "A file/s or dir/s in file unfound in \"target\" dir (aborting) ";
const std::string POINTER_AS_BACKUP = "\"POINTER\" can`t be the BackUp file ";
const std::string NOT_OF_TARGET = "\"BackUp\" file isn`t of the \"target\" dir ";

::testing::AssertionResult mdel(const std::string& image, const std::string& dos_path) {
  // MTOOLS_SKIP_CHECK turns off the checks mtools makes on the volume's geometry, which could
  // otherwise reject the image before the command runs.
  outside::CommandResult deleted = outside::run_command(
      {"mdel", "-i", image, outside::mtools_path(dos_path)}, {{"MTOOLS_SKIP_CHECK", "1"}});
  if (deleted.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "mdel " << dos_path << ": " << deleted.output();
}

// \COPY\B.TXT deleted after the back-up was made, and its clusters given to
// a new file elsewhere: the back-up's B.TXT still points at them.
void lose_a_file_to_another(ReplaceRig& rig) {
  ASSERT_TRUE(mdel(rig.image, "\\COPY\\B.TXT"));
  // 3,000 bytes take two clusters of 2,048, more than the single cluster B.TXT gave up.
  ASSERT_TRUE(rig.put_file("\\NEWER.TXT", std::string(3000, 'n')));
}

std::vector<uint8_t> bytes_of(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// \WORK with long names, its back-ups in \BK, and \COPY: the same files
// under their short names only, at other clusters and in another order, as
// a copy made in DOS mode leaves them. \EMPTY.TXT has no clusters.
void make_rescue_volume(ReplaceRig& rig) {
  rig.format_fat16();
  ASSERT_TRUE(rig.mmd("\\BK"));
  ASSERT_TRUE(rig.mmd("\\WORK"));
  // Stored under the alias ALONGN~1.TXT, as "Sub Folder" is under SUBFOL~1. The copy below spells
  // these aliases out, so the names in both places must change together.
  ASSERT_TRUE(rig.put_file("\\WORK\\A long name.txt", "the long one\r\n"));
  ASSERT_TRUE(rig.put_file("\\WORK\\B.TXT", "the short one\r\n"));
  ASSERT_TRUE(rig.mmd("\\WORK\\Sub Folder"));
  ASSERT_TRUE(rig.put_file("\\WORK\\Sub Folder\\C.TXT", "inside\r\n"));
  ASSERT_TRUE(rig.mmd("\\COPY"));
  // The entries are created in the reverse of \WORK's order, so a RESTORE that paired entries by
  // position instead of by name would give them the wrong clusters.
  ASSERT_TRUE(rig.mmd("\\COPY\\SUBFOL~1"));
  ASSERT_TRUE(rig.put_file("\\COPY\\SUBFOL~1\\C.TXT", "inside\r\n"));
  ASSERT_TRUE(rig.put_file("\\COPY\\B.TXT", "the short one\r\n"));
  ASSERT_TRUE(rig.put_file("\\COPY\\ALONGN~1.TXT", "the long one\r\n"));
  ASSERT_TRUE(rig.put_file("\\EMPTY.TXT", ""));
  // Fails here if mtools generates other aliases than the ones typed into \COPY, rather than later
  // as a puzzling unmatched name.
  ASSERT_EQ(outside::mdir_names(rig.image, "\\WORK"),
            (std::vector<std::string>{".", "..", "ALONGN~1.TXT", "B.TXT", "SUBFOL~1"}));
  // The whole cluster chain, with the zero bytes after the last entry, and not just the entries in
  // use.
  std::vector<uint8_t> backup = rig.chain_bytes("\\WORK");
  ASSERT_TRUE(rig.put_file("\\BK\\WORK.BU", backup));
  ASSERT_TRUE(rig.put_file("\\BK\\EMPTY.BU", ""));
  // The longest back-up that RESTORE accepts. 64,999 is 2,031 entries of 32 bytes and 7 bytes
  // over, so the same file also serves as the back-up that is not whole entries. The zero padding
  // reads as the end of the directory.
  backup.resize(64999, 0);
  ASSERT_TRUE(rig.put_file("\\BK\\NEAR.BU", backup));
  // One byte more reaches the limit, and RESTORE refuses the file.
  backup.resize(65000, 0);
  ASSERT_TRUE(rig.put_file("\\BK\\LONG.BU", backup));
  // Done last, so an image read after this function already contains the installed POINTER, and
  // its installation does not count as a change made by a run.
  rig.install_pointer();
}

// One run that must write nothing. In the keys R1 starts RESTORE and R2 REPLACE, P agrees to the
// proceed question, k answers a message that waits for a key, and X ends the program. A P before
// the k means that the refusal comes after that question; a k straight after the back-up's name
// means that it comes before the target is asked for.
struct NothingWritten {
  const char* name;
  std::string keys;
  std::string message;
  std::function<void(ReplaceRig&)> change = nullptr;  // made before the run
};

TEST(RestoreVolume, RefusalsLeaveTheImageAsItWas) {
  ReplaceRig rig;
  make_rescue_volume(rig);
  // Every case starts from these bytes, so the cases do not depend on their order.
  const std::vector<uint8_t> base = rig.image_bytes();
  auto read_only_pointer = [](ReplaceRig& changed) {
    changed.build([](machine::image::VolumeBuilder& builder) {
      // 0x21 is read-only (0x01) together with archive (0x20).
      ASSERT_TRUE(builder.set_attributes("\\POINTER", 0x21).ok());
    });
  };
  // An empty back-up fails differently in the two commands: RESTORE finds none of the target's
  // entries in it and reports UNFOUND, while REPLACE has nothing to match and reports that it
  // could not replace. The POINTER cases spell one file in four ways, so comparing the typed text
  // with a fixed name would not be enough to pass them.
  const NothingWritten cases[] = {
      {"REPLACE onto the root", "R2\\BK\\WORK.BU{Enter}\\{Enter}kX",
       "\"Replacing\" root directory is NOT allowed "},
      {"RESTORE onto the root", "R1\\BK\\WORK.BU{Enter}\\{Enter}kX",
       "\"Restoring\" Root directory is NOT allowed "},
      {"REPLACE through a read-only POINTER", "R2\\BK\\WORK.BU{Enter}\\COPY{Enter}kX",
       " Access Denied (Read Only or other reason?) ", read_only_pointer},
      {"RESTORE through a read-only POINTER", "R1\\BK\\WORK.BU{Enter}\\COPY{Enter}PkX",
       " Access Denied (Read Only or other reason?) ", read_only_pointer},
      {"REPLACE onto an empty file", "R2\\BK\\WORK.BU{Enter}\\EMPTY.TXT{Enter}kX",
       "\"Target\" has no clusters to overwrite (NOT a sub-directory) "},
      {"RESTORE onto an empty file", "R1\\BK\\WORK.BU{Enter}\\EMPTY.TXT{Enter}kX",
       "\"Target\" has no clusters to overwrite (NOT a sub-directory) "},
      {"RESTORE onto a file that has clusters", "R1\\BK\\WORK.BU{Enter}\\COPY\\B.TXT{Enter}PkX",
       "\"Target\" has no clusters to overwrite (NOT a sub-directory) "},
      {"REPLACE with an empty back-up", "R2\\BK\\EMPTY.BU{Enter}\\COPY{Enter}kX",
       "ERROR: Could NOT \"Replace/Restore\" sub-directory (may be Read Only?)"},
      {"RESTORE with an empty back-up", "R1\\BK\\EMPTY.BU{Enter}\\COPY{Enter}kX", UNFOUND},
      {"RESTORE with a back-up of 65,000 bytes", "R1\\BK\\LONG.BU{Enter}kX",
       "Sorry, the directory is too long (exceeds buffer) "},
      {"RESTORE with a back-up of 64,999 bytes, Esc at the question",
       "R1\\BK\\NEAR.BU{Enter}\\COPY{Enter}{Esc}X", ALL_FOUND},
      {"RESTORE onto a copy holding a file the back-up lacks",
       "R1\\BK\\WORK.BU{Enter}\\COPY{Enter}kX", UNFOUND,
       [](ReplaceRig& changed) { ASSERT_TRUE(changed.put_file("\\COPY\\EXTRA.TXT", "x")); }},
      {"RESTORE onto a directory whose long-name entries have twins in the back-up",
       "R1\\BK\\WORK.BU{Enter}\\WORK{Enter}kX", UNFOUND},
      {"RESTORE, Esc at the proceed question", "R1\\BK\\WORK.BU{Enter}\\COPY{Enter}{Esc}X",
       ALL_FOUND},
      {"REPLACE, Esc at the back-up prompt", "R2{Esc}X", "  ABORTED"},
      {"RESTORE, Esc at the back-up prompt", "R1{Esc}X", "Enter directory BackUp filename >"},
      {"REPLACE, Esc at the target prompt", "R2\\BK\\WORK.BU{Enter}{Esc}X",
       " Enter Path\\Dir Name >"},
      {"RESTORE onto a copy that lost a file whose clusters another file took",
       "R1\\BK\\WORK.BU{Enter}\\COPY{Enter}kX", BACKUP_ENTRY_UNFOUND, lose_a_file_to_another},
      {"RESTORE onto a copy where a file became a directory",
       "R1\\BK\\WORK.BU{Enter}\\COPY{Enter}kX", BACKUP_ENTRY_UNFOUND,
       [](ReplaceRig& changed) {
         // The file goes first to free the name. The new directory then has the same 11 bytes as
         // the back-up's B.TXT but another kind of entry, so an equal name alone must not count as
         // a match.
         ASSERT_TRUE(mdel(changed.image, "\\COPY\\B.TXT"));
         ASSERT_TRUE(changed.mmd("\\COPY\\B.TXT"));
       }},
      {"RESTORE onto a copy where a directory became a file",
       "R1\\BK\\WORK.BU{Enter}\\COPY{Enter}kX", BACKUP_ENTRY_UNFOUND,
       [](ReplaceRig& changed) {
         // mrd removes only an empty directory, so C.TXT has to go before SUBFOL~1.
         ASSERT_TRUE(mdel(changed.image, "\\COPY\\SUBFOL~1\\C.TXT"));
         outside::CommandResult removed = outside::run_command(
             {"mrd", "-i", changed.image, "::/COPY/SUBFOL~1"}, {{"MTOOLS_SKIP_CHECK", "1"}});
         ASSERT_TRUE(removed.ok()) << removed.output();
         ASSERT_TRUE(changed.put_file("\\COPY\\SUBFOL~1", "now a file"));
       }},
      {"REPLACE from POINTER by its full name", "R2\\POINTER{Enter}kX", POINTER_AS_BACKUP},
      {"REPLACE from POINTER by a relative name in lower case", "R2pointer{Enter}kX",
       POINTER_AS_BACKUP},
      {"REPLACE from POINTER with a drive and a trailing dot", "R2c:\\Pointer.{Enter}kX",
       POINTER_AS_BACKUP},
      {"REPLACE from POINTER reached through ..", "R2\\BK\\..\\POINTER{Enter}kX",
       POINTER_AS_BACKUP},
      {"REPLACE from another directory's back-up", "R2\\BK\\WORK.BU{Enter}\\COPY{Enter}kX",
       NOT_OF_TARGET},
      {"REPLACE from a back-up that is not whole entries",
       "R2\\BK\\NEAR.BU{Enter}\\WORK{Enter}kX", NOT_OF_TARGET},
      {"REPLACE from a back-up of the root", "R2\\BK\\ROOT.BU{Enter}\\WORK{Enter}kX",
       NOT_OF_TARGET,
       [](ReplaceRig& changed) {
         // The back-up is made by D itself in a run of its own. That run alters the image, which
         // is harmless here because the reference bytes are read after the change.
         ASSERT_TRUE(changed.run("D\\BK\\ROOT.BU{Enter}\\{Enter}X").ended_cleanly());
       }},
      {"REPLACE from a hex image of the target", "R2\\BK\\WORK.HEX{Enter}\\WORK{Enter}kX",
       NOT_OF_TARGET,
       [](ReplaceRig& changed) {
         // C saves the right directory, but as hex text and not as raw entries, so coming from the
         // target is not enough for REPLACE.
         ASSERT_TRUE(changed.run("C\\BK\\WORK.HEX{Enter}\\WORK{Enter}X").ended_cleanly());
       }},
      {"REPLACE from a file that is no back-up", "R2\\COPY\\B.TXT{Enter}\\WORK{Enter}kX",
       NOT_OF_TARGET},
      {"REPLACE over a file named by a typo", "R2\\BK\\WORK.BU{Enter}\\COPY\\B.TXT{Enter}kX",
       NOT_OF_TARGET},
  };
  for (const NothingWritten& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes whatever the previous case and its change left behind.
    ASSERT_TRUE(outside::write_file_bytes(rig.image, base));
    if (c.change) c.change(rig);
    // Must follow the change and precede the run, so that only the run's own writes can make the
    // comparison fail.
    const std::vector<uint8_t> before = rig.image_bytes();

    WriteBackRun run = rig.run(c.keys);

    EXPECT_TRUE(run.ended_cleanly()) << run.screen(run.waits.size() - 1);
    EXPECT_TRUE(run.showed(c.message)) << run.screen(run.waits.size() - 1);
    EXPECT_FALSE(run.showed(RESTORED));
    // Catches a write that puts back the same bytes, which the comparison of the images could not
    // see.
    for (const PointerRwCall& call : run.pointer_rw_calls) {
      EXPECT_NE(call.kind, PointerRwCall::Kind::WRITE);
    }
    // Compared inside EXPECT_TRUE so that a failure does not print two whole images, as EXPECT_EQ
    // would try to do.
    EXPECT_TRUE(rig.image_bytes() == before) << "the image changed";
  }
}

// The live entries' start clusters by name (the 11 bytes), "." and ".." included.
std::map<std::string, uint16_t> clusters_by_name(const std::vector<uint8_t>& directory) {
  std::map<std::string, uint16_t> clusters;
  // A first byte of 0 ends the directory, 0xE5 marks a deleted entry and attribute 0x0F a
  // long-name entry. The last two are skipped because their bytes 26-27 are not the start cluster
  // of a live file.
  for (size_t at = 0; at + 32 <= directory.size() && directory[at] != 0; at += 32) {
    if (directory[at] == 0xE5 || directory[at + 11] == 0x0F) continue;
    clusters[std::string(directory.begin() + at, directory.begin() + at + 11)] =
        load_u16(directory, at + 26);
  }
  return clusters;
}

TEST(RestoreVolume, ALongBackUpIsWrittenFromMemoryInBlocksOf20000Bytes) {
  ReplaceRig rig;
  rig.format_fat16();
  ASSERT_TRUE(rig.mmd("\\BK"));
  // 700 files in \BIG; the same names in \TWIN, in the other order, with other contents.
  rig.build([](machine::image::VolumeBuilder& builder) {
    ASSERT_TRUE(builder.make_directory("\\BIG").ok());
    ASSERT_TRUE(builder.make_directory("\\TWIN").ok());
    const fixtures::NumberedFiles big{
        .directory = "\\BIG",
        .digits = 7,
        .first = 1,
        .count = 700,
        .contents = [](const std::string& name, int) { return "big " + name; }};
    fixtures::NumberedFiles twin = big;
    twin.directory = "\\TWIN";
    // Puts equal names at different positions, so the clusters come out right only when entries
    // are matched by name.
    twin.order = fixtures::NumberedFiles::Order::DOWN;
    twin.contents = [](const std::string& name, int) { return "twi " + name; };
    ASSERT_TRUE(fixtures::add_numbered_files(builder, big));
    ASSERT_TRUE(fixtures::add_numbered_files(builder, twin));
  });
  const std::vector<uint8_t> backup = rig.chain_bytes("\\BIG");
  // 700 files with "." and ".." are 702 entries, or 22,464 bytes, which whole clusters round up to
  // 22,528.
  ASSERT_EQ(backup.size(), 22528u);
  ASSERT_TRUE(rig.put_file("\\BK\\BIG.BU", backup));
  rig.install_pointer();
  // Has to be read before the run, which overwrites \TWIN's entries.
  const std::map<std::string, uint16_t> twin_clusters = clusters_by_name(rig.chain_bytes("\\TWIN"));
  ASSERT_EQ(twin_clusters.size(), 702u);

  WriteBackRun run = rig.run("R1\\BK\\BIG.BU{Enter}\\TWIN{Enter}PX");

  EXPECT_TRUE(run.ended_cleanly());
  EXPECT_TRUE(run.showed(RESTORED));
  // The first block holds exactly 625 entries of 32 bytes, and the rest is 22,528 - 20,000 = 2,528
  // bytes.
  EXPECT_EQ(run.writes(), (std::vector<Transfer>{{0, 20000}, {20000, 2528}}));
  // The back-up with the twin's start clusters in bytes 26-27, and nothing else changed.
  std::vector<uint8_t> expected = backup;
  // No entry is skipped, since \BIG has neither deleted nor long-name entries. The "." entry is
  // adjusted too: it must name \TWIN's own cluster and not \BIG's. A name missing from the map
  // makes at() throw.
  for (size_t at = 0; at + 32 <= expected.size() && expected[at] != 0; at += 32) {
    uint16_t cluster =
        twin_clusters.at(std::string(expected.begin() + at, expected.begin() + at + 11));
    // Low byte first: cluster 0x0123 is stored as 0x23, 0x01.
    expected[at + 26] = static_cast<uint8_t>(cluster);
    expected[at + 27] = static_cast<uint8_t>(cluster >> 8);
  }
  EXPECT_TRUE(rig.chain_bytes("\\TWIN") == expected);
  // One file from each block: the entry of F0000001 lies at byte 64 and that of F0000700 at byte
  // 22,432. Reading "big" here would mean that the back-up's cluster was kept.
  EXPECT_EQ(rig.file("\\TWIN\\F0000001.TXT"), bytes_of("twi F0000001.TXT"));
  EXPECT_EQ(rig.file("\\TWIN\\F0000700.TXT"), bytes_of("twi F0000700.TXT"));
  // Entries still pointing at \BIG's files would show up here as clusters shared by two files.
  outside::CommandResult fsck = outside::fsck_fat_clean(rig.image);
  EXPECT_TRUE(fsck.ok()) << fsck.output();
}

TEST(RestoreVolume, MatchedFilesTakeTheirLiveSizes) {
  ReplaceRig rig;
  make_rescue_volume(rig);
  // B.TXT grew in the copy after the back-up was made; C.TXT shrank.
  const std::string grown(5000, 'g');
  // The back-up still records 15 bytes for B.TXT. If that size were restored, the file would be
  // cut to its first 15 bytes while its chain held three clusters.
  ASSERT_TRUE(rig.put_file("\\COPY\\B.TXT", grown));
  // The size of C.TXT is kept in SUBFOL~1's own cluster, which a restore of \COPY does not write.
  ASSERT_TRUE(rig.put_file("\\COPY\\SUBFOL~1\\C.TXT", "in"));
  // Read by the alias now and by the long name after the run, so the comparison also shows that
  // the long name leads to the copy's data.
  const std::vector<uint8_t> other_before = rig.file("\\COPY\\ALONGN~1.TXT");

  WriteBackRun run = rig.run("R1\\BK\\WORK.BU{Enter}\\COPY{Enter}PX");

  EXPECT_TRUE(run.ended_cleanly()) << run.screen(run.waits.size() - 1);
  EXPECT_TRUE(run.showed(RESTORED));
  EXPECT_EQ(rig.file("\\COPY\\B.TXT"), bytes_of(grown));
  EXPECT_EQ(rig.file("\\COPY\\A long name.txt"), other_before);
  // This is the back-up's order; \COPY itself was filled the other way round.
  EXPECT_EQ(outside::mdir_names(rig.image, "\\COPY"),
            (std::vector<std::string>{".", "..", "ALONGN~1.TXT", "B.TXT", "SUBFOL~1"}));
  outside::CommandResult fsck = outside::fsck_fat_clean(rig.image);
  EXPECT_TRUE(fsck.ok()) << fsck.output();
}

// D and C refuse to write their output into the directory they copy: the
// output file is left empty, as an Esc at the target prompt leaves it.
TEST(RestoreVolume, DAndCRefuseAnOutputInsideTheirTarget) {
  const std::string OUTPUT_IN_TARGET = "Creating file in \"target\" dir NOT allowed ";
  // One run of D or C: the keys, the file it creates, and whether the output must be refused.
  struct Case {
    const char* keys;
    const char* output;
    bool refused;
  };
  // The third case reaches \COPY through SUBFOL~1\.. and types the target in lower case without a
  // backslash, so the two directories must be compared after the paths are resolved. The last one
  // writes into the parent of its target, which is allowed.
  const Case cases[] = {
      {"D\\COPY\\X.BU{Enter}\\COPY{Enter}kX", "\\COPY\\X.BU", true},
      {"C\\COPY\\X.HEX{Enter}\\COPY{Enter}kX", "\\COPY\\X.HEX", true},
      {"D\\COPY\\SUBFOL~1\\..\\X.BU{Enter}copy{Enter}kX", "\\COPY\\X.BU", true},
      {"D\\COPY\\X.BU{Enter}\\COPY\\SUBFOL~1{Enter}X", "\\COPY\\X.BU", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // A new volume for each case, since even a refused run leaves an empty output file behind.
    ReplaceRig rig;
    make_rescue_volume(rig);

    WriteBackRun run = rig.run(c.keys);

    EXPECT_TRUE(run.ended_cleanly()) << run.screen(run.waits.size() - 1);
    EXPECT_EQ(run.showed(OUTPUT_IN_TARGET), c.refused) << run.screen(run.waits.size() - 1);
    EXPECT_EQ(run.showed("File was Created"), !c.refused);
    // mtype fails on a missing file, so this shows that the refused output exists and is merely
    // empty.
    outside::CommandResult typed = outside::mtype_command(rig.image, c.output);
    EXPECT_TRUE(typed.ok()) << typed.output();
    EXPECT_EQ(rig.file(c.output).empty(), c.refused);
    outside::CommandResult fsck = outside::fsck_fat_clean(rig.image);
    EXPECT_TRUE(fsck.ok()) << fsck.output();
  }
}

// A full one-cluster directory and its copy, whose three deleted temporary
// files pushed its last three entries into a second cluster: the back-up
// holds no end entry, so those three would stay visible beside the restored
// ones.
TEST(RestoreVolume, RefusesACopyWhoseEntriesRunPastTheBackUp) {
  ReplaceRig rig;
  rig.format_fat16();
  ASSERT_TRUE(rig.mmd("\\BK"));
  ASSERT_TRUE(rig.mmd("\\FULL"));
  ASSERT_TRUE(rig.mmd("\\COPY"));
  // 62 files with "." and ".." make 64 entries of 32 bytes, which fill a cluster of 2,048 bytes
  // exactly.
  const fixtures::NumberedFiles files{.directory = "\\FULL", .first = 1, .count = 62};
  ASSERT_TRUE(fixtures::mcopy_numbered_files(rig.image, files).ok());
  // Copied first, so they take slots ahead of the 62 files: 2 + 3 + 62 = 67 entries, three more
  // than the first cluster holds.
  fixtures::NumberedFiles temporary{
      .directory = "\\COPY", .prefix = "T", .extension = ".TMP", .first = 1, .count = 3};
  ASSERT_TRUE(fixtures::mcopy_numbered_files(rig.image, temporary).ok());
  fixtures::NumberedFiles copied = files;
  copied.directory = "\\COPY";
  ASSERT_TRUE(fixtures::mcopy_numbered_files(rig.image, copied).ok());
  // Deleted only after the other files are in place; earlier, their slots could have been used
  // again and \COPY would have stayed within one cluster.
  for (int number = 1; number <= 3; ++number) {
    ASSERT_TRUE(mdel(rig.image, "\\COPY\\" + temporary.name(number)));
  }
  const std::vector<uint8_t> backup = rig.chain_bytes("\\FULL");
  ASSERT_EQ(backup.size(), rig.cluster_bytes());
  // A zero first byte in the last slot would be an end entry, and the restored directory would
  // then stop before its second cluster.
  ASSERT_NE(backup[backup.size() - 32], 0) << "the back-up must hold no end entry";
  ASSERT_EQ(rig.chain_length("\\COPY"), 2u);
  ASSERT_TRUE(rig.put_file("\\BK\\FULL.BU", backup));
  rig.install_pointer();
  const std::vector<uint8_t> before = rig.image_bytes();

  WriteBackRun run = rig.run("R1\\BK\\FULL.BU{Enter}\\COPY{Enter}kX");

  EXPECT_TRUE(run.ended_cleanly()) << run.screen(run.waits.size() - 1);
  // Every name in the back-up does exist in \COPY, yet the refusal uses the same message as for a
  // missing entry.
  EXPECT_TRUE(run.showed(BACKUP_ENTRY_UNFOUND)) << run.screen(run.waits.size() - 1);
  EXPECT_TRUE(rig.image_bytes() == before) << "the image changed";
}

}  // namespace
}  // namespace replace_test
