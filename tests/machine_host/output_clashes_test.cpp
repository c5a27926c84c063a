/*
 * Checks how a run's output files are compared with its inputs, with each other and with what they
 * already hold, before anything is written. find_output_clash takes a RunFiles and gives either
 * nothing or one sentence that names both roles. The table's rows use short names, which the
 * fixture turns into real paths in a fresh RunFolder, because links and hard links can be told
 * apart only on a real file system. The last two tests cover host_run_files, which builds the
 * RunFiles from the options.
 */
#include "machine/host/output_clashes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/journal/journal_format.h"
#include "support/outside_tools.h"

namespace machine::host {
namespace {

namespace fs = std::filesystem;

// A folder of the files a run may name: an image, texts, a link to the
// image, a hard link to a text, a dangling link, a journal's beginning and
// sectors that begin a volume or a partition table.
class RunFolder {
 public:
  // The order matters at the end: a hard link needs its file to exist already, while a symbolic
  // link may be made before or without its target.
  RunFolder() {
    // The file holds 4 sectors though its boot sector counts 64, so a file shorter than its volume
    // must still be recognised.
    std::vector<uint8_t> volume(512 * 4, 0);
    // A FAT12 boot sector this machine mounts: 512-byte sectors, 1 per
    // cluster, 1 reserved, 2 FATs of 1 sector, 16 root entries, 64 sectors.
    const uint8_t boot[] = {0xEB, 0x3C, 0x90, 'M',  'S',  'W',  'I',  'N',  '4',  '.',
                            '1',  0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0x10, 0x00, 0x40,
                            0x00, 0xF8, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00};
    std::memcpy(volume.data(), boot, sizeof boot);
    // 55h AAh in the last two bytes is the signature that boot sectors and partition tables share,
    // so it alone cannot tell the kinds of file apart.
    volume[510] = 0x55;
    volume[511] = 0xAA;
    write("volume.img", volume);

    std::vector<uint8_t> table(512, 0);
    // The first partition entry begins at byte 446: its type is at +4, its first sector (63) at +8
    // and its sector count (128) at +12.
    table[446 + 4] = 0x06;  // one FAT16 partition
    table[446 + 8] = 63;
    table[446 + 12] = 0x80;
    table[510] = 0x55;
    table[511] = 0xAA;
    write("disk.img", table);

    // Holds just a jump byte, the type text at byte 82 and the signature. The sector size and
    // other fields stay zero, so these marks have to be enough for the refusal.
    std::vector<uint8_t> fat32(512, 0);
    fat32[0] = 0xEB;
    std::memcpy(fat32.data() + 82, "FAT32   ", 8);
    fat32[510] = 0x55;
    fat32[511] = 0xAA;
    write("big.img", fat32);

    // A header with the magic and nothing else, not even a valid checksum: a file counts as a
    // journal by its beginning.
    std::vector<uint8_t> journal(journal::HEADER_BYTES, 0);
    std::memcpy(journal.data(), journal::JOURNAL_MAGIC, sizeof journal::JOURNAL_MAGIC);
    write("undo.jnl", journal);

    write("notes.txt", std::vector<uint8_t>{'n', 'o', 't', 'e', 's', '\n'});
    write("keys.txt", std::vector<uint8_t>{'x'});
    // Needed by the row that names new.txt as sub/../new.txt, which resolves only if the folder
    // exists.
    fs::create_directory(path("sub"));
    // The target is relative, so it is looked up in the link's own folder, wherever the temporary
    // folder lies.
    fs::create_symlink("volume.img", path("link.img"));
    // The target is not created: two outputs can be the same file before either exists.
    fs::create_symlink("not-yet.txt", path("dangling.txt"));
    fs::create_hard_link(path("notes.txt"), path("notes-again.txt"));
  }

  std::string path(const std::string& name) const { return dir_.file(name); }

 private:
  // A function of its own because ASSERT_TRUE returns from the function it stands in, which
  // GoogleTest does not allow in a constructor.
  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(outside::write_file_bytes(path(name), bytes));
  }

  outside::TempDir dir_;
};

struct ClashCase {
  const char* name;
  std::vector<std::string> inputs;   // "role=FILE"
  std::vector<std::string> outputs;  // "--option=FILE"; "--journal=" appends
  const char* refusal;               // nullptr: no clash; "" stands for the folder
};

// GoogleTest finds this by argument type and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const ClashCase& clash, std::ostream* out) {
  *out << clash.name;
}

// Where a file has a role in the run and also holds a volume or journal, the refusal names the
// role: volume.img as both image and screen gives "the image itself". Between two outputs, the
// later one is reported against the earlier. The path shown is the output's as it was given, not
// the resolved one.
const std::vector<ClashCase>& clash_cases() {
  static const std::vector<ClashCase> all = {
      {"apart",
       {"the image itself=volume.img", "the key script=keys.txt"},
       {"--screen=screen.txt", "--trace=trace.json", "--io-log=notes.txt"},
       nullptr},
      {"output_is_the_image",
       {"the image itself=volume.img"},
       {"--screen=volume.img"},
       "--screen names the image itself (DIR/volume.img)"},
      {"output_is_a_link_to_the_image",
       {"the image itself=volume.img"},
       {"--trace=link.img"},
       "--trace names the image itself (DIR/link.img)"},
      {"image_named_through_a_link",
       {"the image itself=link.img"},
       {"--io-log=volume.img"},
       "--io-log names the image itself (DIR/volume.img)"},
      {"output_is_a_hard_link_to_the_key_script",
       {"the key script=notes-again.txt"},
       {"--screen=notes.txt"},
       "--screen names the key script (DIR/notes.txt)"},
      {"two_outputs_one_new_file",
       {},
       {"--screen=new.txt", "--trace=sub/../new.txt"},
       "--trace names the same file as --screen (DIR/sub/../new.txt)"},
      {"a_new_file_and_a_dangling_link_to_it",
       {},
       {"--screen=not-yet.txt", "--io-log=dangling.txt"},
       "--io-log names the same file as --screen (DIR/dangling.txt)"},
      {"two_existing_outputs",
       {},
       {"--screen=notes.txt", "--trace=notes-again.txt"},
       "--trace names the same file as --screen (DIR/notes-again.txt)"},
      {"io_log_over_the_journal",
       {"the image itself=volume.img"},
       {"--journal=undo.jnl", "--io-log=undo.jnl"},
       "--io-log names the same file as --journal (DIR/undo.jnl)"},
      {"journal_is_the_image",
       {"the image itself=volume.img"},
       {"--journal=volume.img"},
       "--journal names the image itself (DIR/volume.img)"},
      {"output_over_another_volume",
       {},
       {"--screen=volume.img"},
       "--screen names a file that holds a FAT volume (DIR/volume.img)"},
      {"output_over_a_fat32_volume",
       {},
       {"--trace=big.img"},
       "--trace names a file that holds a FAT volume (DIR/big.img)"},
      {"output_over_a_partition_table",
       {},
       {"--io-log=disk.img"},
       "--io-log names a file that holds a partition table (DIR/disk.img)"},
      {"output_over_a_journal",
       {},
       {"--screen=undo.jnl"},
       "--screen names a file that holds an undo journal (DIR/undo.jnl)"},
      {"journal_appends_to_a_journal", {}, {"--journal=undo.jnl"}, nullptr},
      {"journal_over_another_volume",
       {},
       {"--journal=volume.img"},
       "--journal names a file that holds a FAT volume (DIR/volume.img)"},
      {"character_devices_take_any_output",
       {"the key script=/dev/null"},
       {"--screen=/dev/null", "--trace=/dev/null"},
       nullptr},
      {"a_folder_is_no_clash", {"the image itself="}, {"--screen=screen.txt"}, nullptr},
  };
  return all;
}

class OutputClash : public ::testing::TestWithParam<ClashCase> {
 protected:
  // "DIR/x" for a name in the folder; a path from / as it is.
  std::string file(const std::string& name) const {
    // Lets a row name /dev/null, which may serve several roles at once because writing to it
    // destroys nothing.
    if (!name.empty() && name[0] == '/') return name;
    return name.empty() ? folder.path("") : folder.path(name);
  }
  std::string shown(const std::string& text) const {
    std::string result = text;
    const std::string mark = "DIR/";
    for (size_t at = result.find(mark); at != std::string::npos; at = result.find(mark, at)) {
      // The mark is replaced together with its slash, so folder.path("") has to bring the slash
      // itself.
      result.replace(at, mark.size(), folder.path(""));
    }
    return result;
  }

  // GoogleTest makes a new fixture for each case, so no case sees files left by another.
  RunFolder folder;
};

TEST_P(OutputClash, IsRefusedNamingBothRoles) {
  const ClashCase& clash = GetParam();
  RunFiles files;
  for (const std::string& input : clash.inputs) {
    // Splits at the first '='. A row that ends there has an empty name, which file() turns into
    // the folder itself.
    const size_t mark = input.find('=');
    files.inputs.push_back({input.substr(0, mark), file(input.substr(mark + 1))});
  }
  for (const std::string& output : clash.outputs) {
    const size_t mark = output.find('=');
    const std::string option = output.substr(0, mark);
    // The third field says that the output appends to a journal; that is why undo.jnl is accepted
    // for --journal but refused for --screen.
    files.outputs.push_back({option, file(output.substr(mark + 1)), option == "--journal"});
  }
  const std::optional<std::string> found = find_output_clash(files);
  if (clash.refusal == nullptr) {
    EXPECT_EQ(found, std::nullopt);
  } else {
    EXPECT_EQ(found, shown(clash.refusal));
  }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OutputClash, ::testing::ValuesIn(clash_cases()),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// A key script read from standard input is compared as the open file.
TEST(OutputClashStandardInput, KeyScriptOnStandardInputIsTheFileItIs) {
  RunFolder folder;
  HostOptions options;
  options.keys_path = "-";
  options.screen_path = folder.path("keys.txt");
  // freopen puts the key script in place of standard input, so the old descriptor is kept to be
  // put back for later tests.
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_NE(std::freopen(folder.path("keys.txt").c_str(), "r", stdin), nullptr);
  // Has to run while standard input is still the file: the path "-" says nothing, and only the
  // open descriptor shows which file it is.
  const std::optional<std::string> found = find_output_clash(host_run_files(options));
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(found,
            "--screen names the key script (standard input) (" + folder.path("keys.txt") + ")");
}

// The order of the outputs is part of the check, since it decides which option a refusal blames:
// with the journal first, a shared file is reported as --io-log naming the same file as --journal.
// The "+" marks an output that appends to a journal.
TEST(HostRunFiles, NamesEveryFileOfTheOptions) {
  HostOptions options;
  options.image_path = "a.img";
  options.keys_path = "k.txt";
  options.screen_path = "s.txt";
  options.trace_path = "t.json";
  options.io_log_path = "io.log";
  options.journal_path = "j.jnl";
  const RunFiles files = host_run_files(options);
  ASSERT_EQ(files.inputs.size(), 2u);
  EXPECT_EQ(files.inputs[0].path, "a.img");
  EXPECT_EQ(files.inputs[1].path, "k.txt");
  std::vector<std::string> outputs;
  for (const RunOutput& output : files.outputs) {
    outputs.push_back(output.option + "=" + output.path + (output.appends_to_journal ? "+" : ""));
  }
  EXPECT_EQ(outputs, (std::vector<std::string>{"--journal=j.jnl+", "--screen=s.txt",
                                               "--trace=t.json", "--io-log=io.log"}));
}

}  // namespace
}  // namespace machine::host
