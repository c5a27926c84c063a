// A host folder as the drive: 8.3 names matched without case, nothing
// reachable outside the folder, every write refused.

#include "machine/dos/host_folder_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos_machine.h"
#include "machine/dos/dos_services.h"
#include "support/outside_tools.h"

namespace machine::dos {
namespace {

namespace fs = std::filesystem;
using platform::DosError;
using platform::OpenAccess;

// A real host folder with names that DOS can reach beside names it must not see. SetUp starts the
// services at its root, and a test may call start() again for another directory.
class HostFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path top = dir_.path();
    root_ = top / "docs";
    fs::create_directories(root_ / "sub" / "deeper");
    // Lies one level above the drive's folder. The links and the ".." paths below aim at it, and
    // none of them may read it.
    ASSERT_TRUE(outside::write_file_bytes(top / "secret.txt", std::string("outside")));
    ASSERT_TRUE(outside::write_file_bytes(root_ / "readme.doc", std::string("read me")));
    ASSERT_TRUE(outside::write_file_bytes(root_ / "Manual.Doc", std::string("manual")));
    // This name and the next two are no valid 8.3 names: one is too long, one holds a "+", one is
    // not ASCII. No listing may show them.
    ASSERT_TRUE(outside::write_file_bytes(root_ / "longfilename.txt", std::string("long")));
    ASSERT_TRUE(outside::write_file_bytes(root_ / "a+b.txt", std::string("plus")));
    ASSERT_TRUE(outside::write_file_bytes(root_ / "caf\xC3\xA9.txt", std::string("utf-8")));
    ASSERT_TRUE(outside::write_file_bytes(root_ / "sub" / "notes.txt", std::string("notes")));
    // Two links lead out of the folder, escape.doc to a file and up to a directory. The other two
    // stay inside: inner.doc points to readme.doc, and back, resolved from sub, is the root folder
    // itself.
    fs::create_symlink(top / "secret.txt", root_ / "escape.doc");
    fs::create_symlink(root_ / "readme.doc", root_ / "inner.doc");
    fs::create_symlink(top, root_ / "up");
    fs::create_symlink("..", root_ / "sub" / "back");
    // Neither a file nor a folder. Opening a FIFO for reading normally waits for a writer, so a
    // drive that tried it would hang the test.
    ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
    start("\\");
  }

  void start(const std::string& directory) {
    // The old services were started on *drive_, so they must go before the drive is replaced.
    services_.reset();
    auto opened = HostFolderDrive::open(root_);
    ASSERT_TRUE(opened.drive) << opened.error;
    drive_ = std::move(opened.drive);
    config_ = testing::test_config();
    config_.start_directory = directory;
    auto started = DosServices::start(*drive_, config_, power_, console_, memory_);
    ASSERT_TRUE(started.services) << started.error;
    services_ = std::move(started.services);
  }

  // The whole file, or "error NN".
  std::string read(const char* name) {
    const auto handle = services_->open_file(name, OpenAccess::READ);
    // Gives the DOS error number as text, so that one table can hold contents and failures: 2 is
    // file not found, 3 path not found, 5 access denied, 15 invalid drive.
    if (!handle.ok()) return "error " + std::to_string(static_cast<int>(handle.error));
    // Longer than any file of the fixture, so a single read gets the whole text and the count it
    // returns is the length.
    std::string text(100, '\0');
    const auto got =
        services_->read_file(handle.value, 100, reinterpret_cast<uint8_t*>(text.data()));
    EXPECT_EQ(services_->close_file(handle.value), DosError::NONE);
    text.resize(got.value);
    return text;
  }

  std::vector<std::string> found(const char* pattern) {
    std::vector<std::string> names;
    // The mask 0x16 includes folders as well as hidden and system entries.
    for (DosError error = services_->find_first(pattern, 0x16); error == DosError::NONE;
         error = services_->find_next()) {
      names.push_back(display_name(services_->last_found()->name));
    }
    return names;
  }

  outside::TempDir dir_;
  fs::path root_;
  // Members are destroyed in reverse order, so services_, declared last, goes before the drive,
  // switch, console and memory it was started with.
  std::unique_ptr<HostFolderDrive> drive_;
  MachineConfig config_;
  PowerSwitch power_;
  testing::RecordingConsole console_;
  // Must stand before memory_, whose initializer takes this vector's address and size.
  std::vector<uint8_t> arena_ = std::vector<uint8_t>(platform::ARENA_BYTES);
  platform::Memory memory_{arena_.data(), arena_.size()};
  std::unique_ptr<DosServices> services_;
};

TEST_F(HostFolder, NamesAreMatchedAs83WithoutCase) {
  // The error tells where the search failed: a name missing from an existing folder gives 2, a
  // folder that cannot be entered gives 3. ".." above the root also gives 3, so it does not fall
  // back to the root. A folder opened as a file gives 5. NUL opens and reads as empty.
  const std::pair<const char*, const char*> cases[] = {
      {"README.DOC", "read me"},
      {"readme.doc", "read me"},
      {"C:\\MANUAL.DOC", "manual"},
      {"manual.doc", "manual"},
      {"\\SUB\\NOTES.TXT", "notes"},
      {"INNER.DOC", "read me"},         // a link that stays inside
      {"LONGFILE.TXT", "error 2"},      // only names that are 8.3 already
      {"LONGFILENAME.TXT", "error 2"},  // cut to LONGFILE.TXT by DOS
      {"A+B.TXT", "error 3"},
      {"ESCAPE.DOC", "error 2"},  // a link out of the folder
      {"\\UP\\SECRET.TXT", "error 3"},
      {"\\SUB\\BACK\\README.DOC", "read me"},  // a folder link that stays inside
      {"..\\SECRET.TXT", "error 3"},
      {"\\SUB\\..\\..\\SECRET.TXT", "error 3"},
      {"PIPE", "error 2"},  // nothing but files and folders
      {"SUB", "error 5"},
      {"\\SUB\\..", "error 5"},
      {"NUL", ""},
      {"CON", "error 5"},
      {"D:README.DOC", "error 15"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(read(name), expected) << name;
}

TEST_F(HostFolder, FindListsOnlyWhatCanBeReached) {
  // Left out are the FIFO, both links that lead outside and the names that are not 8.3. The root
  // lists no "." or "..", unlike SUB below, and the names come sorted, whatever order the host
  // keeps.
  EXPECT_EQ(found("*.*"),
            (std::vector<std::string>{"INNER.DOC", "MANUAL.DOC", "README.DOC", "SUB"}));
  EXPECT_EQ(found("*.DOC"), (std::vector<std::string>{"INNER.DOC", "MANUAL.DOC", "README.DOC"}));
  EXPECT_EQ(found("\\SUB\\*.*"),
            (std::vector<std::string>{".", "..", "BACK", "DEEPER", "NOTES.TXT"}));
  ASSERT_EQ(services_->find_first("README.DOC", 0), DosError::NONE);
  // The length of "read me".
  EXPECT_EQ(services_->last_found()->size_bytes, 7u);
  EXPECT_EQ(services_->last_found()->attribute, ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(services_->find_first("\\UP\\*.*", 0x16), DosError::PATH_NOT_FOUND);
}

TEST_F(HostFolder, NamesThatDifferOnlyInCaseAreOneName) {
  ASSERT_TRUE(outside::write_file_bytes(root_ / "sub" / "read.me", std::string("second")));
  // Written second but expected first: of two names that are equal without case, the one in
  // capitals is used, not the older one. Reading and listing have to agree on it.
  ASSERT_TRUE(outside::write_file_bytes(root_ / "sub" / "READ.ME", std::string("first")));
  EXPECT_EQ(read("\\SUB\\Read.Me"), "first");
  EXPECT_EQ(found("\\SUB\\READ.*"), (std::vector<std::string>{"READ.ME"}));
}

TEST_F(HostFolder, EveryWriteIsRefused) {
  EXPECT_EQ(services_->create_file("NEW.TXT", 0x20).error, DosError::ACCESS_DENIED);
  EXPECT_EQ(services_->create_file("README.DOC", 0x20).error, DosError::ACCESS_DENIED);
  // The path is checked before the refusal, so a missing folder is reported as such.
  EXPECT_EQ(services_->create_file("\\NOPE\\NEW.TXT", 0x20).error, DosError::PATH_NOT_FOUND);
  // Refused at the open already, not at the first write.
  EXPECT_EQ(services_->open_file("README.DOC", OpenAccess::READ_WRITE_DENY_NONE).error,
            DosError::ACCESS_DENIED);
  platform::SectorPacket packet;
  packet.transfer_buffer = {0, 0x2000};
  // A host folder has no sectors, so both absolute services answer as for a drive that does not
  // exist, even for a read.
  EXPECT_EQ(services_->absolute_read(2, packet), platform::ABSOLUTE_BAD_DRIVE);
  EXPECT_EQ(services_->absolute_write(2, packet), platform::ABSOLUTE_BAD_DRIVE);
  // Creating an existing name would truncate it, so the contents must have survived the refused
  // create above.
  EXPECT_EQ(read("README.DOC"), "read me");
  EXPECT_FALSE(fs::exists(root_ / "NEW.TXT"));
  // Both spellings are looked for, since the host may tell them apart.
  EXPECT_FALSE(fs::exists(root_ / "new.txt"));
}

TEST_F(HostFolder, StartDirectoryIsAFolderInside) {
  start("\\SUB");
  char buffer[platform::CURRENT_DIRECTORY_BYTES];
  EXPECT_EQ(services_->get_current_directory(0, buffer), DosError::NONE);
  // DOS gives the current directory without drive or leading backslash.
  EXPECT_EQ(std::string(buffer), "SUB");
  EXPECT_EQ(read("NOTES.TXT"), "notes");
  EXPECT_EQ(read("..\\README.DOC"), "read me");

  auto opened = HostFolderDrive::open(root_);
  MachineConfig config = testing::test_config();
  // UP is a link to the parent folder, so no services may start there.
  config.start_directory = "\\UP";
  EXPECT_FALSE(DosServices::start(*opened.drive, config, power_, console_, memory_).services);
  // Only an existing folder can become a drive; for a file or a missing path the drive pointer
  // stays null.
  EXPECT_FALSE(HostFolderDrive::open(root_ / "readme.doc").drive);
  EXPECT_FALSE(HostFolderDrive::open(root_ / "missing").drive);
}

TEST_F(HostFolder, ReadsStopAtTheSizeSeenAtOpen) {
  const auto handle = services_->open_file("README.DOC", OpenAccess::READ);
  ASSERT_TRUE(handle.ok());
  // The host file grows while the handle is open, from 7 bytes to 17.
  ASSERT_TRUE(outside::write_file_bytes(root_ / "readme.doc", std::string("read me, and more")));
  std::vector<uint8_t> bytes(100);
  const auto got = services_->read_file(handle.value, 100, bytes.data());
  EXPECT_EQ(got.value, 7);
  services_->move_file_pointer(handle.value, platform::SeekMethod::FROM_START, 5);
  // From position 5 only 2 of the 7 bytes seen at the open are left; the longer text stays out of
  // reach.
  EXPECT_EQ(services_->read_file(handle.value, 100, bytes.data()).value, 2);
  EXPECT_EQ(services_->close_file(handle.value), DosError::NONE);
}

}  // namespace
}  // namespace machine::dos
