#include "machine/journal/journal_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace machine::journal {
namespace {

std::string reason(int error_number) {
  return std::strerror(error_number);
}

int open_flags(JournalUse use) {
  // O_NONBLOCK: a FIFO or device put in the journal's place must not hang
  // the open; it is refused once fstat says what it is.
  const int common = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  return common | (use == JournalUse::CHANGES ? O_RDONLY : O_RDWR);
}

// Opens path, for a run creating it when it is missing; sets created.
int open_journal(const std::string& path, JournalUse use, bool& created) {
  created = false;
  // A name made or removed by someone else between the two opens: try again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int descriptor = ::open(path.c_str(), open_flags(use));
    if (descriptor >= 0 || errno != ENOENT || use != JournalUse::RUN) return descriptor;
    const int made = ::open(path.c_str(), open_flags(use) | O_CREAT | O_EXCL, 0644);
    if (made >= 0) {
      created = true;
      return made;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

std::string open_failure(const std::string& path, JournalUse use, int error_number) {
  if (error_number == ELOOP) {
    return path + ": the journal is a symbolic link; name the journal file itself";
  }
  if (error_number == EISDIR) return path + ": the journal is not a regular file";
  if (error_number == ENOENT && use == JournalUse::RUN) {
    return path + ": cannot create the journal: its folder does not exist";
  }
  return path + ": cannot open the journal: " + reason(error_number);
}

bool same_file(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace

fat::Result<HeldJournal> HeldJournal::hold(const std::string& path, JournalUse use) {
  // A device node is not even opened (opening one can do things); what is
  // opened is checked again through its descriptor below.
  struct stat named {};
  if (::lstat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode)) {
    return fat::fail(path + ": the journal is not a regular file");
  }
  bool created = false;
  const int descriptor = open_journal(path, use, created);
  if (descriptor < 0) return fat::fail(open_failure(path, use, errno));
  HeldJournal held(path, descriptor, created);
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) {
    return fat::fail(path + ": cannot open the journal: " + reason(errno));
  }
  if (!S_ISREG(info.st_mode)) return fat::fail(path + ": the journal is not a regular file");
  const int lock = use == JournalUse::CHANGES ? LOCK_SH : LOCK_EX;
  if (::flock(descriptor, lock | LOCK_NB) != 0) {
    const int error_number = errno;
    held.remove_if_unused();
    if (error_number == EWOULDBLOCK) {
      return fat::fail(path +
                       ": the journal is in use (by another run, folioprep undo or"
                       " folioprep changes)");
    }
    return fat::fail(path + ": cannot lock the journal: " + reason(error_number));
  }
  return held;
}

HeldJournal::HeldJournal(HeldJournal&& other) noexcept
    : path_(std::move(other.path_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      created_(other.created_) {}

HeldJournal::~HeldJournal() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

fat::Result<uint64_t> HeldJournal::file_bytes() const {
  struct stat info {};
  if (::fstat(descriptor_, &info) != 0) {
    return fat::fail(path_ + ": cannot read the journal: " + reason(errno));
  }
  return static_cast<uint64_t>(info.st_size);
}

fat::Result<std::vector<uint8_t>> HeldJournal::read_all() const {
  const auto file_bytes = this->file_bytes();
  if (!file_bytes) return file_bytes.failure();
  if (*file_bytes > MOST_JOURNAL_BYTES) return fat::fail(path_ + ": " + JOURNAL_TOO_LONG);
  std::vector<uint8_t> bytes(static_cast<size_t>(*file_bytes));
  const auto got = read_at(0, bytes.data(), bytes.size());
  if (!got) return fat::fail(path_ + ": " + got.error());
  bytes.resize(*got);
  return bytes;
}

fat::Result<size_t> HeldJournal::read_at(uint64_t offset, uint8_t* into, size_t length) const {
  size_t done = 0;
  while (done < length) {
    const ssize_t got =
        ::pread(descriptor_, into + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fat::fail(std::string("cannot read the journal: ") + reason(errno));
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

void HeldJournal::remove_if_unused() {
  if (descriptor_ < 0) return;
  struct stat held {};
  struct stat named {};
  // Only the file this hold made, still empty, and only while the name is
  // still its own: never a file someone put in its place.
  if (created_ && ::fstat(descriptor_, &held) == 0 && held.st_size == 0 &&
      ::lstat(path_.c_str(), &named) == 0 && same_file(held, named)) {
    (void)::unlink(path_.c_str());
  }
  ::close(descriptor_);
  descriptor_ = -1;
}

fat::Result<Journal> read_journal(const HeldJournal& held) {
  auto bytes = held.read_all();
  if (!bytes) return bytes.failure();
  auto journal = parse_journal(*bytes);
  if (!journal) return fat::fail(held.path() + ": " + journal.error());
  return journal;
}

}  // namespace machine::journal
