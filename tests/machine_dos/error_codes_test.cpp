// The DOS error codes of the file services, case by case.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dos_machine.h"
#include "machine/fat/directory_entry.h"
#include "support/outside_tools.h"

namespace machine::dos {
namespace {

using platform::DosError;
using platform::OpenAccess;
using testing::DosMachine;
using testing::with_attributes;
using testing::pattern_bytes;

// Each test gets its own floppy holding one entry for each kind of answer: plain, read-only,
// hidden and deleted files, a directory and a volume label.
class ErrorCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_ = testing::memory_floppy();
    ASSERT_TRUE(volume_.device);
    image::VolumeBuilder& builder = *volume_.builder;
    ASSERT_TRUE(builder.add_volume_label("MYDISK"));
    ASSERT_TRUE(builder.make_directory("\\DOCS"));
    ASSERT_TRUE(builder.add_file("\\README.TXT", "read me\r\n"));
    ASSERT_TRUE(builder.add_file("\\DOCS\\NOTES.TXT", "notes"));
    ASSERT_TRUE(builder.add_file("\\RO.TXT", "fixed",
                                 with_attributes(fat::ATTR_READ_ONLY | fat::ATTR_ARCHIVE)));
    ASSERT_TRUE(builder.add_file("\\HIDDEN.SYS", "hidden",
                                 with_attributes(fat::ATTR_HIDDEN | fat::ATTR_SYSTEM)));
    ASSERT_TRUE(builder.add_file("\\GONE.TXT", "gone"));
    // Adding and then deleting the file leaves a deleted entry behind, which a lookup must not
    // take for a match.
    ASSERT_TRUE(builder.delete_entry("\\GONE.TXT").ok());
    volume_.builder.reset();
    machine_ = DosMachine::on_device(*volume_.device);
    ASSERT_TRUE(machine_);
  }

  DosServices& dos() { return machine_->dos(); }

  outside::TempDir dir_;
  testing::MemoryVolume volume_;
  // Declared after volume_, so it is destroyed first, while the device it refers to still exists.
  std::unique_ptr<DosMachine> machine_;
};

// The access is a raw byte, so that the table can also hold values the services must reject.
struct OpenCase {
  const char* name;
  uint8_t access;  // 0x00, 0x42, or anything DOS might be given
  DosError expected;
};

// The table separates two kinds of "not there". A well-formed name missing from an existing
// directory is FILE_NOT_FOUND; a missing directory, a malformed name or a wildcard is
// PATH_NOT_FOUND. Device names count in any directory and with any extension: CON, AUX and LPT1
// are denied while NUL opens, though its directory must exist, so \NODIR\NUL fails.
TEST_F(ErrorCodes, OpenAnswersAsDos) {
  const OpenCase cases[] = {
      {"\\README.TXT", 0x00, DosError::NONE},
      {"readme.txt", 0x42, DosError::NONE},
      {"C:\\DOCS\\NOTES.TXT", 0x00, DosError::NONE},
      {"\\HIDDEN.SYS", 0x00, DosError::NONE},
      {"\\RO.TXT", 0x00, DosError::NONE},
      {"\\NOFILE.TXT", 0x00, DosError::FILE_NOT_FOUND},
      {"\\GONE.TXT", 0x00, DosError::FILE_NOT_FOUND},
      {"\\MYDISK", 0x00, DosError::FILE_NOT_FOUND},
      {"\\READ ME.TXT", 0x00, DosError::FILE_NOT_FOUND},
      {"\\NODIR\\X.TXT", 0x00, DosError::PATH_NOT_FOUND},
      {"\\README.TXT\\X", 0x00, DosError::PATH_NOT_FOUND},
      {"\\DOCS\\", 0x00, DosError::PATH_NOT_FOUND},
      {"\\A+B.TXT", 0x00, DosError::PATH_NOT_FOUND},
      {"\\A.B.C", 0x00, DosError::PATH_NOT_FOUND},
      {"*.TXT", 0x00, DosError::PATH_NOT_FOUND},
      {"\\..\\README.TXT", 0x00, DosError::PATH_NOT_FOUND},
      {"\\DOCS", 0x00, DosError::ACCESS_DENIED},
      {"\\DOCS\\..", 0x00, DosError::ACCESS_DENIED},
      {"\\RO.TXT", 0x42, DosError::ACCESS_DENIED},
      {"\\RO.TXT", 0x01, DosError::ACCESS_DENIED},
      {"\\CON", 0x00, DosError::ACCESS_DENIED},
      {"\\DOCS\\aux.txt", 0x42, DosError::ACCESS_DENIED},
      {"LPT1", 0x00, DosError::ACCESS_DENIED},
      {"\\DOCS\\NUL.XYZ", 0x42, DosError::NONE},
      {"\\NODIR\\NUL", 0x00, DosError::PATH_NOT_FOUND},
      {"D:\\README.TXT", 0x00, DosError::INVALID_DRIVE},
      {"a:README.TXT", 0x00, DosError::INVALID_DRIVE},
      {"\\README.TXT", 0x03, DosError::INVALID_ACCESS},
      {"\\README.TXT", 0x08, DosError::INVALID_ACCESS},
      {"\\README.TXT", 0x72, DosError::INVALID_ACCESS},
  };
  for (const OpenCase& test : cases) {
    const auto opened = dos().open_file(test.name, static_cast<OpenAccess>(test.access));
    EXPECT_EQ(opened.error, test.expected)
        << "open \"" << test.name << "\" access " << std::hex << int(test.access);
    // Closing at once keeps the successful cases from using up the handles. The count after the
    // loop then shows that failed opens did not keep one either.
    if (opened.ok()) {
      EXPECT_EQ(dos().close_file(opened.value), DosError::NONE);
    }
  }
  EXPECT_EQ(dos().open_handle_count(), 0u);
}

// The attribute is part of the case because some values are refused whatever the name.
struct CreateCase {
  const char* name;
  uint16_t attribute;
  DosError expected;
};

// An existing ordinary file may be created again, but a read-only file or a directory may not.
// Attribute 0x10 asks for a directory and 0x08 for a volume label, and create makes neither.
TEST_F(ErrorCodes, CreateAnswersAsDos) {
  const CreateCase cases[] = {
      {"\\NEW.TXT", 0x20, DosError::NONE},
      {"\\DOCS\\NOTES.TXT", 0x20, DosError::NONE},
      {"\\RO.TXT", 0x20, DosError::ACCESS_DENIED},
      {"\\DOCS", 0x20, DosError::ACCESS_DENIED},
      {"\\SUB", 0x10, DosError::ACCESS_DENIED},
      {"\\LABEL", 0x08, DosError::ACCESS_DENIED},
      {"\\PRN.TXT", 0x20, DosError::ACCESS_DENIED},
      {"\\NUL", 0x20, DosError::NONE},
      {"\\NODIR\\NEW.TXT", 0x20, DosError::PATH_NOT_FOUND},
      {"\\", 0x20, DosError::PATH_NOT_FOUND},
      {"", 0x20, DosError::PATH_NOT_FOUND},
      {"\\NEW?.TXT", 0x20, DosError::PATH_NOT_FOUND},
      {"\\<NEW>.TXT", 0x20, DosError::PATH_NOT_FOUND},
      {"\\.", 0x20, DosError::ACCESS_DENIED},
      {"B:\\NEW.TXT", 0x20, DosError::INVALID_DRIVE},
  };
  for (const CreateCase& test : cases) {
    const auto created = dos().create_file(test.name, test.attribute);
    EXPECT_EQ(created.error, test.expected) << "create \"" << test.name << "\"";
    if (created.ok()) {
      EXPECT_EQ(dos().close_file(created.value), DosError::NONE);
    }
  }
  // Nothing that was refused left anything behind.
  const std::string image = dir_.file("after.img");
  // The machine is destroyed before the device is saved, so the outside tools see its final state.
  machine_.reset();
  ASSERT_TRUE(testing::save_device(*volume_.device, image));
  const auto fsck = outside::fsck_fat_clean(image);
  EXPECT_TRUE(fsck.ok()) << fsck.output();
  // Of all the successful cases only NEW.TXT is an addition to the root: NOTES.TXT was there
  // before, in DOCS, and creating NUL makes no entry.
  EXPECT_EQ(outside::mdir_names(image, "\\"),
            (std::vector<std::string>{"DOCS", "README.TXT", "RO.TXT", "HIDDEN.SYS", "NEW.TXT"}));
}

TEST_F(ErrorCodes, HandlesAnswerAsDos) {
  const auto read_only = dos().open_file("\\README.TXT", OpenAccess::READ);
  // 0x01 opens for writing only, the counterpart of the read-only handle above. Each handle must
  // refuse the other direction.
  const auto write_only = dos().open_file("\\DOCS\\NOTES.TXT", static_cast<OpenAccess>(0x01));
  ASSERT_TRUE(read_only.ok() && write_only.ok());
  EXPECT_GE(read_only.value, FIRST_FILE_HANDLE);
  uint8_t buffer[16] = {};
  EXPECT_EQ(dos().write_file(read_only.value, 1, buffer).error, DosError::ACCESS_DENIED);
  EXPECT_EQ(dos().read_file(write_only.value, 1, buffer).error, DosError::ACCESS_DENIED);
  // Opening for writing does not truncate: two bytes over the start of "notes" give "NOtes", which
  // is read back at the end.
  EXPECT_EQ(dos().write_file(write_only.value, 2, reinterpret_cast<const uint8_t*>("NO")).value, 2);
  // None of these numbers belongs to a file opened here. They run from the low handles that DOS
  // reserves for standard devices to the largest 16-bit value.
  for (uint16_t handle : {0, 1, 2, 4, 19, 20, 0xFFFF}) {
    EXPECT_EQ(dos().read_file(handle, 1, buffer).error, DosError::INVALID_HANDLE) << handle;
    EXPECT_EQ(dos().close_file(handle), DosError::INVALID_HANDLE) << handle;
  }
  EXPECT_EQ(dos().close_file(read_only.value), DosError::NONE);
  // The first close gave the handle up, so a second close, a read and a seek on the old number
  // must all fail alike.
  EXPECT_EQ(dos().close_file(read_only.value), DosError::INVALID_HANDLE);
  EXPECT_EQ(dos().read_file(read_only.value, 1, buffer).error, DosError::INVALID_HANDLE);
  EXPECT_EQ(dos().move_file_pointer(read_only.value, platform::SeekMethod::FROM_START, 0).error,
            DosError::INVALID_HANDLE);
  EXPECT_EQ(dos().close_file(write_only.value), DosError::NONE);
  EXPECT_EQ(machine_->read_all("\\DOCS\\NOTES.TXT"),
            (std::vector<uint8_t>{'N', 'O', 't', 'e', 's'}));
}

TEST_F(ErrorCodes, HandlesRunOutAfterFifteenFiles) {
  std::vector<uint16_t> handles;
  // Opening one file repeatedly takes a new handle each time, so a single file is enough to fill
  // the table.
  for (int i = 0; i < HANDLE_COUNT - FIRST_FILE_HANDLE; ++i) {
    const auto opened = dos().open_file("\\README.TXT", OpenAccess::READ);
    ASSERT_TRUE(opened.ok()) << i;
    handles.push_back(opened.value);
  }
  EXPECT_EQ(dos().open_file("\\README.TXT", OpenAccess::READ).error, DosError::TOO_MANY_OPEN_FILES);
  // A create that could not get a handle does not truncate the file first.
  EXPECT_EQ(dos().create_file("\\README.TXT", 0x20).error, DosError::TOO_MANY_OPEN_FILES);
  for (uint16_t handle : handles) EXPECT_EQ(dos().close_file(handle), DosError::NONE);
  // All nine bytes of "read me" and its line end are still there, so the refused create did not
  // touch the file.
  EXPECT_EQ(machine_->read_all("\\README.TXT").size(), 9u);
}

TEST_F(ErrorCodes, NulReadsNothingAndSwallowsWrites) {
  const auto nul = dos().open_file("\\DOCS\\NUL", OpenAccess::READ_WRITE_DENY_NONE);
  ASSERT_TRUE(nul.ok());
  uint8_t buffer[4] = {1, 2, 3, 4};
  // The write reports the full count, as if the bytes had been stored, and the read after it
  // reports the end of the file at once.
  EXPECT_EQ(dos().write_file(nul.value, 4, buffer).value, 4);
  EXPECT_EQ(dos().read_file(nul.value, 4, buffer).value, 0);
  EXPECT_EQ(dos().close_file(nul.value), DosError::NONE);
  // NUL can be opened in DOCS but has no directory entry, so a search does not find it.
  EXPECT_EQ(dos().find_first("\\DOCS\\NUL", 0x16), DosError::NO_MORE_FILES);
  EXPECT_TRUE(machine_->io_log().size() < 10) << "NUL reached the volume";
  // Finding DOCS may read a few sectors, so the log need not be empty. Requiring 'R' at the start
  // of each line rules out any other kind of transfer.
  for (const std::string& line : machine_->io_log()) EXPECT_EQ(line[0], 'R') << line;
}

}  // namespace
}  // namespace machine::dos
