#pragma once
// The view buffer and pager on the recording fake PC, fed from a byte string
// the way the V command feeds them, with the screen kept at every key wait.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "console/key_reader.h"
#include "console/screen_writer.h"
#include "shared/command_state.h"
#include "shared/work_blocks.h"
#include "support/fake_platform.h"
#include "support/recording_bios.h"
#include "viewer/view_buffer.h"
#include "viewer/view_command.h"
#include "viewer/view_pager.h"

namespace folioglyph::view_test {

using fake::ScreenAtWait;
using fake::WaitRecordingBios;

// Row 24 up to "  PgUp/Dn": "LINES 1,234".
inline std::string lines_text(const ScreenAtWait& screen) {
  return screen.rows[24].substr(0, screen.rows[24].find("  PgUp"));
}

enum class FeedStep : uint8_t { BY_CHARACTER, BY_RUN };

// The input as blocks of 20000 bytes, appended one character at a time (as
// the hex view does through the pump) or in runs (as the text view does).
class StringFeed final : public ViewFeed {
 public:
  StringFeed(std::string bytes, FeedStep step) : bytes_(std::move(bytes)), step_(step) {}

  FillResult fill(ViewBuffer& buffer) override {
    ++fills_;
    while (position_ < bytes_.size()) {
      if (step_ == FeedStep::BY_CHARACTER) {
        uint8_t character = static_cast<uint8_t>(bytes_[position_++]);
        if (buffer.append_view_char(character) == BufferFill::FULL) return FillResult::BUFFER_FULL;
        continue;
      }
      size_t block = std::min<size_t>(bytes_.size() - position_, 20000);
      position_ +=
          buffer.append_view_chars(reinterpret_cast<const uint8_t*>(bytes_.data()) + position_,
                                   static_cast<uint16_t>(block));
      if (buffer.full()) return FillResult::BUFFER_FULL;
    }
    return FillResult::INPUT_ENDED;
  }
  unsigned fills() const { return fills_; }

 private:
  std::string bytes_;
  FeedStep step_;
  size_t position_ = 0;
  unsigned fills_ = 0;
};

struct PagerRig {
  PagerRig() {
    blocks.text_buffer = text_buffer.data();
    text_buffer.fill(0x20);
  }

  // Views the content: the V command's start of a view, then the
  // fill-and-page loop with the keys, and Esc after them.
  void view(const std::string& content, const std::vector<platform::KeyWord>& key_words,
            FeedStep step = FeedStep::BY_RUN) {
    bios.push_keys(key_words);
    bios.push_key(fake::KEY_ESC);
    state.window_top = 0;
    blocks.text_fill = 0;
    StringFeed feed(content, step);
    page_through(state, buffer, pager, feed);
    fills = feed.fills();
  }
  const std::vector<ScreenAtWait>& waits() const { return recording.waits(); }
  // The screen at the Esc that ended the view.
  const ScreenAtWait& last() const { return recording.waits().back(); }

  void set_input_name(const char* name) { std::strncpy(input_name.data(), name, 159); }
  void set_complete_path(const char* path) { std::strncpy(complete_path.data(), path, 78); }

  fake::FakeBios bios;
  fake::FakeDos dos{bios};
  WaitRecordingBios recording{bios};
  platform::Platform platform{dos, recording};
  CommandState state;
  std::array<uint8_t, 0x10000> text_buffer{};
  WorkBlocks blocks;
  ScreenWriter screen{platform};
  KeyReader keys{screen, platform, state};
  std::array<char, 160> input_name{};
  std::array<char, 79> complete_path{};
  ViewBuffer buffer{blocks, state};
  ViewPager pager{screen, keys, state, blocks, ViewNames{input_name.data(), complete_path.data()}};
  unsigned fills = 0;
};

// Lines of the form "LINE 0001" .. each ended by CR LF; numbered from 1.
inline std::string numbered_lines(unsigned count) {
  std::string text;
  char line[32];
  for (unsigned number = 1; number <= count; ++number) {
    std::snprintf(line, sizeof line, "LINE %05u\r\n", number);
    text += line;
  }
  return text;
}

// How "LINE nnnnn" of numbered_lines shows on a row: the text, then the CR
// as its mark.
inline std::string numbered_row(unsigned number) {
  char line[32];
  std::snprintf(line, sizeof line, "LINE %05u\xAE", number);
  return line;
}

inline std::vector<platform::KeyWord> repeat(platform::KeyWord key, unsigned count) {
  return std::vector<platform::KeyWord>(count, key);
}

inline std::vector<platform::KeyWord> join(
    std::initializer_list<std::vector<platform::KeyWord>> parts) {
  std::vector<platform::KeyWord> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

}  // namespace folioglyph::view_test
