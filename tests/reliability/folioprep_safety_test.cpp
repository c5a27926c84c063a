// folioprep never half-writes: a refusal leaves the image byte for byte, a
// POINTER chain that is shared or broken is not usable, and a cut after any
// sector write of a successful run leaves a volume that fsck.fat finds
// nothing wrong with but clusters in no file, with POINTER usable or absent.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>

#include "reliability/image_edits.h"
#include "reliability/volume_facts.h"
#include "reliability/volume_snapshot.h"
#include "support/host_run.h"
#include "support/outside_tools.h"

namespace reliability {
namespace {

// Exit statuses of folioprep as the tests read them: check tells READY, MISSING and UNUSABLE
// apart, a refused pointer run gives HOST_ERROR, and a run stopped by --cut-after-writes gives
// POWER_CUT.
constexpr int READY = 0, MISSING = 1, HOST_ERROR = 2, POWER_CUT = 3, UNUSABLE = 4;
constexpr const char* CLOCK = "2026-01-01T00:00:00";
const std::string NOTE = "a note\r\n";

using ImageMaker = std::function<bool(const std::string& image, const outside::TempDir& dir)>;

using host::folioprep;

bool put_file(const std::string& image, const outside::TempDir& dir, const std::string& dos_path,
              const std::string& bytes) {
  const std::string host_file = dir.file("put.tmp");
  return outside::write_file_bytes(host_file, bytes) &&
         outside::mcopy_in(image, host_file, dos_path).ok();
}

// Bytes that take `count` clusters of 512 bytes.
std::string clusters_of(size_t count) {
  return std::string(count * 512, 'f');
}

// mkfs.fat with \SUB\NOTE.TXT, and POINTER of pointer_size bytes unless it is empty.
bool volume_with_sub(const std::string& image, const outside::TempDir& dir, uint64_t size_kib,
                     const std::vector<std::string>& mkfs_options,
                     const std::string& pointer_size) {
  // \SUB is made first and its note next, so on a fresh volume they take clusters 2 and 3. The
  // tests below count on those places and on the next file starting at cluster 4.
  if (!outside::mkfs_fat(image, size_kib, mkfs_options).ok() ||
      !outside::mmd(image, "\\SUB").ok() || !put_file(image, dir, "\\SUB\\NOTE.TXT", NOTE)) {
    return false;
  }
  // An empty size leaves the volume without POINTER, "default" runs folioprep without --size, and
  // other text is passed on as the size in bytes.
  if (pointer_size.empty()) return true;
  std::vector<std::string> arguments = {"pointer", image, "--clock", CLOCK};
  if (pointer_size != "default") arguments.insert(arguments.end(), {"--size", pointer_size});
  return folioprep(arguments).ok();
}

// mkfs_options replaces the default list rather than adding to it, so a caller with options of its
// own must give -F 12 again.
bool floppy(const std::string& image, const outside::TempDir& dir,
            const std::string& pointer_size = "default",
            const std::vector<std::string>& mkfs_options = {"-F", "12"}) {
  return volume_with_sub(image, dir, 1440, mkfs_options, pointer_size);
}

// \BIG.TXT of five clusters on the floppy, then one link of its chain (or,
// with `of_note`, of \SUB\NOTE.TXT's) set by `link` from BIG's chain: the
// damage another tool leaves, which fsck.fat finds.
bool spoiled_chain(const std::string& image, const outside::TempDir& dir,
                   const std::string& pointer_size, size_t at,
                   const std::function<uint32_t(const std::vector<uint32_t>&)>& link,
                   bool of_note = false) {
  if (!floppy(image, dir, pointer_size) || !put_file(image, dir, "\\BIG.TXT", clusters_of(5))) {
    return false;
  }
  // Both chains are read before the change, so link works from BIG.TXT's undamaged chain. Without
  // POINTER that file takes clusters 4 to 8, and at = 2 means cluster 6.
  Bytes bytes = outside::read_file_bytes(image);
  ImageLayout layout = image_layout(bytes).value();
  std::vector<uint32_t> big =
      cluster_chain(bytes, layout, start_cluster_of(bytes, layout, "\\BIG.TXT").value_or(0));
  std::vector<uint32_t> note = cluster_chain(
      bytes, layout, start_cluster_of(bytes, layout, "\\SUB\\NOTE.TXT").value_or(0));
  const std::vector<uint32_t>& spoiled = of_note ? note : big;
  // The size check comes before link(big), because the links index the chain up to big[3].
  return big.size() == 5 && at < spoiled.size() && set_fat_link(image, spoiled[at], link(big));
}

struct Chains {
  ImageLayout layout;
  PointerEntry pointer;
  std::vector<uint32_t> pointer_chain;
  uint16_t sub = 0;
};

// Follows the POINTER chain from the start cluster in its directory entry, so a caller that needs
// the real chain must call this before divert_into_sub changes that entry. sub is 0 when \SUB is
// not found.
Chains chains_of(const std::string& image) {
  Bytes bytes = outside::read_file_bytes(image);
  Chains chains;
  chains.layout = image_layout(bytes).value();
  chains.pointer = find_pointer_entry(bytes, chains.layout);
  chains.pointer_chain = cluster_chain(bytes, chains.layout, chains.pointer.start_cluster);
  chains.sub = start_cluster_of(bytes, chains.layout, "\\SUB").value_or(0);
  return chains;
}

// As a run stopped while diverted into \SUB leaves the entry.
bool divert_into_sub(const std::string& image) {
  Chains chains = chains_of(image);
  const size_t entry =
      size_t{chains.pointer.sector} * chains.layout.bytes_per_sector + chains.pointer.offset_bytes;
  // Bytes 26 and 27 of a directory entry hold the first cluster, low byte first: cluster 2 is
  // written as 02 00. The FAT is left alone, so POINTER's own chain stays allocated while its
  // entry leads to \SUB.
  return poke(image, entry + 26,
              {static_cast<uint8_t>(chains.sub), static_cast<uint8_t>(chains.sub >> 8)});
}

// --- Checks that fail write nothing -------------------------------------------------

struct Refusal {
  const char* name;
  ImageMaker make;
  std::vector<std::string> options;  // after "pointer IMAGE"
  const char* reason;                // in pointer's one line on standard error
  // Can differ from pointer's status: with no room for a larger POINTER the present one is still
  // READY, while an unsupported volume is HOST_ERROR for check too.
  int check_status;                  // what check says of the same volume
};

const std::vector<Refusal>& refusals() {
  static const std::vector<Refusal> all = {
      // 2,717 clusters free after POINTER; a file leaves 300 of them.
      {"no room on a nearly full floppy",
       [](const std::string& image, const outside::TempDir& dir) {
         // 262,144 bytes need 512 clusters, more than the 300 left.
         return floppy(image, dir) && put_file(image, dir, "\\FILL.BIN", clusters_of(2417));
       },
       {"--size", "262144"},
       "no room",
       READY},
      {"a full root and no POINTER",
       [](const std::string& image, const outside::TempDir& dir) {
         // \SUB and the 15 files, each under a short name, fill the 16 root entries and leave none
         // for POINTER.
         if (!floppy(image, dir, "", {"-F", "12", "-r", "16"})) return false;
         for (int index = 0; index < 15; ++index) {
           if (!put_file(image, dir, "\\R" + std::to_string(index) + ".TXT", "r")) return false;
         }
         return true;
       },
       {},
       "root directory is full",
       MISSING},
      {"1024-byte sectors",
       [](const std::string& image, const outside::TempDir& dir) {
         return floppy(image, dir, "", {"-F", "12", "-S", "1024"});
       },
       {},
       "not the standard 512 bytes per sector",
       HOST_ERROR},
      {"a root of 4096 entries",
       [](const std::string& image, const outside::TempDir& dir) {
         return volume_with_sub(image, dir, 5 * 1024, {"-F", "16", "-s", "2", "-r", "4096"}, "");
       },
       {},
       "root directory size is not supported (4096 entries",
       HOST_ERROR},
      // The root's first sector is 65,690: a 16-bit sector number cannot reach it.
      {"a root past sector 65535",
       [](const std::string& image, const outside::TempDir&) {
         // Bytes 14 and 15 of the boot sector count the reserved sectors. FFFAh is 65,530; two
         // FATs of 80 sectors follow, which puts the root at 65,690, still inside a volume of
         // 81,920 sectors.
         return outside::mkfs_fat(image, 40 * 1024, {"-F", "16"}).ok() &&
                poke(image, 14, {0xFA, 0xFF});
       },
       {},
       "root directory size is not supported (the root directory, sectors 65690",
       HOST_ERROR},
      {"FAT32",
       [](const std::string& image, const outside::TempDir&) {
         return outside::mkfs_fat(image, 40 * 1024, {"-F", "32"}).ok();
       },
       {},
       "FAT32",
       HOST_ERROR},
      {"exFAT",
       [](const std::string& image, const outside::TempDir& dir) {
         // Just the eight name bytes at offset 3 change. The rest is still a FAT12 volume, so the
         // expected reason can come only from that name.
         return floppy(image, dir, "") && poke(image, 3, {'E', 'X', 'F', 'A', 'T', ' ', ' ', ' '});
       },
       {},
       "an exFAT volume",
       HOST_ERROR},
      {"NTFS",
       [](const std::string& image, const outside::TempDir& dir) {
         return floppy(image, dir, "") && poke(image, 3, {'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '});
       },
       {},
       "an NTFS volume",
       HOST_ERROR},
      // Its third cluster reads free: a new chain would be given it.
      {"a file's chain through a cluster marked free",
       [](const std::string& image, const outside::TempDir& dir) {
         return spoiled_chain(image, dir, "", 2, [](const auto&) { return 0u; });
       },
       {"--size", "200000"},
       "the chain of \\BIG.TXT is broken (its cluster 6 is marked free): run fsck.fat first",
       MISSING},
      {"a file's chain through a cluster marked free, POINTER ready",
       [](const std::string& image, const outside::TempDir& dir) {
         // POINTER is made before BIG.TXT here, so the file no longer starts at cluster 4 and the
         // reason stops short of the number. Damage in another file's chain is enough for check to
         // call POINTER unusable.
         return spoiled_chain(image, dir, "default", 2, [](const auto&) { return 0u; });
       },
       {"--size", "200000"},
       "the chain of \\BIG.TXT is broken (its cluster",
       UNUSABLE},
      {"a file's chain in a loop",
       [](const std::string& image, const outside::TempDir& dir) {
         // big[3] links back to big[1]: clusters 5, 6, 7, then 5 again, and the end mark is never
         // reached.
         return spoiled_chain(image, dir, "", 3, [](const auto& big) { return big[1]; });
       },
       {},
       "BIG.TXT is broken (its chain runs in a loop",
       MISSING},
      {"a file's chain past the volume's end",
       [](const std::string& image, const outside::TempDir& dir) {
         // F00h is 3,840, more than the clusters of a floppy with 2,880 sectors, yet below the
         // FAT12 marks for bad clusters and chain ends, so it reads as an ordinary link.
         return spoiled_chain(image, dir, "", 1, [](const auto&) { return 0xF00u; });
       },
       {},
       "BIG.TXT is broken (its chain runs past the end of the volume",
       MISSING},
      {"two files sharing clusters",
       [](const std::string& image, const outside::TempDir& dir) {
         // The note's one cluster, 3, is linked to big[3], cluster 7: the note now runs 3, 7, 8
         // and shares the last two with BIG.TXT.
         return spoiled_chain(
             image, dir, "", 0, [](const auto& big) { return big[3]; }, true);
       },
       {},
       "is broken (its chain shares cluster",
       MISSING},
  };
  return all;
}

TEST(FolioprepSafety, ARefusalWritesNothing) {
  for (const Refusal& refusal : refusals()) {
    SCOPED_TRACE(refusal.name);
    outside::TempDir dir;
    const std::string image = dir.file("refused.img");
    ASSERT_TRUE(refusal.make(image, dir));
    // Taken after make, so the comparison at the end covers both folioprep runs, pointer and
    // check, and nothing else.
    const Bytes before = outside::read_file_bytes(image);

    std::vector<std::string> arguments = {"pointer", image};
    arguments.insert(arguments.end(), refusal.options.begin(), refusal.options.end());
    outside::CommandResult refused = folioprep(arguments);
    EXPECT_EQ(refused.exit_status, HOST_ERROR) << refused.output();
    EXPECT_NE(refused.stderr_text.find(refusal.reason), std::string::npos) << refused.output();
    EXPECT_EQ(std::count(refused.stderr_text.begin(), refused.stderr_text.end(), '\n'), 1);
    EXPECT_EQ(folioprep({"check", image}).exit_status, refusal.check_status);
    EXPECT_EQ(outside::read_file_bytes(image), before) << "the image is byte for byte as it was";
  }
}

// --- A POINTER chain shared with another file, or broken ----------------------------

struct Spoiled {
  const char* name;
  // Given the POINTER chain and \SUB's cluster: the link set at the chain's 7th cluster.
  std::function<uint32_t(const Chains&)> link;
  bool left_diverted;
  const char* reason;
};

TEST(FolioprepSafety, AShareOrBreakInThePointerChainMakesItUnusable) {
  // POINTER starts at cluster 4 on this floppy, so its 7th cluster is 10. sub + 1 is the note's
  // cluster 3, FF7h is the FAT12 mark for a bad cluster, and pointer_chain[2] is cluster 6, so the
  // loop runs from 6 to 10 and back.
  const std::vector<Spoiled> cases = {
      // FAT[10] = 2: fsck says the two share clusters.
      {"runs into \\SUB", [](const Chains& c) { return c.sub; }, false, "with \\SUB"},
      {"runs into \\SUB, left diverted there", [](const Chains& c) { return c.sub; }, true,
       "with \\SUB"},
      {"runs into \\SUB\\NOTE.TXT", [](const Chains& c) { return c.sub + 1u; }, false,
       "with \\SUB\\NOTE.TXT"},
      {"a free link", [](const Chains&) { return 0u; }, false, "is marked free"},
      {"a bad cluster", [](const Chains&) { return 0xFF7u; }, false, "is marked bad"},
      {"a link past the end", [](const Chains&) { return 0xF00u; }, false, "past the end"},
      {"a loop", [](const Chains& c) { return c.pointer_chain[2]; }, false, "loop"},
  };
  for (const Spoiled& spoiled : cases) {
    SCOPED_TRACE(spoiled.name);
    outside::TempDir dir;
    const std::string image = dir.file("spoiled.img");
    ASSERT_TRUE(floppy(image, dir));
    Chains chains = chains_of(image);
    // More than seven clusters means that the 7th holds a link to spoil and not the end mark.
    ASSERT_GT(chains.pointer_chain.size(), 7u);
    ASSERT_EQ(chains.sub, 2u);
    ASSERT_TRUE(set_fat_link(image, chains.pointer_chain[6], spoiled.link(chains)));
    if (spoiled.left_diverted) {
      ASSERT_TRUE(divert_into_sub(image));
    }
    const Bytes before = outside::read_file_bytes(image);

    outside::CommandResult check = folioprep({"check", image});
    EXPECT_EQ(check.exit_status, UNUSABLE) << check.output();
    EXPECT_NE(check.stdout_text.find(spoiled.reason), std::string::npos) << check.output();
    // check reports on standard output and pointer on standard error; both must name the same
    // cause and, below, the same remedy.
    outside::CommandResult refused = folioprep({"pointer", image});
    EXPECT_EQ(refused.exit_status, HOST_ERROR) << refused.output();
    EXPECT_NE(refused.stderr_text.find(spoiled.reason), std::string::npos) << refused.output();
    for (const std::string& said : {check.stdout_text, refused.stderr_text}) {
      EXPECT_NE(said.find("repair the volume with fsck.fat first, then delete POINTER"),
                std::string::npos)
          << said;
      EXPECT_NE(said.find("folioprep pointer again"), std::string::npos) << said;
    }
    EXPECT_EQ(outside::read_file_bytes(image), before) << "\\SUB keeps its cluster";
  }
}

// --- A cut after every write ---------------------------------------------------------

struct CutRun {
  const char* name;
  ImageMaker make;
  std::vector<std::string> options;  // after "pointer IMAGE"
  // With no POINTER before the run, a cut may leave none. In the other runs one exists already and
  // must stay usable after every cut.
  bool starts_missing;
};

// Returns an empty string when the cut image is acceptable, otherwise all findings in one text.
// Clusters in no file are not reported, since a cut may leave them.
std::string cut_problems(const std::string& image, bool may_be_missing) {
  std::string problems;
  FsckVerdict fsck = check_with_fsck(image);
  for (const std::string& shared : fsck.shared_clusters) {
    problems += "fsck.fat -n finds two files joined: " + shared + "\n";
  }
  // Two FAT copies cannot change in one sector write: between them they differ.
  if (!fsck.other_complaints.empty() || fsck.long_name_complaints != 0) {
    problems += "fsck.fat -n: " + fsck.output;
  }
  outside::CommandResult check = folioprep({"check", image});
  const bool usable =
      check.exit_status == READY || (may_be_missing && check.exit_status == MISSING);
  if (!usable) problems += "folioprep check: " + check.output();
  // Reads the note through \SUB, so a directory or file that the run wrote over shows up even when
  // the FAT is in order.
  if (outside::mtype(image, "\\SUB\\NOTE.TXT") != Bytes(NOTE.begin(), NOTE.end())) {
    problems += "\\SUB\\NOTE.TXT does not read back\n";
  }
  return problems;
}

// Builds each volume once as base.img, then repeats the same pointer run on copies of it, stopped
// after 1, 2, 3 and more sector writes, until a run gets through without being cut.
TEST(FolioprepSafety, ACutAfterAnyWriteLeavesOnlyLostClusters) {
  const std::vector<CutRun> runs = {
      // \SUB and its note take clusters 2 and 3, FILL.BIN 4 to 338: the new
      // chain, 339 to 346, crosses entry 341, which straddles two FAT sectors.
      {"a new POINTER on a floppy",
       [](const std::string& image, const outside::TempDir& dir) {
         // Entry 341 starts at byte 511 of the FAT, so setting its link changes two sectors, and a
         // cut can fall between them.
         return floppy(image, dir, "") && put_file(image, dir, "\\FILL.BIN", clusters_of(335));
       },
       {"--size", "4096"},
       true},
      {"a larger POINTER on FAT16",
       [](const std::string& image, const outside::TempDir& dir) {
         // One sector per cluster gives 2,560 KiB the 4,085 clusters that FAT16 needs. POINTER
         // grows from 8 clusters to 16.
         return volume_with_sub(image, dir, 2560, {"-F", "16", "-s", "1"}, "4096");
       },
       {"--size", "8192"},
       false},
      // The old chain, 667 to 682, ends in entry 682, which straddles two FAT
      // sectors: its end mark, freed, must never read F00h, a link outside.
      {"a smaller POINTER on a floppy",
       [](const std::string& image, const outside::TempDir& dir) {
         // The low eight bits of entry 682 are in byte 1023 of the FAT, the high four in byte
         // 1024, the next sector. Clearing the end mark FFFh with only the first of these written
         // would give F00h.
         return floppy(image, dir, "") && put_file(image, dir, "\\FILL.BIN", clusters_of(663)) &&
                folioprep({"pointer", image, "--clock", CLOCK, "--size", "8192"}).ok();
       },
       {"--size", "4096"},
       false},
      {"a diverted POINTER put back",
       [](const std::string& image, const outside::TempDir& dir) {
         return floppy(image, dir) && divert_into_sub(image);
       },
       {},
       false},
  };
  constexpr uint64_t MAX_WRITES = 1000;
  for (const CutRun& run : runs) {
    SCOPED_TRACE(run.name);
    outside::TempDir dir;
    const std::string base = dir.file("base.img");
    const std::string image = dir.file("cut.img");
    ASSERT_TRUE(run.make(base, dir));
    uint64_t cuts = 0, failed = 0;
    for (uint64_t writes = 1; writes <= MAX_WRITES; ++writes) {
      // Each cut starts from the base volume, not from what the cut before it left.
      std::filesystem::copy_file(base, image, std::filesystem::copy_options::overwrite_existing);
      std::vector<std::string> arguments = {
          "pointer", image, "--clock", CLOCK, "--cut-after-writes", std::to_string(writes)};
      arguments.insert(arguments.end(), run.options.begin(), run.options.end());
      outside::CommandResult cut = folioprep(arguments);
      // READY means that the run finished before the cut was due. It is then held to a plain fsck
      // check in place of cut_problems, which lets lost clusters pass.
      if (cut.exit_status == READY) {
        EXPECT_TRUE(outside::fsck_fat_clean(image).ok()) << "the whole run";
        break;
      }
      ++cuts;
      std::string problems =
          cut.exit_status == POWER_CUT
              ? cut_problems(image, run.starts_missing)
              : "status " + std::to_string(cut.exit_status) + ": " + cut.output();
      // failed counts each bad cut, but only the first three are written out, which keeps one
      // fault from flooding the log.
      if (!problems.empty() && ++failed <= 3)
        ADD_FAILURE() << "cut after write " << writes << ":\n" << problems;
    }
    // No cuts would mean that nothing was tested. Had the loop used up its limit, cuts would equal
    // MAX_WRITES, so a smaller count shows that the run was seen to finish.
    EXPECT_GT(cuts, 0u);
    EXPECT_LT(cuts, MAX_WRITES);
    std::cout << "[figures] folioprep pointer, " << run.name << ": " << cuts << " write cuts, "
              << failed << " failed\n";
  }
}

}  // namespace
}  // namespace reliability
