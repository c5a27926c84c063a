/*
 * Makes FAT images for the write-back tests, runs folioglyph on them in the emulated machine and
 * records what it did. The image is formatted first, then filled and given its POINTER file, then
 * run. Methods that look inside the image open it for that one call and close it on return, so
 * they see what the last run or tool left there. During a run, recording wrappers sit between the
 * program and the machine's DOS, BIOS and keys, and all of them write into one WriteBackRun, which
 * the tests then question.
 */
#include "backup/replace_rig.h"

#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "machine/fat/fat_volume.h"
#include "machine/fat/open_volume.h"
#include "machine/front/key_script.h"
#include "machine/pc/machine.h"
#include "machine/prep/pointer_prep.h"
#include "support/recording_bios.h"
#include "shell/program.h"

namespace replace_test {
namespace {

using platform::DosResult;

// The machine's DOS with every call on a read/write handle of \POINTER
// recorded; DOS's own position of the handle is asked for before each call.
class RecordingDos final : public platform::Dos {
 public:
  RecordingDos(platform::Dos& dos, WriteBackRun& run) : dos_(dos), run_(run) {}

  void display_character(uint8_t character) override { dos_.display_character(character); }
  void display_string(const uint8_t* text) override { dos_.display_string(text); }
  uint8_t get_current_drive() override { return dos_.get_current_drive(); }
  platform::DosVersion get_version() override { return dos_.get_version(); }
  DosResult<uint16_t> resize_memory(uint16_t segment, uint16_t paragraphs) override {
    return dos_.resize_memory(segment, paragraphs);
  }
  DosResult<uint16_t> allocate_memory(uint16_t paragraphs) override {
    return dos_.allocate_memory(paragraphs);
  }
  uint16_t program_segment() override { return dos_.program_segment(); }
  void terminate(uint8_t return_code) override { dos_.terminate(return_code); }
  platform::DosError lock_logical_volume(uint8_t drive, uint8_t lock_level,
                                         uint16_t permissions) override {
    return dos_.lock_logical_volume(drive, lock_level, permissions);
  }
  platform::DosError unlock_logical_volume(uint8_t drive) override {
    return dos_.unlock_logical_volume(drive);
  }
  // Handles made here are not watched, even for \POINTER; only open_file adds to the watched set.
  DosResult<uint16_t> create_file(const char* name, uint16_t attribute) override {
    return dos_.create_file(name, attribute);
  }
  DosResult<uint16_t> open_file(const char* name, platform::OpenAccess access) override {
    DosResult<uint16_t> opened = dos_.open_file(name, access);
    // The name is compared exactly as the program passes it, so another spelling of the path or
    // another access mode goes unrecorded.
    if (access == platform::OpenAccess::READ_WRITE_DENY_NONE &&
        std::strcmp(name, "\\POINTER") == 0) {
      // Failed opens count too, but only a successful one yields a handle to watch.
      ++run_.pointer_rw_opens;
      if (opened.ok()) watched_.insert(opened.value);
    }
    return opened;
  }
  DosResult<uint16_t> read_file(uint16_t handle, uint16_t count, uint8_t* buffer) override {
    if (!watched(handle)) return dos_.read_file(handle, count, buffer);
    // Asked first, because the read itself moves the handle on.
    uint32_t before = position(handle);
    DosResult<uint16_t> read = dos_.read_file(handle, count, buffer);
    record(PointerRwCall::Kind::READ, before, count, read.value, read.ok());
    return read;
  }
  DosResult<uint16_t> write_file(uint16_t handle, uint16_t count, const uint8_t* buffer) override {
    if (!watched(handle)) return dos_.write_file(handle, count, buffer);
    uint32_t before = position(handle);
    // The record is made after the call returns. If the power is cut inside it, the exception
    // passes by and this write is not in the list.
    DosResult<uint16_t> written = dos_.write_file(handle, count, buffer);
    record(PointerRwCall::Kind::WRITE, before, count, written.value, written.ok());
    return written;
  }
  DosResult<uint32_t> move_file_pointer(uint16_t handle, platform::SeekMethod method,
                                        int32_t distance) override {
    if (!watched(handle)) return dos_.move_file_pointer(handle, method, distance);
    uint32_t before = position(handle);
    DosResult<uint32_t> moved = dos_.move_file_pointer(handle, method, distance);
    // The distance is kept as unsigned 32 bits, so a move by -1 is recorded as 4294967295. The
    // done field holds the value DOS returned, not a byte count.
    record(PointerRwCall::Kind::SEEK, before, static_cast<uint32_t>(distance), moved.value,
           moved.ok());
    return moved;
  }
  platform::DosError close_file(uint16_t handle) override {
    // DOS gives a closed handle's number out again, so it must be forgotten here or the next file
    // to get it would be recorded as \POINTER. For an unwatched handle this does nothing.
    watched_.erase(handle);
    return dos_.close_file(handle);
  }
  platform::DosError get_current_directory(uint8_t drive, char* buffer) override {
    return dos_.get_current_directory(drive, buffer);
  }
  platform::DosError find_first(const char* pattern, uint8_t attribute_mask) override {
    return dos_.find_first(pattern, attribute_mask);
  }
  platform::DosError find_next() override { return dos_.find_next(); }
  platform::AbsoluteDiskError absolute_read(uint8_t drive,
                                            const platform::SectorPacket& packet) override {
    return dos_.absolute_read(drive, packet);
  }
  platform::AbsoluteDiskError absolute_write(uint8_t drive,
                                             const platform::SectorPacket& packet) override {
    return dos_.absolute_write(drive, packet);
  }
  uint8_t windows_enhanced_mode_check() override { return dos_.windows_enhanced_mode_check(); }

 private:
  bool watched(uint16_t handle) const { return watched_.count(handle) != 0; }
  uint32_t position(uint16_t handle) {
    // A move by 0 from the current place changes nothing and returns the position. It goes
    // straight to the wrapped DOS, so it does not show up among the recorded calls.
    return dos_.move_file_pointer(handle, platform::SeekMethod::FROM_CURRENT, 0).value;
  }
  void record(PointerRwCall::Kind kind, uint32_t before, uint32_t asked, uint32_t done, bool ok) {
    run_.pointer_rw_calls.push_back(PointerRwCall{kind, before, asked, done, ok});
  }

  platform::Dos& dos_;
  WriteBackRun& run_;
  std::set<uint16_t> watched_;
};

// The machine's BIOS with the screen kept at every pause: the first read of
// the tick clock after the screen changed.
class RecordingBios final : public fake::ForwardingBios {
 public:
  RecordingBios(machine::bios::BiosServices& bios, WriteBackRun& run)
      : ForwardingBios(bios), bios_(bios), run_(run) {}

  // A program that waits on the clock reads it many times over. Comparing the text memory's
  // generation keeps one snapshot for each changed screen: ten reads with nothing drawn between
  // them add one pause at most.
  platform::TickCount read_tick_count() override {
    uint64_t generation = bios_.displayed_text_memory().generation();
    if (generation != paused_generation_) {
      paused_generation_ = generation;
      run_.pauses.push_back(machine::front::take_snapshot(bios_));
    }
    return ForwardingBios::read_tick_count();
  }

 private:
  machine::bios::BiosServices& bios_;
  WriteBackRun& run_;
  // Differs from any generation a run will reach, so the first clock read takes a snapshot even if
  // nothing has been drawn yet.
  uint64_t paused_generation_ = UINT64_MAX;
};

// The keys of the script, with the screen kept at every wait.
class SnapshotKeys final : public machine::bios::KeySource {
 public:
  SnapshotKeys(std::vector<platform::KeyWord> keys, machine::Machine& pc, WriteBackRun& run)
      : keys_(std::move(keys)), pc_(pc), run_(run) {}

  platform::KeyWord wait_for_key() override {
    // Taken before the script is checked for its end, so the screen on which the keys ran out is
    // kept as well. A script of three keys that runs out leaves four waits.
    run_.waits.push_back(machine::front::take_snapshot(pc_.bios()));
    // A script that is too short ends the run as a power cut instead of hanging. The next line
    // relies on cut() not returning, since next_ is then one past the last key.
    if (next_ == keys_.size()) pc_.power().cut();
    return keys_[next_++];
  }
  uint64_t unread() const { return keys_.size() - next_; }

 private:
  std::vector<platform::KeyWord> keys_;
  machine::Machine& pc_;
  WriteBackRun& run_;
  size_t next_ = 0;
};

std::vector<Transfer> transfers(const std::vector<PointerRwCall>& calls, PointerRwCall::Kind kind) {
  std::vector<Transfer> found;
  for (const PointerRwCall& call : calls) {
    // The length kept is what DOS reported as done, not what was asked, and failed calls are
    // included.
    if (call.kind == kind) found.push_back(Transfer{call.position, call.done});
  }
  return found;
}

// The image's volume, opened for as long as the object lives.
struct OpenImage {
  // Any failure is reported here and leaves builder empty, so callers need only test builder
  // before they go on.
  explicit OpenImage(const std::string& image) {
    auto opened = machine::fat::open_volume(image, std::nullopt);
    EXPECT_TRUE(opened.ok()) << opened.error();
    if (!opened.ok()) return;
    device = std::move(opened->device);
    auto builder_opened = machine::image::VolumeBuilder::open(*device);
    EXPECT_TRUE(builder_opened.ok()) << builder_opened.error();
    if (builder_opened.ok()) builder.emplace(std::move(builder_opened.value()));
  }
  // Declared before builder, which works on this device: members are destroyed in reverse order,
  // so the device outlives it.
  std::unique_ptr<machine::fat::BlockDevice> device;
  std::optional<machine::image::VolumeBuilder> builder;
};

}  // namespace

bool WriteBackRun::showed(const std::string& text) const {
  if (wait_showing(text) >= 0) return true;
  // Text that was painted over before the next key wait is found only in the pauses.
  for (const machine::front::ScreenSnapshot& paused : pauses) {
    if (machine::front::screen_text(paused).find(text) != std::string::npos) return true;
  }
  return false;
}

// Gives the first wait that shows the text, or -1 if there is none. Pauses are not searched.
int WriteBackRun::wait_showing(const std::string& text) const {
  for (size_t wait = 0; wait < waits.size(); ++wait) {
    if (screen(wait).find(text) != std::string::npos) return static_cast<int>(wait);
  }
  return -1;
}

// A wait that never came gives an empty screen, so a test that expects text there fails on the
// text instead of reading past the end.
std::string WriteBackRun::screen(size_t wait) const {
  return wait < waits.size() ? machine::front::screen_text(waits[wait]) : std::string();
}

std::string WriteBackRun::row(size_t wait, uint8_t row) const {
  return wait < waits.size() ? machine::front::row_glyphs(waits[wait], row) : std::string();
}

std::vector<Transfer> WriteBackRun::writes() const {
  return transfers(pointer_rw_calls, PointerRwCall::Kind::WRITE);
}

std::vector<Transfer> WriteBackRun::reads() const {
  return transfers(pointer_rw_calls, PointerRwCall::Kind::READ);
}

// Only names the image; the file appears when a format makes it.
ReplaceRig::ReplaceRig() : image(dir.file("volume.img")) {}

void ReplaceRig::format_fat16(uint64_t size_kib, int sectors_per_cluster) {
  outside::CommandResult made =
      outside::mkfs_fat(image, size_kib, {"-F", "16", "-s", std::to_string(sectors_per_cluster)});
  // A fatal failure returns from this method only. A caller that must stop too has to wrap the
  // call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(made.ok()) << made.output();
}

void ReplaceRig::build(const std::function<void(machine::image::VolumeBuilder&)>& work) {
  OpenImage opened(image);
  ASSERT_TRUE(opened.builder.has_value());
  // The builder lives only until this method returns, so work must not keep a reference to it.
  work(*opened.builder);
}

void ReplaceRig::install_pointer() {
  OpenImage opened(image);
  ASSERT_TRUE(opened.builder.has_value());
  auto installed = machine::prep::install_pointer(opened.builder->volume(), {});
  ASSERT_TRUE(installed.ok()) << installed.error();
  // An install can succeed and still report another state, so READY is checked on its own.
  ASSERT_EQ(installed->state, machine::prep::PointerState::READY);
}

::testing::AssertionResult ReplaceRig::mmd(const std::string& dos_path) {
  outside::CommandResult made = outside::mmd(image, dos_path);
  if (made.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "mmd " << dos_path << ": " << made.output();
}

::testing::AssertionResult ReplaceRig::put_file(const std::string& dos_path,
                                                const std::vector<uint8_t>& bytes) {
  // Each call uses the same host file again; it is needed only until the copy is done.
  std::string host_file = dir.file("put.bin");
  if (!outside::write_file_bytes(host_file, bytes)) {
    return ::testing::AssertionFailure() << "cannot write " << host_file;
  }
  outside::CommandResult copied = outside::mcopy_in(image, host_file, dos_path);
  if (copied.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "mcopy " << dos_path << ": " << copied.output();
}

::testing::AssertionResult ReplaceRig::put_file(const std::string& dos_path,
                                                const std::string& text) {
  return put_file(dos_path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Runs the program once to its exit, to a power cut or to the end of the keys. If the image does
// not open or the machine does not start, the failure is reported and the run comes back with
// nothing recorded.
WriteBackRun ReplaceRig::run(const std::string& key_script, const machine::MachineConfig& config) {
  WriteBackRun run;
  machine::front::KeyScript script = machine::front::parse_key_script(key_script);
  EXPECT_TRUE(script.ok()) << script.error->describe();
  auto opened = machine::fat::open_volume(image, std::nullopt);
  EXPECT_TRUE(opened.ok()) << opened.error();
  if (!opened.ok()) return run;
  machine::MachineStart started = machine::Machine::on_volume(*opened->device, config);
  EXPECT_TRUE(started.machine) << started.error;
  if (!started.machine) return run;
  machine::Machine& pc = *started.machine;
  // The program gets the wrappers, not the machine's own services; anything that bypassed them
  // would be missing from the run.
  RecordingDos dos(pc.dos(), run);
  RecordingBios bios(pc.bios(), run);
  platform::Platform platform{dos, bios};
  SnapshotKeys keys(script.keys, pc, run);
  pc.bios().attach_key_source(&keys);
  try {
    // Both a cut set in the configuration and a script that ran out arrive as PowerCut. exit_code
    // then keeps its initial value, so power_cut must be looked at first.
    run.exit_code = folioglyph::run(platform);
  } catch (const machine::PowerCut&) {
    run.power_cut = true;
  }
  // The machine was created before keys and outlives it, so the pointer is taken back before keys
  // is destroyed.
  pc.bios().attach_key_source(nullptr);
  run.unread_keys = keys.unread();
  run.beeps = pc.bios().bell_count();
  return run;
}

// Returns whole clusters, including what lies past a file's size, and so works for directories,
// whose entries record no size. A file of 3000 bytes in clusters of 2048 gives 4096 bytes. A path
// that is not found gives none.
std::vector<uint8_t> ReplaceRig::chain_bytes(const std::string& dos_path) {
  OpenImage opened(image);
  if (!opened.builder) return {};
  machine::fat::FatVolume& volume = opened.builder->volume();
  auto found = opened.builder->find(dos_path);
  EXPECT_TRUE(found.ok()) << found.error();
  if (!found.ok()) return {};
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> cluster(volume.cluster_size_bytes());
  for (uint32_t number : volume.chain_clusters(found->start_cluster)) {
    EXPECT_EQ(volume.read_cluster(number, cluster.data()), machine::fat::DeviceStatus::OK);
    bytes.insert(bytes.end(), cluster.begin(), cluster.end());
  }
  return bytes;
}

// Gives 0 on failure. FAT data clusters are numbered from 2, so 0 is no real cluster, but an empty
// file has it as its start as well.
uint32_t ReplaceRig::start_cluster(const std::string& dos_path) {
  OpenImage opened(image);
  if (!opened.builder) return 0;
  auto found = opened.builder->find(dos_path);
  EXPECT_TRUE(found.ok()) << found.error();
  return found.ok() ? found->start_cluster : 0;
}

size_t ReplaceRig::chain_length(const std::string& dos_path) {
  OpenImage opened(image);
  if (!opened.builder) return 0;
  auto found = opened.builder->find(dos_path);
  EXPECT_TRUE(found.ok()) << found.error();
  return found.ok() ? opened.builder->volume().chain_clusters(found->start_cluster).size() : 0;
}

// Finds the sector that holds the byte at offset by following the chain, since clusters need not
// lie side by side. With clusters of 2048 bytes and sectors of 512, offset 5000 falls in the
// chain's third cluster (index 2), 904 bytes in, so the result is that cluster's first sector plus
// 1.
uint32_t ReplaceRig::sector_of(const std::string& dos_path, uint32_t offset) {
  OpenImage opened(image);
  if (!opened.builder) return 0;
  machine::fat::FatVolume& volume = opened.builder->volume();
  auto found = opened.builder->find(dos_path);
  EXPECT_TRUE(found.ok()) << found.error();
  if (!found.ok()) return 0;
  std::vector<uint32_t> chain = volume.chain_clusters(found->start_cluster);
  size_t index = offset / volume.cluster_size_bytes();
  EXPECT_LT(index, chain.size());
  // EXPECT_LT reports an offset past the chain but does not stop, so the return is needed before
  // chain is indexed.
  if (index >= chain.size()) return 0;
  return static_cast<uint32_t>(volume.cluster_first_sector(chain[index]) +
                               (offset % volume.cluster_size_bytes()) / volume.bytes_per_sector());
}

size_t ReplaceRig::pointer_entry_position() {
  OpenImage opened(image);
  if (!opened.builder) return 0;
  auto report = machine::prep::check_pointer(opened.builder->volume());
  EXPECT_TRUE(report.ok()) << report.error();
  if (!report.ok()) return 0;
  // Turns sector and offset into a byte position in the image: sector 100 and offset 64 with
  // 512-byte sectors give 51264. The cast comes first so that the product is computed as size_t.
  return static_cast<size_t>(report->location.sector) *
             opened.builder->volume().bytes_per_sector() +
         report->location.offset_bytes;
}

uint32_t ReplaceRig::cluster_bytes() {
  OpenImage opened(image);
  return opened.builder ? opened.builder->volume().cluster_size_bytes() : 0;
}

// Builds a 32-byte FAT directory entry. The array type demands eleven name characters, padded with
// blanks and without the dot, as in "NOTE    TXT", plus the terminator, which is not copied.
// Fields not set here stay zero.
std::vector<uint8_t> entry(const char (&name)[12], uint8_t attribute, uint16_t cluster,
                           uint32_t size) {
  std::vector<uint8_t> bytes(32, 0);
  std::memcpy(bytes.data(), name, 11);
  bytes[11] = attribute;
  // FAT numbers are stored low byte first: cluster 0x0123 puts 0x23 at 26 and 0x01 at 27.
  bytes[26] = static_cast<uint8_t>(cluster);
  bytes[27] = static_cast<uint8_t>(cluster >> 8);
  // The size follows the same order, so 4096 (0x1000) becomes 00 10 00 00.
  for (int i = 0; i < 4; ++i) bytes[28 + i] = static_cast<uint8_t>(size >> (8 * i));
  return bytes;
}

// Keeps the order given, as the place of an entry in a directory counts.
std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& entries) {
  std::vector<uint8_t> bytes;
  for (const std::vector<uint8_t>& one : entries) bytes.insert(bytes.end(), one.begin(), one.end());
  return bytes;
}

// Reads the low byte first: 0x34 and then 0x12 give 0x1234. Both at and at + 1 must lie inside
// bytes, as the index is not checked.
uint16_t load_u16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace replace_test
