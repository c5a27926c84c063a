#pragma once
// A small DOS for the front-end tests: console output and memory go to the
// machine's ConsoleServices, one file can be opened, closes are recorded with
// the power state they found, everything else answers harmlessly.

#include <vector>

#include "machine/bios/console_services.h"
#include "machine/bios/power_cut.h"
#include "platform/dos.h"

namespace machine::front::testing {

class FakeDos : public platform::Dos {
 public:
  FakeDos(bios::ConsoleServices& console, PowerSwitch& power) : console_(console), power_(power) {}

  // One close attempt, with the power state read at the moment of the call. It is kept even when
  // the close has no effect.
  struct CloseCall {
    uint16_t handle;
    bool power_was_on;
  };
  std::vector<CloseCall> closes;
  // Handles opened and not yet closed. An entry still here after a run means that its close never
  // came or came with the power off.
  std::vector<uint16_t> open_handles;
  int terminate_calls = 0;

  void display_character(uint8_t character) override { console_.display_character(character); }
  void display_string(const uint8_t* text) override { console_.display_string(text); }
  uint8_t get_current_drive() override { return 2; }
  platform::DosVersion get_version() override { return {}; }
  platform::DosResult<uint16_t> resize_memory(uint16_t segment, uint16_t paragraphs) override {
    return console_.resize_memory(segment, paragraphs);
  }
  platform::DosResult<uint16_t> allocate_memory(uint16_t paragraphs) override {
    return console_.allocate_memory(paragraphs);
  }
  uint16_t program_segment() override { return console_.program_segment(); }
  // Only counts the call and returns, so the program carries on after it and must leave by its own
  // return.
  void terminate(uint8_t) override { ++terminate_calls; }
  platform::DosError lock_logical_volume(uint8_t, uint8_t, uint16_t) override {
    return platform::DosError::NONE;
  }
  platform::DosError unlock_logical_volume(uint8_t) override { return platform::DosError::NONE; }
  platform::DosResult<uint16_t> create_file(const char*, uint16_t) override {
    return platform::DosResult<uint16_t>::failure(platform::DosError::ACCESS_DENIED);
  }
  platform::DosResult<uint16_t> open_file(const char*, platform::OpenAccess) override {
    // With the power off the open fails and nothing is recorded, so open_handles keeps the state
    // it had at the cut.
    if (power_.is_off())
      return platform::DosResult<uint16_t>::failure(platform::DosError::GENERAL_FAILURE);
    // Each successful open gives the same handle, 5, whatever the name, so two opens would put 5
    // in the list twice.
    open_handles.push_back(5);
    return platform::DosResult<uint16_t>::success(5);
  }
  platform::DosResult<uint16_t> read_file(uint16_t, uint16_t, uint8_t*) override {
    // Zero bytes read is how DOS reports the end of a file, so a read loop ends at once.
    return platform::DosResult<uint16_t>::success(0);
  }
  platform::DosResult<uint16_t> write_file(uint16_t, uint16_t count, const uint8_t*) override {
    return platform::DosResult<uint16_t>::success(count);
  }
  platform::DosResult<uint32_t> move_file_pointer(uint16_t, platform::SeekMethod,
                                                  int32_t) override {
    return platform::DosResult<uint32_t>::success(0);
  }
  platform::DosError close_file(uint16_t handle) override {
    // Logged before the power check, so that an attempt made after a cut still shows up with
    // power_was_on false.
    closes.push_back({handle, power_.is_on()});
    if (power_.is_off()) return platform::DosError::NONE;  // the machine is off: nothing happens
    // Removes every entry equal to the handle. An unknown handle removes nothing and still
    // succeeds.
    std::erase(open_handles, handle);
    return platform::DosError::NONE;
  }
  platform::DosError get_current_directory(uint8_t, char* buffer) override {
    // An empty path stands for the root directory, which DOS reports without a leading backslash.
    buffer[0] = 0;
    return platform::DosError::NONE;
  }
  platform::DosError find_first(const char*, uint8_t) override {
    return platform::DosError::NO_MORE_FILES;
  }
  platform::DosError find_next() override { return platform::DosError::NO_MORE_FILES; }
  platform::AbsoluteDiskError absolute_read(uint8_t, const platform::SectorPacket&) override {
    return platform::ABSOLUTE_OK;
  }
  platform::AbsoluteDiskError absolute_write(uint8_t, const platform::SectorPacket&) override {
    return platform::ABSOLUTE_OK;
  }
  uint8_t windows_enhanced_mode_check() override { return 0; }

 private:
  bios::ConsoleServices& console_;
  PowerSwitch& power_;
};

}  // namespace machine::front::testing
