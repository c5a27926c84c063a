// cmake --install puts the programs, the documents and the man pages where
// they belong, and docpager started in the installed doc folder shows the four
// documents in order; on the demo volume too.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/host_run.h"
#include "support/outside_tools.h"

namespace {

const std::vector<std::string> DOCUMENTS = {"READ-ME.DOC", "FOL-GLY.DOC", "IMPROVE.DOC",
                                            "OTH-PGMS.DOC"};

// Each document's name, in the order the trace first shows it in the status row.
std::vector<std::string> documents_shown(const std::vector<std::string>& trace_lines) {
  std::vector<std::string> shown;
  for (const std::string& line : trace_lines) {
    for (const std::string& name : DOCUMENTS) {
      if (line.find("Current file, \\\"" + name + "\\\"") != std::string::npos &&
          (shown.empty() || shown.back() != name)) {
        shown.push_back(name);
      }
    }
  }
  return shown;
}

// Four documents, Enter after each: the list ends and the program with it.
constexpr const char* THROUGH_ALL = "{PgDn}{Enter}{Enter}{Enter}{Enter}";

TEST(Install, PutsProgramsDocumentsAndManPagesInPlace) {
  outside::TempDir prefix;
  outside::CommandResult install =
      outside::run_command({"cmake", "--install", FOLIO_BINARY_DIR, "--prefix", prefix.path()});
  ASSERT_TRUE(install.ok()) << install.output();
  for (const char* program : {"folioglyph", "docpager", "folioprep"}) {
    EXPECT_TRUE(
        outside::run_command({prefix.file(std::string("bin/") + program), "--version"}).ok())
        << program;
    outside::CommandResult man = outside::run_command(
        {"man", "-M", prefix.file("share/man"), "-P", "cat", program}, {{"MANWIDTH", "80"}});
    EXPECT_TRUE(man.ok()) << program << ": " << man.output();
    EXPECT_NE(man.stdout_text.find(program), std::string::npos);
  }
  const std::string doc_folder = prefix.file("share/doc/folioglyph");
  for (const std::string& name : DOCUMENTS) {
    EXPECT_EQ(outside::read_file_bytes(doc_folder + "/" + name),
              outside::read_file_bytes(std::string(FOLIO_SOURCE_DIR) + "/docs/" + name))
        << name;
  }

  outside::TempDir run_dir;
  outside::write_file_bytes(run_dir.file("keys"), std::string(THROUGH_ALL));
  outside::CommandResult pager = outside::run_command(
      {"sh", "-c", "cd \"$0\" && \"$1\" --keys \"$2\" --trace \"$3\"", doc_folder,
       prefix.file("bin/docpager"), run_dir.file("keys"), run_dir.file("trace")});
  EXPECT_EQ(pager.exit_status, 0) << pager.output();
  std::vector<std::string> trace;
  {
    std::vector<uint8_t> bytes = outside::read_file_bytes(run_dir.file("trace"));
    std::string text(bytes.begin(), bytes.end());
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      trace.push_back(text.substr(start, end - start));
    }
  }
  EXPECT_EQ(documents_shown(trace), DOCUMENTS);
}

// Started anywhere without a document, the installed docpager reads the
// installed documents and says so in one line; a folder with any one of them
// is used as it is.
TEST(Install, DocpagerFromAnEmptyFolderReadsTheInstalledDocuments) {
  outside::TempDir prefix;
  ASSERT_TRUE(
      outside::run_command({"cmake", "--install", FOLIO_BINARY_DIR, "--prefix", prefix.path()})
          .ok());
  outside::TempDir empty, one_document, run_dir;
  outside::write_file_bytes(
      one_document.file("oth-pgms.doc"),
      outside::read_file_bytes(std::string(FOLIO_SOURCE_DIR) + "/docs/OTH-PGMS.DOC"));
  outside::write_file_bytes(run_dir.file("keys"), std::string("{Esc}"));
  struct Case {
    const outside::TempDir& folder;
    const char* first_screen;  // a part of the first screen the program shows
    bool notice;
  };
  for (const Case& c : {Case{empty, "Current file, \\\"READ-ME.DOC\\\"", true},
                        Case{one_document, "File not found, \\\"READ-ME.DOC\\\"", false}}) {
    outside::CommandResult pager = outside::run_command(
        {"sh", "-c", "cd \"$0\" && \"$1\" --keys \"$2\" --trace \"$3\"", c.folder.path(),
         prefix.file("bin/docpager"), run_dir.file("keys"), run_dir.file("trace")});
    const std::vector<uint8_t> bytes = outside::read_file_bytes(run_dir.file("trace"));
    const std::string trace(bytes.begin(), bytes.end());
    const std::string first_wait = trace.substr(0, trace.find('\n'));
    EXPECT_NE(first_wait.find(c.first_screen), std::string::npos) << first_wait;
    if (c.notice) {
      EXPECT_EQ(pager.exit_status, 0) << pager.output();
      EXPECT_EQ(pager.stderr_text,
                "docpager: none of the four documents is in the current folder; reading the "
                "installed ones in " +
                    prefix.file("share/doc/folioglyph") + "\n");
    } else {
      EXPECT_EQ(pager.stderr_text.find("installed"), std::string::npos) << pager.stderr_text;
    }
  }
}

// docpager started with no folder or image in `folder`, Esc (or any key past
// a missing document) four times; first_wait the first screen it waited on.
outside::CommandResult pager_in(const std::string& folder, const std::string& program,
                                const outside::TempDir& run_dir, std::string& first_wait) {
  outside::write_file_bytes(run_dir.file("keys"), std::string("{Esc}{Esc}{Esc}{Esc}"));
  outside::CommandResult pager =
      outside::run_command({"sh", "-c", "cd \"$0\" && \"$1\" --keys \"$2\" --trace \"$3\"", folder,
                            program, run_dir.file("keys"), run_dir.file("trace")});
  const std::vector<uint8_t> bytes = outside::read_file_bytes(run_dir.file("trace"));
  const std::string trace(bytes.begin(), bytes.end());
  first_wait = trace.substr(0, trace.find('\n'));
  return pager;
}

// Run from its build folder inside the clone, docpager finds the source
// tree's documents from where it lies; a copy of it outside any tree does not.
TEST(Install, DocpagerFromTheBuildTreeReadsTheSourceTreesDocuments) {
  namespace fs = std::filesystem;
  const fs::path source = fs::canonical(FOLIO_SOURCE_DIR);
  const fs::path built = fs::canonical(host::program_path("docpager"));
  if (std::mismatch(source.begin(), source.end(), built.begin(), built.end()).first !=
      source.end()) {
    GTEST_SKIP() << "the build folder is not inside the source tree";
  }
  outside::TempDir empty, run_dir;
  std::string first_wait;
  outside::CommandResult pager = pager_in(empty.path(), built.string(), run_dir, first_wait);
  EXPECT_EQ(pager.exit_status, 0) << pager.output();
  EXPECT_NE(first_wait.find("Current file, \\\"READ-ME.DOC\\\""), std::string::npos) << first_wait;
  EXPECT_EQ(pager.stderr_text,
            "docpager: none of the four documents is in the current folder; reading the "
            "source tree's in " +
                (source / "docs").string() + "\n");

  outside::TempDir elsewhere;
  fs::create_directory(elsewhere.file("bin"));
  fs::copy_file(built, elsewhere.file("bin/docpager"));
  pager = pager_in(empty.path(), elsewhere.file("bin/docpager"), run_dir, first_wait);
  EXPECT_NE(first_wait.find("File not found, \\\"READ-ME.DOC\\\""), std::string::npos)
      << first_wait;
  EXPECT_EQ(pager.exit_status, 0) << pager.output();
  EXPECT_EQ(pager.stderr_text, "") << pager.stderr_text;
}

TEST(Install, DocpagerShowsTheDocumentsOnTheDemoVolume) {
  outside::TempDir dir;
  const std::string image = dir.file("demo.img");
  ASSERT_TRUE(host::run_plain("folioprep", {"demo", image}).ok());
  host::Run run = host::run_program("docpager", {image}, THROUGH_ALL, dir);
  EXPECT_EQ(run.exit_status, 0) << run.stderr_text;
  EXPECT_EQ(documents_shown(run.trace_lines), DOCUMENTS);
}

}  // namespace
