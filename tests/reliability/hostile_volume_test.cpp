// Volumes that are not what folioglyph expects, each handled without harm:
// refused by the host with one clear line, refused by the program with its
// message, or worked on without a crash, a hang or a change to anything the
// command was not asked to write. Every case runs start-up, a directory view
// and D, then leaves with X.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "reliability/fixture_images.h"
#include "reliability/image_edits.h"
#include "reliability/program_run.h"
#include "reliability/screen_messages.h"
#include "reliability/soundness.h"
#include "support/host_run.h"
#include "support/pointer_in_process.h"

namespace reliability {
namespace {

namespace m = message;

constexpr uint32_t HANG_SECONDS = 60;
// A view of \SUB to its end, then D of \SUB; Esc and X lead out of whatever a failure leaves.
const std::string SUB_KEYS =
    "v1\\SUB{Enter}{End}{Esc}{Esc}dSUB\\X.BU{Enter}\\SUB{Enter}{Esc}x{Esc}x";

using ImageMaker = std::function<bool(const std::string& image, const outside::TempDir& dir)>;

bool run_tool(const std::vector<std::string>& argv) {
  outside::CommandResult result = outside::run_command(argv, {{"MTOOLS_SKIP_CHECK", "1"}});
  EXPECT_TRUE(result.ok()) << argv[0] << ": " << result.output();
  return result.ok();
}

bool put_text(const std::string& image, const outside::TempDir& dir, const std::string& dos_path,
              const std::string& text) {
  const std::string host_file = dir.file("put.tmp");
  return outside::write_file_bytes(host_file, text) &&
         outside::mcopy_in(image, host_file, dos_path).ok();
}

// A 1.44 MB diskette made by mkfs.fat with \SUB\NOTE.TXT, and (unless the
// maker wants to lay the root out itself) a POINTER file made by folioprep.
bool floppy(const std::string& image, const outside::TempDir& dir,
            const std::vector<std::string>& mkfs_options = {"-F", "12"}, bool with_pointer = true) {
  return outside::mkfs_fat(image, 1440, mkfs_options).ok() && outside::mmd(image, "\\SUB").ok() &&
         put_text(image, dir, "\\SUB\\NOTE.TXT", "a note\r\n") &&
         (!with_pointer || run_tool({host::program_path("folioprep"), "pointer", image}));
}

// The byte offset of a directory entry's field, found through the image's own layout.
std::optional<size_t> root_entry_offset(const Bytes& image, const char* packed_name) {
  std::optional<ImageLayout> layout = image_layout(image);
  if (!layout) return std::nullopt;
  const size_t root = size_t{layout->root_first_sector} * layout->bytes_per_sector;
  for (uint32_t index = 0; index < layout->root_entries; ++index) {
    const size_t at = root + index * 32;
    if ((image[at + 11] & 0x08) == 0 && std::equal(packed_name, packed_name + 11, &image[at])) {
      return at;
    }
  }
  return std::nullopt;
}

enum class Outcome : uint8_t {
  HOST_REFUSES,     // exit 2, one line on standard error, nothing changed
  PROGRAM_REFUSES,  // start-up shows the message and ends, nothing changed
  WORKS,            // the menu comes back after the commands; only D's file is new
};

struct HostileCase {
  const char* name;
  ImageMaker make;
  std::string keys;
  Outcome outcome;
  std::string expected;  // words of the host's line, or the program's message
};

// What fsck.fat -n says beyond the file counts: a hostile volume may be
// unclean from the start, and the run must not add to it.
std::multiset<std::string> fsck_complaints(const std::string& image) {
  FsckVerdict verdict = check_with_fsck(image);
  std::multiset<std::string> complaints(verdict.other_complaints.begin(),
                                        verdict.other_complaints.end());
  if (verdict.fats_differ) complaints.insert("FATs differ");
  if (verdict.unused_clusters != 0) {
    complaints.insert("unused clusters " + std::to_string(verdict.unused_clusters));
  }
  return complaints;
}

const std::vector<HostileCase>& hostile_cases() {
  static const std::vector<HostileCase> cases = {
      {"a FAT32 volume",
       [](const std::string& image, const outside::TempDir&) {
         return outside::mkfs_fat(image, 40 * 1024, {"-F", "32"}).ok();
       },
       SUB_KEYS, Outcome::HOST_REFUSES, "FAT32"},
      {"bytes per sector 0",
       [](const std::string& image, const outside::TempDir& dir) {
         return floppy(image, dir) && poke(image, 11, {0x00, 0x00});
       },
       SUB_KEYS, Outcome::HOST_REFUSES, "bytes per sector is 0"},
      {"bytes per sector 1024",
       [](const std::string& image, const outside::TempDir& dir) {
         return floppy(image, dir, {"-F", "12", "-S", "1024"}, false) &&
                support::install_pointer_in_process(image);
       },
       SUB_KEYS, Outcome::PROGRAM_REFUSES, m::SECTOR_SIZE},
      {"bytes per sector 4096",
       [](const std::string& image, const outside::TempDir& dir) {
         return floppy(image, dir, {"-F", "12", "-S", "4096"}, false) &&
                support::install_pointer_in_process(image);
       },
       SUB_KEYS, Outcome::PROGRAM_REFUSES, m::SECTOR_SIZE},
      {"bytes per sector 65535",
       [](const std::string& image, const outside::TempDir& dir) {
         return floppy(image, dir) && poke(image, 11, {0xFF, 0xFF});
       },
       SUB_KEYS, Outcome::HOST_REFUSES, "bytes per sector is 65535"},
      {"a root of 0 entries",
       [](const std::string& image, const outside::TempDir& dir) {
         return floppy(image, dir) && poke(image, 17, {0x00, 0x00});
       },
       SUB_KEYS, Outcome::HOST_REFUSES, "FAT32"},
      {"a root of 4096 entries",
       [](const std::string& image, const outside::TempDir&) {
         return outside::mkfs_fat(image, 5 * 1024, {"-F", "16", "-s", "2", "-r", "4096"}).ok() &&
                outside::mmd(image, "\\SUB").ok() && support::install_pointer_in_process(image);
       },
       SUB_KEYS, Outcome::PROGRAM_REFUSES, m::ROOT_SIZE},
      // \MANY's third cluster links back to its first: reads stop at the loop.
      {"a cluster chain that loops",
       [](const std::string& image, const outside::TempDir&) {
         if (!copy_fixture(ImageKind::DEMO, image)) return false;
         Bytes bytes = outside::read_file_bytes(image);
         std::vector<uint32_t> chain = cluster_chain(
             bytes, *image_layout(bytes), *start_cluster_of(bytes, *image_layout(bytes), "\\MANY"));
         return chain.size() > 3 && set_fat_link(image, chain[2], chain[0]);
       },
       "v1\\MANY{Enter}{End}{Esc}{Esc}dWORK\\LOOP.BU{Enter}\\MANY{Enter}{Esc}x{Esc}x",
       Outcome::WORKS, "WORK/LOOP.BU"},
      // \PHOTOS starts at a cluster past the last one.
      {"a start cluster outside the volume",
       [](const std::string& image, const outside::TempDir&) {
         if (!copy_fixture(ImageKind::DEMO, image)) return false;
         std::optional<size_t> entry =
             root_entry_offset(outside::read_file_bytes(image), "PHOTOS     ");
         return entry && poke(image, *entry + 26, {0xF0, 0x0F});
       },
       "v1\\PHOTOS{Enter}{End}{Esc}{Esc}dWORK\\FAR.BU{Enter}\\PHOTOS{Enter}{Esc}x{Esc}x",
       Outcome::WORKS, "WORK/FAR.BU"},
      // An empty POINTER made by a user: no chain, and bytes 16-17 hold the
      // creation date, which is no cluster holding the signature.
      {"a POINTER file of size 0",
       [](const std::string& image, const outside::TempDir& dir) {
         return floppy(image, dir, {"-F", "12"}, false) && put_text(image, dir, "\\POINTER", "");
       },
       SUB_KEYS, Outcome::PROGRAM_REFUSES, m::CANNOT_REPAIR},
      // 214 files fill the root's first 13 sectors: POINTER lands in the 14th and last.
      {"the POINTER entry in the last root sector",
       [](const std::string& image, const outside::TempDir& dir) {
         if (!floppy(image, dir, {"-F", "12"}, false)) return false;
         outside::TempDir files;
         std::vector<std::string> copy{"mcopy", "-i", image};
         for (int index = 0; index < 214; ++index) {
           char short_name[16];
           std::snprintf(short_name, sizeof short_name, "R%03d.TXT", index);
           const std::string name = files.file(short_name);
           if (!outside::write_file_bytes(name, std::string("root file ") + short_name))
             return false;
           copy.push_back(name);
         }
         copy.push_back("::/");
         if (!run_tool(copy) || !run_tool({host::program_path("folioprep"), "pointer", image})) {
           return false;
         }
         Bytes bytes = outside::read_file_bytes(image);
         ImageLayout layout = *image_layout(bytes);
         return find_pointer_entry(bytes, layout).sector ==
                layout.root_first_sector + layout.root_sectors - 1;
       },
       SUB_KEYS, Outcome::WORKS, "SUB/X.BU"},
      {"a volume label named POINTER ahead of the file",
       [](const std::string& image, const outside::TempDir& dir) {
         if (!floppy(image, dir, {"-F", "12", "-n", "POINTER"})) return false;
         Bytes bytes = outside::read_file_bytes(image);
         ImageLayout layout = *image_layout(bytes);
         const size_t first_root_entry = size_t{layout.root_first_sector} * layout.bytes_per_sector;
         return std::equal(bytes.begin() + static_cast<long>(first_root_entry),
                           bytes.begin() + static_cast<long>(first_root_entry + 11),
                           "POINTER    ") &&
                bytes[first_root_entry + 11] == 0x08;
       },
       SUB_KEYS, Outcome::WORKS, "SUB/X.BU"},
      // The last quarter of the volume is missing.
      {"an image cut short in its data area",
       [](const std::string& image, const outside::TempDir& dir) {
         if (!floppy(image, dir)) return false;
         Bytes bytes = outside::read_file_bytes(image);
         bytes.resize(bytes.size() * 3 / 4);
         return outside::write_file_bytes(image, bytes);
       },
       SUB_KEYS, Outcome::HOST_REFUSES, "truncated"},
  };
  return cases;
}

TEST(HostileVolume, EachIsHandledWithoutHarm) {
  for (const HostileCase& c : hostile_cases()) {
    SCOPED_TRACE(c.name);
    outside::TempDir dir;
    const std::string image = dir.file("hostile.img");
    ASSERT_TRUE(c.make(image, dir));
    const Bytes before = outside::read_file_bytes(image);
    ProgramRun run = run_program({image, c.keys, {}, Trace::ON, "folioglyph", HANG_SECONDS}, dir);
    const Bytes after = outside::read_file_bytes(image);
    switch (c.outcome) {
      case Outcome::HOST_REFUSES:
        EXPECT_EQ(run.exit_status, EXIT_HOST_ERROR) << run.stderr_text;
        EXPECT_NE(run.stderr_text.find(c.expected), std::string::npos) << run.stderr_text;
        EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'), 1)
            << run.stderr_text;
        EXPECT_EQ(after, before) << "a refused volume is left alone";
        break;
      case Outcome::PROGRAM_REFUSES:
        EXPECT_EQ(run.exit_status, EXIT_PROGRAM) << run.stderr_text;
        ASSERT_FALSE(run.screens.empty());
        EXPECT_TRUE(run.screens.front().shows(c.expected)) << run.trace_text();
        EXPECT_FALSE(run.showed(m::MENU_TITLE)) << run.trace_text();
        EXPECT_EQ(after, before) << "a refusing start-up writes nothing";
        break;
      case Outcome::WORKS: {
        EXPECT_EQ(run.exit_status, EXIT_PROGRAM) << run.stderr_text;
        EXPECT_TRUE(run.last_wait().shows(m::MENU_TITLE)) << run.trace_text();
        ImageLayout layout = *image_layout(before);
        PointerEntry was = find_pointer_entry(before, layout);
        PointerEntry is = find_pointer_entry(after, layout);
        EXPECT_EQ(is.start_cluster, was.start_cluster);
        EXPECT_EQ(is.saved_cluster, was.start_cluster);
        FileTree files_before = short_name_tree(before, layout);
        FileTree files_after = short_name_tree(after, layout);
        EXPECT_TRUE(tree_differences(files_before, files_after, {c.expected}).empty())
            << join_lines(tree_differences(files_before, files_after, {c.expected}));
        EXPECT_EQ(files_after.count(c.expected), 1u) << c.expected;
        outside::TempDir original;
        const std::string original_image = original.file("before.img");
        ASSERT_TRUE(outside::write_file_bytes(original_image, before));
        EXPECT_EQ(fsck_complaints(image), fsck_complaints(original_image))
            << check_with_fsck(image).output;
        break;
      }
    }
  }
}

}  // namespace
}  // namespace reliability
