// An output option pointed at one of the run's inputs (the image, its
// journal, the key script, a document), at another output, or at a file
// that holds a volume, a partition table or a journal: each program refuses
// the run with one line naming both, status 2, and every file of the folder
// is left byte for byte as it was, none made.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/host_run.h"
#include "support/outside_tools.h"

namespace {

namespace fs = std::filesystem;

constexpr int HOST_ERROR = 2;
constexpr const char* DOCUMENTS[] = {"READ-ME.DOC", "FOL-GLY.DOC", "IMPROVE.DOC", "OTH-PGMS.DOC"};
// Diverts POINTER, so it writes the root directory: a journal is made.
constexpr const char* VIEW_KEYS = "v1\\WORK\\DOCS{Enter}{Esc}{Esc}x";

// Every file under a folder, a link as its target's text, so that a
// changed, made or removed file shows.
std::map<std::string, std::vector<uint8_t>> snapshot(const std::string& folder) {
  // Keys are paths relative to the folder, and the map sorts them, so two snapshots compare equal
  // whatever order the iterator gives.
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // The link test comes first because is_regular_file() follows links: link.img would otherwise
    // be read as my.img's bytes, and a link replaced by a copy of its target would go unnoticed.
    if (entry.is_symlink()) {
      const std::string target = fs::read_symlink(entry.path()).string();
      files[name + " ->"] = std::vector<uint8_t>(target.begin(), target.end());
    } else if (entry.is_regular_file()) {
      files[name] = outside::read_file_bytes(entry.path().string());
    } else {
      files[name + "/"] = {};
    }
  }
  return files;
}

struct ClashRun {
  // Becomes the end of the gtest test name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* program;
  std::vector<std::string> arguments;  // "DIR/x" is x in the test's folder
  bool in_documents_folder;            // started in DIR/docs
  // Compared whole, after the program's name and a colon, so a second line or other wording fails
  // the case. DIR/ is filled in here as in the arguments.
  const char* refusal;                 // what the one stderr line holds
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ClashRun;
// without it a failing case would be printed as raw bytes.
void PrintTo(const ClashRun& run, std::ostream* out) {
  *out << run.name;
}

const std::vector<ClashRun>& clash_runs() {
  static const std::vector<ClashRun> all = {
      // The image name forgotten after --screen: the run would be on the demo volume.
      {"forgotten_image_name",
       "folioglyph",
       {"--keys", "DIR/k.txt", "--screen", "DIR/my.img"},
       false,
       "--screen names a file that holds a FAT volume (DIR/my.img)"},
      {"screen_is_the_image",
       "folioglyph",
       {"--keys", "DIR/k.txt", "--screen", "DIR/my.img", "DIR/my.img"},
       false,
       "--screen names the image itself (DIR/my.img)"},
      {"trace_through_a_link_to_the_image",
       "folioglyph",
       {"--keys", "DIR/k.txt", "--trace", "DIR/link.img", "DIR/my.img"},
       false,
       "--trace names the image itself (DIR/link.img)"},
      {"scratch_io_log_is_the_image",
       "folioglyph",
       {"--scratch", "--keys", "DIR/k.txt", "--io-log", "DIR/my.img", "DIR/my.img"},
       false,
       "--io-log names the image itself (DIR/my.img)"},
      {"io_log_is_the_journal",
       "folioglyph",
       {"--keys", "DIR/k.txt", "--journal", "DIR/run.jnl", "--io-log", "DIR/run.jnl",
        "DIR/journaled.img"},
       false,
       "--io-log names the same file as --journal (DIR/run.jnl)"},
      {"journal_is_the_image",
       "folioglyph",
       {"--keys", "DIR/k.txt", "--journal", "DIR/my.img", "DIR/my.img"},
       false,
       "--journal names the image itself (DIR/my.img)"},
      {"screen_is_the_key_script",
       "folioglyph",
       {"--keys", "DIR/k.txt", "--screen", "DIR/k.txt", "DIR/my.img"},
       false,
       "--screen names the key script (DIR/k.txt)"},
      {"screen_over_a_partition_table",
       "folioglyph",
       {"--keys", "DIR/k.txt", "--screen", "DIR/disk.img"},
       false,
       "--screen names a file that holds a partition table (DIR/disk.img)"},
      {"trace_over_a_journal",
       "folioglyph",
       {"--keys", "DIR/k.txt", "--trace", "DIR/run.jnl"},
       false,
       "--trace names a file that holds an undo journal (DIR/run.jnl)"},
      {"changes_is_the_image",
       "folioglyph",
       {"--scratch", "--keys", "DIR/k.txt", "--changes", "DIR/my.img", "DIR/my.img"},
       false,
       "--changes names the image itself (DIR/my.img)"},
      {"changes_over_a_journal",
       "folioglyph",
       {"--scratch", "--keys", "DIR/k.txt", "--changes", "DIR/run.jnl", "DIR/my.img"},
       false,
       "--changes names a file that holds an undo journal (DIR/run.jnl)"},
      {"screen_is_the_change_set",
       "folioglyph",
       {"--scratch", "--keys", "DIR/k.txt", "--changes", "DIR/out.chg", "--screen", "DIR/out.chg",
        "DIR/my.img"},
       false,
       "--screen names the same file as --changes (DIR/out.chg)"},
      {"changes_without_scratch",
       "folioglyph",
       {"--keys", "DIR/k.txt", "--changes", "DIR/out.chg", "DIR/my.img"},
       false,
       "--changes needs --scratch: a change set is written only by a scratch run"},
      {"screen_is_the_image_at_an_offset",
       "folioglyph",
       {"--keys", "DIR/k.txt", "--screen", "DIR/my.img", "DIR/my.img@@0"},
       false,
       "--screen names the image itself (DIR/my.img)"},
      {"trace_and_screen_one_file",
       "docpager",
       {"--keys", "DIR/k.txt", "--screen", "DIR/out.txt", "--trace", "DIR/docs/../out.txt",
        "DIR/my.img"},
       false,
       "--trace names the same file as --screen (DIR/docs/../out.txt)"},
      {"screen_over_a_document_of_the_current_folder",
       "docpager",
       {"--keys", "DIR/k.txt", "--screen", "READ-ME.DOC"},
       true,
       "--screen names the document READ-ME.DOC (READ-ME.DOC)"},
      {"trace_over_a_document_of_the_folder",
       "docpager",
       {"--keys", "DIR/k.txt", "--trace", "DIR/docs/IMPROVE.DOC", "DIR/docs"},
       false,
       "--trace names the document IMPROVE.DOC (DIR/docs/IMPROVE.DOC)"},
      {"pointer_journal_through_a_link_to_the_image",
       "folioprep",
       {"pointer", "DIR/my.img", "--journal", "DIR/link.img"},
       false,
       "--journal names the image itself (DIR/link.img)"},
      {"pointer_journal_over_another_volume",
       "folioprep",
       {"pointer", "DIR/my.img", "--journal", "DIR/other.img"},
       false,
       "--journal names a file that holds a FAT volume (DIR/other.img)"},
      {"undo_journal_is_the_image",
       "folioprep",
       {"undo", "DIR/my.img", "DIR/my.img"},
       false,
       "the journal names the image itself (DIR/my.img)"},
      // The journal and the image given the wrong way round.
      {"undo_arguments_swapped",
       "folioprep",
       {"undo", "DIR/journaled.img", "DIR/run.jnl"},
       false,
       "the journal names a file that holds a FAT volume (DIR/journaled.img)"},
  };
  return all;
}

class OutputClashRun : public ::testing::TestWithParam<ClashRun> {
 protected:
  // Runs anew for each row, in a fresh folder, so no row sees what another left. A failed
  // assertion here also keeps the test body from running on an incomplete folder.
  void SetUp() override {
    ASSERT_TRUE(host::run_plain("folioprep", {"demo", dir.file("my.img")}).ok());
    ASSERT_TRUE(host::run_plain("folioprep", {"demo", dir.file("other.img")}).ok());
    // Kept apart from my.img because the run below writes to it; run.jnl is the journal of this
    // image.
    ASSERT_TRUE(host::run_plain("folioprep", {"demo", dir.file("journaled.img")}).ok());
    // The key x leaves folioglyph's main menu, so a run that is not refused ends instead of
    // waiting for more keys.
    ASSERT_TRUE(outside::write_file_bytes(dir.file("k.txt"), std::string("x")));
    ASSERT_TRUE(outside::write_file_bytes(dir.file("view.txt"), std::string(VIEW_KEYS)));
    // A real run makes the journal, because some rows need a file that the programs recognise as
    // one by its contents.
    const outside::CommandResult journaled =
        host::run_plain("folioglyph", {"--keys", dir.file("view.txt"), "--journal",
                                       dir.file("run.jnl"), dir.file("journaled.img")});
    ASSERT_TRUE(journaled.ok()) << journaled.output();
    ASSERT_TRUE(fs::exists(dir.file("run.jnl")));
    // One sector laid out as a master boot record, with the first partition entry at 446 and 55 AA
    // at the end. The entry has type 06, start sector 63 and a count of 0x80 = 128 sectors; both
    // numbers are little-endian, so their upper bytes stay zero.
    std::vector<uint8_t> table(512, 0);
    table[446 + 4] = 0x06;
    table[446 + 8] = 63;
    table[446 + 12] = 0x80;
    table[510] = 0x55;
    table[511] = 0xAA;
    ASSERT_TRUE(outside::write_file_bytes(dir.file("disk.img"), table));
    fs::create_symlink("my.img", dir.file("link.img"));
    fs::create_directory(dir.file("docs"));
    // Copies, so that a program that did write over a document would hit the test's folder and not
    // the source tree.
    for (const char* document : DOCUMENTS) {
      fs::copy_file(std::string(FOLIO_SOURCE_DIR) + "/docs/" + document,
                    dir.file("docs/") + document);
    }
  }

  std::string filled(const std::string& text) const {
    std::string result = text;
    const std::string mark = "DIR/";
    // The search resumes where the inserted path begins, so the loop counts on the folder's path
    // not containing DIR/ itself.
    for (size_t at = result.find(mark); at != std::string::npos; at = result.find(mark, at)) {
      // The mark's slash is replaced too, so dir.file("") has to end in one: DIR/k.txt becomes the
      // folder, a slash and k.txt. Text without the mark, such as READ-ME.DOC, passes unchanged.
      result.replace(at, mark.size(), dir.file(""));
    }
    return result;
  }

  outside::TempDir dir;
};

TEST_P(OutputClashRun, IsRefusedWithEveryFileAsItWas) {
  const ClashRun& run = GetParam();
  std::vector<std::string> command = {host::program_path(run.program)};
  for (const std::string& argument : run.arguments) command.push_back(filled(argument));
  if (run.in_documents_folder) {
    // The shell takes "sh" as $0 and the folder as $1; shift drops the folder and exec replaces
    // the shell with the program and its arguments, so the status and stderr are the program's
    // own. A bare READ-ME.DOC then means the copy in docs.
    command.insert(command.begin(),
                   {"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", dir.file("docs")});
  }
  // Taken after SetUp has made its files and just before the run, so a difference is the run's
  // doing.
  const auto before = snapshot(dir.path());
  const outside::CommandResult result = outside::run_command(command);
  EXPECT_EQ(result.exit_status, HOST_ERROR) << result.output();
  EXPECT_EQ(result.stderr_text, std::string(run.program) + ": " + filled(run.refusal) + "\n");
  EXPECT_EQ(snapshot(dir.path()), before) << "a file was changed, made or removed";
}

// The last argument names each test from its row, as in
// Runs/OutputClashRun.IsRefusedWithEveryFileAsItWas/screen_is_the_image.
INSTANTIATE_TEST_SUITE_P(Runs, OutputClashRun, ::testing::ValuesIn(clash_runs()),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// The same outputs, apart from the inputs, run as before.
TEST(OutputApart, RunsAndWritesItsOutputs) {
  outside::TempDir dir;
  ASSERT_TRUE(host::run_plain("folioprep", {"demo", dir.file("my.img")}).ok());
  ASSERT_TRUE(outside::write_file_bytes(dir.file("k.txt"), std::string("x")));
  // /dev/null exists before the run and is no regular file, yet it has to be accepted as an
  // output. It keeps nothing, so just the other two outputs are read back.
  const outside::CommandResult run = host::run_plain(
      "folioglyph", {"--keys", dir.file("k.txt"), "--screen", dir.file("screen.txt"), "--trace",
                     dir.file("trace.json"), "--io-log", "/dev/null", dir.file("my.img")});
  EXPECT_EQ(run.exit_status, 0) << run.output();
  EXPECT_FALSE(outside::read_file_bytes(dir.file("screen.txt")).empty());
  EXPECT_FALSE(outside::read_file_bytes(dir.file("trace.json")).empty());
}

}  // namespace
