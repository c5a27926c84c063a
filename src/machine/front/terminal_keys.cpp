/*
 * Turns what a terminal sends into the key words of the PC keyboard. Curses key codes and single
 * characters are looked up directly by decode_terminal_key. Escape sequences need state: feed
 * gathers one in held_, a character at a time and across calls, then finish has meaning look it up
 * and empties held_. Names given to the decoder are searched before the table of common sequences,
 * and the first name given to a sequence stays, so the order of the naming calls settles
 * conflicts. A lone Esc looks like the start of a sequence, so the caller has to call wait_ran_out
 * when no more input comes.
 */
#include "machine/front/terminal_keys.h"

#include <curses.h>

#include <utility>

#include "machine/bios/code_page_437.h"
#include "machine/front/key_words.h"

namespace machine::front {
namespace {

// Many terminals send this for the Backspace key, so decode_character gives keys::BACKSPACE for
// it, not keys::DELETE.
constexpr uint32_t TERMINAL_DELETE = 0x7F;

struct CodeAndKey {
  int code;
  platform::KeyWord key;
};

// Function keys are missing here on purpose: decode_key_code works them out with KEY_F.
const CodeAndKey CURSES_KEYS[] = {
    {KEY_UP, keys::UP},          {KEY_DOWN, keys::DOWN},           {KEY_LEFT, keys::LEFT},
    {KEY_RIGHT, keys::RIGHT},    {KEY_HOME, keys::HOME},           {KEY_END, keys::END},
    {KEY_PPAGE, keys::PAGE_UP},  {KEY_NPAGE, keys::PAGE_DOWN},     {KEY_IC, keys::INSERT},
    {KEY_DC, keys::DELETE},      {KEY_BACKSPACE, keys::BACKSPACE}, {KEY_ENTER, keys::ENTER},
    {KEY_A1, keys::HOME},        {KEY_A3, keys::PAGE_UP},          {KEY_C1, keys::END},
    {KEY_C3, keys::PAGE_DOWN},   {KEY_FIND, keys::HOME},           {KEY_SELECT, keys::END},
    {KEY_BTAB, keys::SHIFT_TAB},
};

// Control characters 1Ch..1Fh and 00h: Ctrl with \ ] 6 - and 2 on a US keyboard.
constexpr platform::KeyWord OTHER_CONTROL_KEYS[] = {
    {0x1C, 0x2B},
    {0x1D, 0x1B},
    {0x1E, 0x07},
    {0x1F, 0x0C},
};

// Tries the table first, then KEY_F(1) up to KEY_F(FUNCTION_KEY_COUNT). A code found in neither
// gives nothing, and the key press is dropped.
std::optional<platform::KeyWord> decode_key_code(uint32_t code) {
  for (const CodeAndKey& entry : CURSES_KEYS) {
    if (static_cast<uint32_t>(entry.code) == code) return entry.key;
  }
  for (uint8_t number = 1; number <= keys::FUNCTION_KEY_COUNT; ++number) {
    if (static_cast<uint32_t>(KEY_F(number)) == code) return function_key(number);
  }
  return std::nullopt;
}

std::optional<platform::KeyWord> decode_character(uint32_t character) {
  switch (character) {
    case 0x0D:
      return keys::ENTER;
    case 0x09:
      return keys::TAB;
    case 0x1B:
      return keys::ESC;
    case TERMINAL_DELETE:
      return keys::BACKSPACE;
    case 0x00:
      return platform::KeyWord{0x00, 0x03};
    default:
      break;
  }
  // Ctrl and a letter arrives as the letter's place in the alphabet: 03h gives 'A' + 3 - 1 = 'C',
  // so Ctrl+C.
  if (character >= 0x01 && character <= 0x1A) {
    return control_key(static_cast<char>('A' + character - 1));
  }
  if (character >= 0x1C && character <= 0x1F) return OTHER_CONTROL_KEYS[character - 0x1C];
  if (character >= 0x20 && character <= 0x7E) return typed_key(static_cast<uint8_t>(character));
  // The C1 control characters stand for no key, so they are turned away before the glyph lookup.
  if (character >= 0x80 && character <= 0x9F) return std::nullopt;
  // Characters outside ASCII are typed as their code page 437 byte with scan code 0, as no single
  // PC key is known for them. One without a byte in that page is dropped.
  if (auto byte = bios::byte_for_glyph(static_cast<char32_t>(character))) {
    return platform::KeyWord{*byte, 0};
  }
  return std::nullopt;
}

constexpr char ESCAPE = '\x1B';
// Longer sequences are still swallowed whole, but only this much is kept.
constexpr size_t MAX_HELD_CHARACTERS = 16;
// Modifier parameters of xterm's "CSI 1 ; m X" forms.
constexpr int MODIFIER_SHIFT = 2;
constexpr int MODIFIER_CTRL = 5;
// xterm sends 1 plus a bit for each modifier, Shift 1, Alt 2 and Ctrl 4, so Ctrl with Shift is 1 +
// 4 + 1 = 6.
constexpr int MODIFIER_CTRL_SHIFT = 6;

struct SequenceKey {
  std::string_view sequence;
  platform::KeyWord key;
};

// The keypad in application mode (and the forms some terminals send for its
// 5): these mean the same under every TERM, so terminfo cannot change them
// (vt100's entry names ESC O q, the key marked 1, as its upper-left key).
constexpr SequenceKey KEYPAD_SEQUENCES[] = {
    {"\x1BOp", keys::INSERT},
    {"\x1BOq", keys::END},
    {"\x1BOr", keys::DOWN},
    {"\x1BOs", keys::PAGE_DOWN},
    {"\x1BOt", keys::LEFT},
    {"\x1BOu", keys::KEYPAD_5},
    {"\x1BOv", keys::RIGHT},
    {"\x1BOw", keys::HOME},
    {"\x1BOx", keys::UP},
    {"\x1BOy", keys::PAGE_UP},
    {"\x1BOn", keys::DELETE},
    {"\x1BOM", keys::ENTER},
    {"\x1BOk", keys::KEYPAD_PLUS},
    // A VT keypad's comma sits where the PC's + is.
    {"\x1BOl", keys::KEYPAD_PLUS},
    {"\x1BOm", keys::KEYPAD_MINUS},
    {"\x1BOj", keys::KEYPAD_STAR},
    {"\x1BOo", keys::KEYPAD_SLASH},
    {"\x1BOE", keys::KEYPAD_5},
    {"\x1B[E", keys::KEYPAD_5},
    {"\x1B[G", keys::KEYPAD_5},
};

// COMMON_SEQUENCES reads these same three as F2, F3 and F4. They mean keypad keys only for a
// decoder that was given to name_console_keypad.
constexpr SequenceKey CONSOLE_KEYPAD_OPERATORS[] = {
    {"\x1BOQ", keys::KEYPAD_SLASH},
    {"\x1BOR", keys::KEYPAD_STAR},
    {"\x1BOS", keys::KEYPAD_MINUS},
};

// What common terminals send where terminfo names nothing else.
constexpr SequenceKey COMMON_SEQUENCES[] = {
    {"\x1B[A", keys::UP},           {"\x1B[B", keys::DOWN},        {"\x1B[C", keys::RIGHT},
    {"\x1B[D", keys::LEFT},         {"\x1BOA", keys::UP},          {"\x1BOB", keys::DOWN},
    {"\x1BOC", keys::RIGHT},        {"\x1BOD", keys::LEFT},        {"\x1B[H", keys::HOME},
    {"\x1B[F", keys::END},          {"\x1BOH", keys::HOME},        {"\x1BOF", keys::END},
    {"\x1B[1~", keys::HOME},        {"\x1B[2~", keys::INSERT},     {"\x1B[3~", keys::DELETE},
    {"\x1B[4~", keys::END},         {"\x1B[5~", keys::PAGE_UP},    {"\x1B[6~", keys::PAGE_DOWN},
    {"\x1B[7~", keys::HOME},        {"\x1B[8~", keys::END},        {"\x1BOP", function_key(1)},
    {"\x1BOQ", function_key(2)},    {"\x1BOR", function_key(3)},   {"\x1BOS", function_key(4)},
    {"\x1B[11~", function_key(1)},  {"\x1B[12~", function_key(2)}, {"\x1B[13~", function_key(3)},
    {"\x1B[14~", function_key(4)},  {"\x1B[15~", function_key(5)}, {"\x1B[17~", function_key(6)},
    {"\x1B[18~", function_key(7)},  {"\x1B[19~", function_key(8)}, {"\x1B[20~", function_key(9)},
    {"\x1B[21~", function_key(10)}, {"\x1B[[A", function_key(1)},  {"\x1B[[B", function_key(2)},
    {"\x1B[[C", function_key(3)},   {"\x1B[[D", function_key(4)},  {"\x1B[[E", function_key(5)},
    {"\x1B[Z", keys::SHIFT_TAB},
};

// Pairs terminfo capability names with keys and holds no sequences: an entry has no effect until
// the sequence it stands for is passed to name_sequence.
const TerminfoKey TERMINFO_KEYS[] = {
    {"kcuu1", keys::UP},      {"kcud1", keys::DOWN},     {"kcub1", keys::LEFT},
    {"kcuf1", keys::RIGHT},   {"khome", keys::HOME},     {"kend", keys::END},
    {"kpp", keys::PAGE_UP},   {"knp", keys::PAGE_DOWN},  {"kich1", keys::INSERT},
    {"kdch1", keys::DELETE},  {"kcbt", keys::SHIFT_TAB}, {"kent", keys::ENTER},
    {"ka1", keys::HOME},      {"ka3", keys::PAGE_UP},    {"kb2", keys::KEYPAD_5},
    {"kc1", keys::END},       {"kc3", keys::PAGE_DOWN},  {"kf1", function_key(1)},
    {"kf2", function_key(2)}, {"kf3", function_key(3)},  {"kf4", function_key(4)},
    {"kf5", function_key(5)}, {"kf6", function_key(6)},  {"kf7", function_key(7)},
    {"kf8", function_key(8)}, {"kf9", function_key(9)},  {"kf10", function_key(10)},
};

// The cursor and editing keys: Shift leaves their word as it is.
constexpr platform::KeyWord SHIFTABLE_KEYS[] = {
    keys::UP,  keys::DOWN,    keys::LEFT,      keys::RIGHT,  keys::HOME,
    keys::END, keys::PAGE_UP, keys::PAGE_DOWN, keys::INSERT, keys::DELETE,
};

// Ctrl with a cursor key, where the PC keyboard gives a word for it.
constexpr std::pair<platform::KeyWord, platform::KeyWord> CTRL_KEYS[] = {
    {keys::LEFT, keys::CTRL_LEFT},       {keys::RIGHT, keys::CTRL_RIGHT},
    {keys::HOME, keys::CTRL_HOME},       {keys::END, keys::CTRL_END},
    {keys::PAGE_UP, keys::CTRL_PAGE_UP}, {keys::PAGE_DOWN, keys::CTRL_PAGE_DOWN},
};

// Both halves count, because different keys can share a character code and differ only in scan
// code.
bool same_key(platform::KeyWord a, platform::KeyWord b) {
  return a.char_code == b.char_code && a.scan_code == b.scan_code;
}

std::optional<platform::KeyWord> find_in(std::span<const SequenceKey> table,
                                         std::string_view sequence) {
  for (const SequenceKey& entry : table) {
    if (entry.sequence == sequence) return entry.key;
  }
  return std::nullopt;
}

// The key a modifier turns base into; none where the PC has no word for it.
std::optional<platform::KeyWord> modified(platform::KeyWord base, int modifier) {
  // Shift with a key outside the list gives nothing: ESC [ 15 ; 2 ~ is Shift+F5, and it is
  // swallowed rather than taken as F5.
  if (modifier == MODIFIER_SHIFT) {
    for (platform::KeyWord key : SHIFTABLE_KEYS) {
      if (same_key(key, base)) return base;
    }
  } else if (modifier == MODIFIER_CTRL || modifier == MODIFIER_CTRL_SHIFT) {
    for (const auto& [plain, with_ctrl] : CTRL_KEYS) {
      if (same_key(plain, base)) return with_ctrl;
    }
  }
  return std::nullopt;
}

}  // namespace

// The kind is needed because the two number ranges overlap: a curses key code can equal the
// Unicode value of an ordinary letter.
std::optional<platform::KeyWord> decode_terminal_key(TerminalInput kind, uint32_t value) {
  return kind == TerminalInput::KEY_CODE ? decode_key_code(value) : decode_character(value);
}

std::span<const TerminfoKey> terminfo_keys() {
  return TERMINFO_KEYS;
}

void name_console_keypad(TerminalKeyDecoder& decoder) {
  for (const SequenceKey& entry : CONSOLE_KEYPAD_OPERATORS) {
    decoder.name_sequence(entry.sequence, entry.key);
  }
}

// The keypad goes in before any caller can name a sequence. As emplace leaves an existing entry
// alone, a later name for ESC O q cannot replace keys::END.
TerminalKeyDecoder::TerminalKeyDecoder() {
  for (const SequenceKey& entry : KEYPAD_SEQUENCES) {
    sequences_.emplace(std::string(entry.sequence), entry.key);
  }
}

void TerminalKeyDecoder::name_sequence(std::string_view sequence, platform::KeyWord key) {
  // feed looks up sequences that begin with Esc and go on, so a shorter or different name could
  // never match. Single characters are left to decode_character. The size is tested first, so that
  // an empty name is not indexed.
  if (sequence.size() < 2 || sequence[0] != ESCAPE) return;
  sequences_.emplace(std::string(sequence), key);
}

void TerminalKeyDecoder::feed(char32_t character, std::vector<platform::KeyWord>& keys) {
  if (held_.empty()) {
    if (character == static_cast<char32_t>(ESCAPE)) {
      held_ = ESCAPE;
    } else if (auto key = decode_terminal_key(TerminalInput::CHARACTER, character)) {
      keys.push_back(*key);
    }
    return;
  }
  // Only Esc is held so far. [ or O makes it a sequence; anything else shows that Esc was a key of
  // its own.
  if (held_.size() == 1) {
    if (character == U'[' || character == U'O') {
      held_ += static_cast<char>(character);
      return;
    }
    // Esc, then the key on its own.
    held_.clear();
    keys.push_back(keys::ESC);
    // held_ was emptied first, so this call starts afresh and cannot come back to this branch. A
    // second Esc is held in its turn and may begin a sequence.
    feed(character, keys);
    return;
  }
  const bool control_sequence = held_[1] == '[';
  const bool final_byte = character >= 0x40 && character <= 0x7E;
  // The Linux console's F1..F5 are ESC [ [ and a letter.
  if (held_ == "\x1B[" && character == U'[') {
    // This test has to precede the one for a final byte, since [ is 5Bh and lies in 40h..7Eh: ESC
    // [ [ A would otherwise end at the second [ and leave A to be typed.
    held_ += '[';
    return;
  }
  if (held_ == "\x1B[[" && final_byte) {
    held_ += static_cast<char>(character);
    finish(keys);
    return;
  }
  // Parameters (and, in ESC [, intermediates) until the final byte.
  const bool parameter = control_sequence ? (character >= 0x20 && character <= 0x3F)
                                          : (character >= 0x30 && character <= 0x3F);
  if (parameter) {
    // Past the limit characters are dropped but the sequence stays open, so its tail is not typed
    // as text. With the final byte, held_ reaches at most 17 characters.
    if (held_.size() < MAX_HELD_CHARACTERS) held_ += static_cast<char>(character);
    return;
  }
  if (final_byte) {
    held_ += static_cast<char>(character);
    finish(keys);
    return;
  }
  // Anything else breaks the sequence off; what was held is dropped.
  held_.clear();
  // The character that broke the sequence still counts: after ESC [ 1, an Esc starts a new
  // sequence and Enter is taken as Enter.
  feed(character, keys);
}

void TerminalKeyDecoder::wait_ran_out(std::vector<platform::KeyWord>& keys) {
  if (held_.empty()) return;
  // One or two held characters can be real typing: Esc alone, or Esc followed by [ or O. Anything
  // longer is taken for a sequence cut short and dropped without a key.
  if (held_.size() <= 2) {
    keys.push_back(keys::ESC);
    if (held_.size() == 2) keys.push_back(typed_key(static_cast<uint8_t>(held_[1])));
  }
  held_.clear();
}

void TerminalKeyDecoder::finish(std::vector<platform::KeyWord>& keys) {
  // A sequence with no meaning gives no key but is still used up, so none of it reaches the
  // program as typed characters.
  if (auto key = meaning(held_)) keys.push_back(*key);
  held_.clear();
}

std::optional<platform::KeyWord> TerminalKeyDecoder::named(const std::string& sequence) const {
  if (auto found = sequences_.find(sequence); found != sequences_.end()) return found->second;
  return find_in(COMMON_SEQUENCES, sequence);
}

// An exact name wins; otherwise the modifier is taken out and the plain key looked up. ESC [ 1 ; 5
// C splits into key number 1, modifier 5 and final C; its base ESC [ C is keys::RIGHT, and Ctrl
// makes that keys::CTRL_RIGHT.
std::optional<platform::KeyWord> TerminalKeyDecoder::meaning(const std::string& sequence) const {
  if (auto found = named(sequence)) return found;
  // "ESC [ 1 ; m X", "ESC [ n ; m ~" and "ESC O m X": the key X (or n ~)
  // with the modifiers m.
  const std::string_view introducer = std::string_view(sequence).substr(0, 2);
  // The sequence has at least three characters here, because feed calls finish only after adding a
  // final byte to a two-character introducer. The 3 is that introducer and the final byte.
  const std::string_view parameters = std::string_view(sequence).substr(2, sequence.size() - 3);
  const char final_character = sequence.back();
  const size_t semicolon = parameters.find(';');
  std::string_view key_number, modifier_text;
  if (semicolon != std::string_view::npos) {
    key_number = parameters.substr(0, semicolon);
    modifier_text = parameters.substr(semicolon + 1);
  } else if (introducer == "\x1BO") {
    // ESC O 5 C has no semicolon, so all that stands between O and C is the modifier.
    modifier_text = parameters;
  } else {
    return std::nullopt;
  }
  // Just one digit from 1 to 9 is accepted, which leaves out an empty modifier and those of 10 and
  // above.
  if (modifier_text.size() != 1 || modifier_text[0] < '1' || modifier_text[0] > '9') {
    return std::nullopt;
  }
  std::string base(introducer);
  // Before a letter the 1 only fills the place and is left out: ESC [ 1 ; 5 H becomes ESC [ H.
  // Before ~ the number names the key and must stay: ESC [ 5 ; 5 ~ becomes ESC [ 5 ~, Page Up.
  if (final_character == '~' || key_number != "1") base += key_number;
  base += final_character;
  const std::optional<platform::KeyWord> plain = named(base);
  if (!plain) return std::nullopt;
  // Modifiers other than 2, 5 and 6, such as 3 for Alt, give nothing, so the press is not mistaken
  // for the plain key.
  return modified(*plain, modifier_text[0] - '0');
}

}  // namespace machine::front
