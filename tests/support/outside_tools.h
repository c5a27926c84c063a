#pragma once
// The outside oracles every test area may call: dosfstools (mkfs.fat,
// fsck.fat) and mtools (mtype, mdir, mcopy, mmd), plus host files and
// temporary folders. mtools always runs with MTOOLS_SKIP_CHECK=1 and `-i IMAGE`.
//
//   outside::TempDir dir;
//   std::string image = dir.path() + "/a.img";
//   ASSERT_TRUE(outside::mkfs_fat(image, 1440, {"-F", "12"}).ok());
//   EXPECT_TRUE(outside::fsck_fat_clean(image).ok());
//   EXPECT_EQ(outside::mtype(image, "\\DIR\\FILE.TXT"), expected_bytes);
//
// DOS paths may use `\` or `/`; a leading `::` is optional. Nothing here
// throws: failures come back in CommandResult, or as an empty result.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace outside {

struct CommandResult {
  int exit_status = -1;  // -1 when the program could not be started or was killed
  std::string stdout_text;
  std::string stderr_text;

  bool ok() const { return exit_status == 0; }
  // Both streams, for a failing assertion's message.
  std::string output() const { return stdout_text + stderr_text; }
};

using EnvironmentVariable = std::pair<std::string, std::string>;

// Runs argv[0] (looked up in PATH, then /usr/sbin and /sbin) with the given
// arguments and extra environment; standard input is /dev/null.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<EnvironmentVariable>& extra_environment = {});

// A fresh private folder under $TMPDIR (or /tmp). Returns "" on failure.
std::string make_temp_dir();

// A fresh private folder that is removed, with everything in it, on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Host files. read_file_bytes returns an empty vector when the file cannot be
// read; write_file_bytes returns false when it cannot be written whole.
std::vector<uint8_t> read_file_bytes(const std::string& path);
bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool write_file_bytes(const std::string& path, const std::string& bytes);

// Makes a file unwritable for this process (root ignores file modes, so the
// file is made immutable then); false when that cannot be done here.
// make_writable undoes it.
bool make_unwritable(const std::string& path);
void make_writable(const std::string& path);

// `mkfs.fat --invariant OPTIONS... -C IMAGE SIZE_KIB`; an existing IMAGE is
// removed first (mkfs.fat -C refuses to overwrite).
CommandResult mkfs_fat(const std::string& image_path, uint64_t size_kib,
                       const std::vector<std::string>& options = {});

// `fsck.fat -n IMAGE`: ok() when the volume is clean; output() says what is wrong.
CommandResult fsck_fat_clean(const std::string& image_path);

// The bytes of a file on the volume, through `mtype`. Empty when mtype fails;
// use mtype_command to tell an empty file from a failure.
std::vector<uint8_t> mtype(const std::string& image_path, const std::string& dos_path);
CommandResult mtype_command(const std::string& image_path, const std::string& dos_path);

// One entry of an `mdir -a` listing.
struct MdirEntry {
  std::string short_name;  // "NAME.EXT", "NAME" or "." / ".."
  std::string long_name;   // empty when the entry has no long name
  bool is_directory = false;
};

// The entries of a directory as `mdir -a` lists them (hidden and system entries
// included; the volume label is not an entry). Empty when mdir fails.
std::vector<MdirEntry> mdir_entries(const std::string& image_path, const std::string& dos_path);
// Just the short names of mdir_entries, in listing order.
std::vector<std::string> mdir_names(const std::string& image_path, const std::string& dos_path);
// The raw `mdir -a` run, for messages and for what mdir_entries does not parse.
CommandResult mdir_command(const std::string& image_path, const std::string& dos_path);

// `mcopy -o HOST_FILE ::DOS_PATH` (overwrites without asking).
CommandResult mcopy_in(const std::string& image_path, const std::string& host_file,
                       const std::string& dos_path);
// `mmd ::DOS_PATH`.
CommandResult mmd(const std::string& image_path, const std::string& dos_path);

// "\A\B" or "A/B" -> "::/A/B", as mtools wants it.
std::string mtools_path(const std::string& dos_path);

}  // namespace outside
