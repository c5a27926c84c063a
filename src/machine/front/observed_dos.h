/*
 * Puts a forwarding layer between the program and a platform::Dos so that an observer hears of
 * service calls. A call first reaches the observer's service_called and then goes to the wrapped
 * object with its arguments unchanged, and the result comes back as it is. Two members,
 * program_segment and terminate, are forwarded without telling the observer. The layer keeps no
 * DOS state of its own, so handles, searches and memory blocks belong to the wrapped object.
 */
#pragma once
// The program's DOS services with the front end told about every call, so
// that the terminal stays fresh while the program reads and writes files
// without touching the BIOS.

#include "machine/bios/key_source.h"
#include "platform/dos.h"

namespace machine::front {

class ObservedDos : public platform::Dos {
 public:
  // Stores references and owns neither object, so both must outlive this one.
  ObservedDos(platform::Dos& dos, bios::ServiceObserver& observer)
      : dos_(dos), observer_(observer) {}

  void display_character(uint8_t character) override {
    // The observer comes before the service here and in the methods below: if service_called
    // throws, the service is not started.
    observer_.service_called();
    dos_.display_character(character);
  }
  void display_string(const uint8_t* text) override {
    observer_.service_called();
    dos_.display_string(text);
  }
  uint8_t get_current_drive() override {
    observer_.service_called();
    return dos_.get_current_drive();
  }
  platform::DosVersion get_version() override {
    observer_.service_called();
    return dos_.get_version();
  }
  platform::DosResult<uint16_t> resize_memory(uint16_t segment, uint16_t paragraphs) override {
    observer_.service_called();
    return dos_.resize_memory(segment, paragraphs);
  }
  platform::DosResult<uint16_t> allocate_memory(uint16_t paragraphs) override {
    observer_.service_called();
    return dos_.allocate_memory(paragraphs);
  }
  // Forwarded silently, so it does not count towards an observer that acts after a number of
  // calls.
  uint16_t program_segment() override { return dos_.program_segment(); }
  // Also silent: the observer gets no notice that the program is ending.
  void terminate(uint8_t return_code) override { dos_.terminate(return_code); }
  platform::DosError lock_logical_volume(uint8_t drive, uint8_t lock_level,
                                         uint16_t permissions) override {
    observer_.service_called();
    return dos_.lock_logical_volume(drive, lock_level, permissions);
  }
  platform::DosError unlock_logical_volume(uint8_t drive) override {
    observer_.service_called();
    return dos_.unlock_logical_volume(drive);
  }
  platform::DosResult<uint16_t> create_file(const char* name, uint16_t attribute) override {
    observer_.service_called();
    return dos_.create_file(name, attribute);
  }
  platform::DosResult<uint16_t> open_file(const char* name, platform::OpenAccess access) override {
    observer_.service_called();
    return dos_.open_file(name, access);
  }
  // One notice per call, whatever count is: a read of one byte and a read of thousands weigh the
  // same for an observer that counts calls.
  platform::DosResult<uint16_t> read_file(uint16_t handle, uint16_t count,
                                          uint8_t* buffer) override {
    observer_.service_called();
    return dos_.read_file(handle, count, buffer);
  }
  platform::DosResult<uint16_t> write_file(uint16_t handle, uint16_t count,
                                           const uint8_t* buffer) override {
    observer_.service_called();
    return dos_.write_file(handle, count, buffer);
  }
  platform::DosResult<uint32_t> move_file_pointer(uint16_t handle, platform::SeekMethod method,
                                                  int32_t distance) override {
    observer_.service_called();
    return dos_.move_file_pointer(handle, method, distance);
  }
  platform::DosError close_file(uint16_t handle) override {
    observer_.service_called();
    return dos_.close_file(handle);
  }
  platform::DosError get_current_directory(uint8_t drive, char* buffer) override {
    observer_.service_called();
    return dos_.get_current_directory(drive, buffer);
  }
  platform::DosError find_first(const char* pattern, uint8_t attribute_mask) override {
    observer_.service_called();
    return dos_.find_first(pattern, attribute_mask);
  }
  // Continues the search that find_first began. Both must reach the same dos_, since nothing about
  // the search is kept here.
  platform::DosError find_next() override {
    observer_.service_called();
    return dos_.find_next();
  }
  // packet is passed on by reference, so the wrapped object works on the caller's own packet.
  platform::AbsoluteDiskError absolute_read(uint8_t drive,
                                            const platform::SectorPacket& packet) override {
    observer_.service_called();
    return dos_.absolute_read(drive, packet);
  }
  platform::AbsoluteDiskError absolute_write(uint8_t drive,
                                             const platform::SectorPacket& packet) override {
    observer_.service_called();
    return dos_.absolute_write(drive, packet);
  }
  uint8_t windows_enhanced_mode_check() override {
    observer_.service_called();
    return dos_.windows_enhanced_mode_check();
  }

 private:
  platform::Dos& dos_;
  bios::ServiceObserver& observer_;
};

}  // namespace machine::front
