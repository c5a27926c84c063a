// Headless runs of the probe program: the trace and screen files, and how a
// run ends (exit, or a power cut when the script runs out or DOS cuts it).

#include "machine/front/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fake_dos.h"
#include "machine/bios/console_services.h"
#include "machine/front/exit_status.h"
#include "probe_program.h"

namespace machine::front {
namespace {

using testing::FakeDos;

// The screen a test expects, written out by hand.
struct ExpectedScreen {
  // One code page 437 byte per cell, row by row: row 4, column 0 is index 4 * 80 = 320.
  std::array<uint8_t, platform::SCREEN_CELLS> characters;
  std::array<uint8_t, platform::SCREEN_CELLS> attributes;
  // Held as ready JSON text, because expected_fields pastes it in unquoted: "null" for a cursor
  // that is not on the screen, or "[row, column]" counted from 0.
  std::string cursor = "null";
  uint64_t beeps = 0;
  // put leaves this count alone, so a test that adds text to the screen must also add the number
  // of cells it wrote.
  uint64_t cell_writes = 0;

  // Starts as a blank screen, spaces in attribute 0x07, so a test states just the cells that
  // differ.
  ExpectedScreen() {
    characters.fill(0x20);
    attributes.fill(0x07);
  }
  // Writes the bytes from the given cell onwards without checking the bounds. Text that passes
  // column 79 goes on into the next row, and text that passes the last cell would write outside
  // the arrays, so callers must pass text that fits.
  void put(unsigned row, unsigned column, const std::vector<uint8_t>& bytes, uint8_t attribute) {
    for (size_t index = 0; index < bytes.size(); ++index) {
      characters[row * 80 + column + index] = bytes[index];
      attributes[row * 80 + column + index] = attribute;
    }
  }
  void put(unsigned row, unsigned column, const std::string& text, uint8_t attribute) {
    put(row, column, std::vector<uint8_t>(text.begin(), text.end()), attribute);
  }
};

// The glyphs of the bytes the probe shows, as the trace must give them.
const std::map<uint8_t, std::string> PROBE_GLYPH_TEXT = {
    {0xDA, "┌"}, {0xC4, "─"}, {0xBF, "┐"}, {0xFE, "■"}, {0x01, "☺"}, {0xB3, "│"},
    {0x18, "↑"}, {0x19, "↓"}, {0xAE, "«"}, {0xC0, "└"}, {0xD9, "┘"},
};

// Gives the row as UTF-8 with its trailing blanks kept. Bytes found in PROBE_GLYPH_TEXT become
// their glyph and the others are copied as they are, which is right just for printable ASCII. A
// test that shows another special byte must add it to the map. Nothing is escaped for JSON, so a
// quote or backslash on the expected screen would not be handled either.
std::string glyph_row(const ExpectedScreen& screen, unsigned row) {
  std::string text;
  for (unsigned column = 0; column < 80; ++column) {
    const uint8_t byte = screen.characters[row * 80 + column];
    auto special = PROBE_GLYPH_TEXT.find(byte);
    text += special != PROBE_GLYPH_TEXT.end() ? special->second
                                              : std::string(1, static_cast<char>(byte));
  }
  return text;
}

// Builds a JSON array of 25 strings, one for each row, with two upper-case hex digits per cell and
// so 160 digits per string.
std::string hex_rows(const std::array<uint8_t, platform::SCREEN_CELLS>& bytes) {
  std::string text = "[";
  for (unsigned row = 0; row < 25; ++row) {
    text += row == 0 ? "\"" : ", \"";
    for (unsigned column = 0; column < 80; ++column) {
      // Two digits and the terminating null that snprintf writes.
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02X", bytes[row * 80 + column]);
      text += pair;
    }
    text += "\"";
  }
  return text + "]";
}

// Gives the fields that wait objects and end objects share, without the braces, so that callers
// can put their own leading fields in front. The tests compare whole lines as text, so the order
// of the fields and the spacing here must match the trace exactly.
std::string expected_fields(const ExpectedScreen& screen) {
  std::string text = "\"rows\": [";
  for (unsigned row = 0; row < 25; ++row)
    text += (row == 0 ? "\"" : ", \"") + glyph_row(screen, row) + "\"";
  text += "], \"chars\": " + hex_rows(screen.characters) +
          ", \"attrs\": " + hex_rows(screen.attributes);
  text += ", \"cursor\": " + screen.cursor + ", \"beeps\": " + std::to_string(screen.beeps) +
          ", \"cell_writes\": " + std::to_string(screen.cell_writes);
  return text;
}

// The probe's screen at its first key wait.
ExpectedScreen probe_first_screen() {
  ExpectedScreen screen;
  screen.put(0, 0, "KEY PROBE", testing::PROBE_TITLE_ATTRIBUTE);
  screen.put(
      1, 0,
      std::vector<uint8_t>(std::begin(testing::PROBE_GLYPHS), std::end(testing::PROBE_GLYPHS)),
      testing::PROBE_GLYPH_ATTRIBUTE);
  // Row 3, column 10, just above the first key row.
  screen.cursor = "[3, 10]";
  screen.beeps = 1;
  // 9 cells for the title and 20 for the glyph row make 29. Spaces count too, since the program
  // writes them like other characters.
  screen.cell_writes = 9 + sizeof testing::PROBE_GLYPHS;
  return screen;
}

// Splits at newlines and drops them. A file that cannot be opened gives no lines, and a newline at
// the very end adds no empty line, so this cannot show whether the last line was terminated.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Gives each test its own folder and a machine made of power switch, BIOS, console and fake DOS. A
// test writes its key script, changes options_ where needed, runs a session and then reads the
// files the session left in the folder.
class HeadlessRun : public ::testing::Test {
 protected:
  HeadlessRun() {
    // The process number and the test name keep tests that run at the same time in separate
    // processes out of each other's folders.
    directory_ = std::filesystem::temp_directory_path() /
                 ("folio_session_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
    options_.keys_path = (directory_ / "keys.txt").string();
    options_.trace_path = (directory_ / "trace.jsonl").string();
    options_.screen_path = (directory_ / "screen.txt").string();
  }
  ~HeadlessRun() override { std::filesystem::remove_all(directory_); }

  void write_keys(const std::string& script) {
    // The temporary stream closes at the end of this statement, so the script is fully on disk
    // before a session reads it. Writing again replaces the old script.
    std::ofstream(*options_.keys_path, std::ios::binary) << script;
  }

  // Prepares and runs one session on the fixture's machine and returns its status. The session is
  // destroyed on return, before the caller looks at the trace and screen files.
  int run(platform::ProgramEntry entry = testing::probe_program) {
    Session session(options_, bios_, dos_);
    std::istringstream no_input;
    auto error = session.prepare(no_input);
    EXPECT_FALSE(error.has_value()) << *error;
    // ASSERT macros cannot be used in a function that returns a value, so a failed prepare is
    // reported above and ends here with -1.
    if (error) return -1;
    return session.run(entry);
  }

  std::filesystem::path directory_;
  MachineConfig machine_;
  SessionConfig options_;
  // The members from here on refer to the ones above them, and members are constructed in order of
  // declaration. Moving power_ or machine_ below bios_ would hand out references to objects not
  // yet constructed.
  PowerSwitch power_;
  bios::BiosServices bios_{power_, machine_};
  bios::ConsoleServices console_{bios_, machine_};
  FakeDos dos_{console_, power_};
};

// The probe takes "a" at its first wait and lists it, then finds the script empty at its second
// wait, which cuts the power. The trace therefore holds two wait objects and the end.
TEST_F(HeadlessRun, TraceOfScriptThatRunsOutEndsWithPowerCut) {
  write_keys("a");
  EXPECT_EQ(run(), EXIT_POWER_CUT);
  EXPECT_TRUE(power_.is_off());

  ExpectedScreen first = probe_first_screen();
  ExpectedScreen second = first;
  second.put(4, 0, "00 61:1E", testing::PROBE_KEY_ATTRIBUTE);
  // After listing a key the probe parks the cursor below the last row, so the trace has no
  // position to give.
  second.cursor = "null";
  // "00 61:1E" is 8 cells, which brings the count from 29 to 37.
  second.cell_writes += 8;

  const auto lines = read_lines(directory_ / "trace.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "{\"wait\": 1, " + expected_fields(first) + "}");
  EXPECT_EQ(lines[1], "{\"wait\": 2, " + expected_fields(second) + "}");
  EXPECT_EQ(lines[2], "{\"end\": \"power\", \"unread\": 0, " + expected_fields(second) + "}");
}

TEST_F(HeadlessRun, PowerCutLeavesHeldHandleOpen) {
  write_keys("ab");
  EXPECT_EQ(run(), EXIT_POWER_CUT);
  // The program's destructor tried to close its file, but found the machine off.
  ASSERT_EQ(dos_.closes.size(), 1u);
  EXPECT_FALSE(dos_.closes[0].power_was_on);
  // The close was attempted but had no effect, so the handle is still in the fake's list.
  EXPECT_EQ(dos_.open_handles.size(), 1u);
}

// Ctrl+C is listed like other keys before the probe leaves, so two key rows are expected and "xyz"
// is left over as 3 unread keys.
TEST_F(HeadlessRun, ExitWritesEndObjectWithUnreadKeysAndScreenFile) {
  write_keys("a{Ctrl+C}xyz");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(power_.is_on());
  ASSERT_EQ(dos_.closes.size(), 1u);
  EXPECT_TRUE(dos_.closes[0].power_was_on);

  ExpectedScreen last = probe_first_screen();
  last.put(4, 0, "00 61:1E", testing::PROBE_KEY_ATTRIBUTE);
  last.put(5, 0, "01 03:2E", testing::PROBE_KEY_ATTRIBUTE);
  last.cursor = "null";
  // Two key rows of 8 cells each: 29 + 16 = 45.
  last.cell_writes += 16;
  const auto lines = read_lines(directory_ / "trace.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2],
            "{\"end\": \"exit\", \"exit\": 0, \"unread\": 3, " + expected_fields(last) + "}");

  // The screen file has a line for each of the 25 rows, with trailing blanks removed, so an unused
  // row is an empty line.
  std::vector<std::string> expected_screen(25);
  expected_screen[0] = "KEY PROBE";
  expected_screen[1] = "┌──┐ ■ ☺ │ ↑ ↓ « └ ┘";
  expected_screen[4] = "00 61:1E";
  expected_screen[5] = "01 03:2E";
  EXPECT_EQ(read_lines(directory_ / "screen.txt"), expected_screen);
  // Read again as a whole, because read_lines hides whether the last row ends in a newline.
  std::ifstream screen_file(directory_ / "screen.txt", std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(screen_file)),
                          std::istreambuf_iterator<char>());
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 25);
  EXPECT_EQ(whole.back(), '\n');
}

// A DOS that cuts the power at its first file write, as --cut-after-writes does.
class CuttingDos : public FakeDos {
 public:
  using FakeDos::FakeDos;
  PowerSwitch* power = nullptr;
  platform::DosResult<uint16_t> write_file(uint16_t, uint16_t, const uint8_t*) override {
    power->cut();
  }
};

TEST_F(HeadlessRun, PowerCutByDosCountsUnreadKeys) {
  write_keys("abcd");
  CuttingDos cutting{console_, power_};
  // The inherited constructor does not set this pointer, so it must be set before the run reaches
  // write_file.
  cutting.power = &power_;
  Session session(options_, bios_, cutting);
  std::istringstream no_input;
  ASSERT_FALSE(session.prepare(no_input).has_value());
  // The plus sign turns the lambda, which captures nothing, into a plain function pointer.
  const int status = session.run(+[](platform::Platform& platform) -> int {
    platform.bios.read_key();
    const uint8_t byte = 0;
    platform.dos.write_file(5, 1, &byte);
    platform.bios.read_key();
    return 0;
  });
  EXPECT_EQ(status, EXIT_POWER_CUT);
  const auto lines = read_lines(directory_ / "trace.jsonl");
  // One wait object for the first read and then the end: the cut comes before the second read. "a"
  // was taken, so "bcd" remains as 3 unread keys.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("{\"end\": \"power\", \"unread\": 3, \"rows\": [")) << lines[1];
}

TEST_F(HeadlessRun, VirtualClockMovesOneTickPerRead) {
  write_keys("");
  // Set to REAL first, so that the check below can pass only if prepare itself switches the clock.
  bios_.tick_clock().set_mode(bios::ClockMode::REAL);
  Session session(options_, bios_, dos_);
  std::istringstream no_input;
  ASSERT_FALSE(session.prepare(no_input).has_value());
  EXPECT_EQ(bios_.tick_clock().mode(), bios::ClockMode::VIRTUAL);
}

TEST_F(HeadlessRun, BadScriptIsRefusedBeforeAnythingIsWritten) {
  write_keys("ab\n  {Entr}");
  Session session(options_, bios_, dos_);
  std::istringstream no_input;
  auto error = session.prepare(no_input);
  ASSERT_TRUE(error.has_value());
  // Lines and columns count from 1, and the two leading spaces count as well, so the brace is at
  // column 3.
  EXPECT_NE(error->find("line 2, column 3"), std::string::npos) << *error;
  EXPECT_NE(error->find("{Entr}"), std::string::npos) << *error;
  EXPECT_FALSE(std::filesystem::exists(directory_ / "trace.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(directory_ / "screen.txt"));
}

TEST_F(HeadlessRun, UnwritableScreenFileLeavesNoTrace) {
  write_keys("a");
  // Only the screen path is bad. The script and the trace path are usable, so a trace file found
  // afterwards would have come from the refused session.
  options_.screen_path = (directory_ / "no_such_folder" / "screen.txt").string();
  Session session(options_, bios_, dos_);
  std::istringstream no_input;
  auto error = session.prepare(no_input);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("screen file"), std::string::npos) << *error;
  EXPECT_FALSE(std::filesystem::exists(directory_ / "trace.jsonl"));
}

TEST_F(HeadlessRun, MissingScriptIsRefused) {
  // No write_keys call comes first, so keys.txt does not exist in the new folder.
  Session session(options_, bios_, dos_);
  std::istringstream no_input;
  auto error = session.prepare(no_input);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("keys.txt"), std::string::npos) << *error;
  EXPECT_EQ(error->find('\n'), std::string::npos);
}

TEST_F(HeadlessRun, ScriptFromStandardInput) {
  // With "-" the script comes from the stream handed to prepare, which lets the test supply it
  // without touching the real standard input.
  options_.keys_path = "-";
  Session session(options_, bios_, dos_);
  std::istringstream input("{Ctrl+C}");
  ASSERT_FALSE(session.prepare(input).has_value());
  EXPECT_EQ(session.run(testing::probe_program), 0);
  EXPECT_EQ(session.unread_keys(), 0u);
}

TEST_F(HeadlessRun, HostErrorIsOneLineAndStatus2) {
  write_keys("{Nope}");
  ::testing::internal::CaptureStderr();
  const int status = run_session("folioglyph", testing::probe_program, options_, bios_, dos_);
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, EXIT_HOST_ERROR);
  // Comparing the whole text checks the program name, the script's path, the position and the
  // single newline at once.
  EXPECT_EQ(message, "folioglyph: key script " + *options_.keys_path +
                         ", line 1, column 1: unknown key name {Nope}\n");
  EXPECT_FALSE(std::filesystem::exists(directory_ / "trace.jsonl"));
}

TEST_F(HeadlessRun, TerminalRunNeedsATerminal) {
  // With both ends on a real terminal, prepare would have no reason to refuse, so the case cannot
  // be tested there.
  if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO))
    GTEST_SKIP() << "the tests run in a terminal";
  // Without a key script the session has to take its keys from a terminal. The screen path stays
  // set, so the last check shows that the refusal creates no screen file.
  options_.keys_path.reset();
  options_.trace_path.reset();
  Session session(options_, bios_, dos_);
  std::istringstream no_input;
  auto error = session.prepare(no_input);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("--keys"), std::string::npos) << *error;
  EXPECT_FALSE(std::filesystem::exists(directory_ / "screen.txt"));
}

// How a run ends after a signal: led out at the next key wait through the
// probe's own way out (it leaves on X, closing its file with the power on),
// status 128 + N, the trace's signal end, and one line on standard error.
TEST_F(HeadlessRun, SignalLeadsTheRunOutAtTheNextKeyWait) {
  const struct {
    int signal_number;
    PointerAfterRun pointer;
    std::string message;
  } cases[] = {
      {SIGTERM, PointerAfterRun::PUT_BACK, "folioglyph: stopped by SIGTERM; POINTER put back"},
      {SIGINT, PointerAfterRun::LEFT_DIVERTED,
       "folioglyph: stopped by SIGINT; POINTER left diverted, the next start repairs it"},
      {SIGHUP, PointerAfterRun::NOT_TOLD, "folioglyph: stopped by SIGHUP"},
      {SIGQUIT, PointerAfterRun::NOT_TOLD, "folioglyph: stopped by SIGQUIT"},
  };
  for (const auto& stopped : cases) {
    SCOPED_TRACE(signal_name(stopped.signal_number));
    // A new machine for each case, because the fake DOS collects its closes and the check below
    // expects exactly one.
    PowerSwitch power;
    bios::BiosServices bios{power, machine_};
    bios::ConsoleServices console{bios, machine_};
    FakeDos dos{console, power};
    write_keys("abc");
    // The pair is the number of the key wait and the signal raised at it, so "a" is still read
    // normally at wait 1.
    options_.raised_signals = {{2, stopped.signal_number}};
    ::testing::internal::CaptureStderr();
    // The callback tells run_session what became of POINTER, which affects just the message and
    // not the status.
    const int status = run_session("folioglyph", testing::probe_program, options_, bios, dos,
                                   [&] { return stopped.pointer; });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), stopped.message + "\n");
    EXPECT_EQ(status, 128 + stopped.signal_number);
    EXPECT_TRUE(power.is_on());
    ASSERT_EQ(dos.closes.size(), 1u);
    EXPECT_TRUE(dos.closes[0].power_was_on);
    const auto lines = read_lines(directory_ / "trace.jsonl");
    // Wait 1 took "a"; waits 2 and 3 took Esc and X in place of "b" and "c".
    ASSERT_EQ(lines.size(), 4u);
    // The lead-out keys do not come from the script, so "b" and "c" still count as unread. For
    // SIGTERM, 15, the exit value is 128 + 15 = 143.
    const std::string end =
        "{\"end\": \"signal\", \"signal\": " + std::to_string(stopped.signal_number) +
        ", \"exit\": " + std::to_string(128 + stopped.signal_number) + ", \"unread\": 2, ";
    EXPECT_TRUE(lines[3].starts_with(end)) << lines[3];
    // Esc was listed as the second key. The leading quote ties the match to the start of a row.
    EXPECT_NE(lines[3].find("\"01 1B:01"), std::string::npos);
  }
}

TEST_F(HeadlessRun, SecondSignalCutsThePowerAtOnce) {
  write_keys("abc");
  // Both wait together; the lower number is taken first.
  options_.raised_signals = {{2, SIGTERM}, {2, SIGINT}};
  ::testing::internal::CaptureStderr();
  const int status = run_session("folioglyph", testing::probe_program, options_, bios_, dos_,
                                 [] { return PointerAfterRun::LEFT_DIVERTED; });
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, EXIT_POWER_CUT);
  EXPECT_TRUE(power_.is_off());
  ASSERT_EQ(dos_.closes.size(), 1u);
  EXPECT_FALSE(dos_.closes[0].power_was_on);
  // SIGINT is 2 and SIGTERM is 15, so the message names SIGINT although the list above gives it
  // second.
  EXPECT_EQ(message,
            "folioglyph: a second signal came while the run was being ended after SIGINT: "
            "stopped at once as a power cut, POINTER left diverted; the next start repairs it\n");
  const auto lines = read_lines(directory_ / "trace.jsonl");
  // Calling back() on an empty vector is undefined, so the test stops here if there is no trace.
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("{\"end\": \"power\", \"unread\": 2, ")) << lines.back();
}

// A program that never leaves gets a bounded number of lead-out keys, then
// the power is cut.
TEST_F(HeadlessRun, LeadOutIsBounded) {
  write_keys("");
  options_.raised_signals = {{1, SIGTERM}};
  ::testing::internal::CaptureStderr();
  Session session(options_, bios_, dos_);
  std::istringstream no_input;
  ASSERT_FALSE(session.prepare(no_input).has_value());
  // Ignores each key it gets, the lead-out's included, so only the power cut can end it.
  const int status = session.run(+[](platform::Platform& platform) -> int {
    for (;;) platform.bios.read_key();
  });
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, EXIT_POWER_CUT);
  EXPECT_EQ(session.ending().end, RunEnd::POWER_CUT);
  // The signal is kept even though the run ended as a power cut, which lets end_message name it.
  EXPECT_EQ(session.ending().signal_number, SIGTERM);
  // One wait object per lead-out key, one for the read that found none, and the end.
  EXPECT_EQ(read_lines(directory_ / "trace.jsonl").size(), LEAD_OUT_KEY_LIMIT + 2);
  // end_message itself gives no newline, unlike the text captured from run_session. With PUT_BACK
  // this message says nothing of POINTER.
  EXPECT_EQ(end_message("folioglyph", session.ending(), PointerAfterRun::PUT_BACK),
            "folioglyph: stopped by SIGTERM, but the program did not leave at its key reads: "
            "stopped as a power cut");
}

TEST_F(HeadlessRun, ScriptThatRunsOutSaysSo) {
  // Here PUT_BACK adds nothing to the message, while a run led out by a signal does report it.
  const struct {
    PointerAfterRun pointer;
    std::string message;
  } cases[] = {
      {PointerAfterRun::LEFT_DIVERTED,
       "folioglyph: the key script ended while the program waited for a key: stopped as a power "
       "cut, POINTER left diverted; the next start repairs it\n"},
      {PointerAfterRun::PUT_BACK,
       "folioglyph: the key script ended while the program waited for a key: stopped as a power "
       "cut\n"},
  };
  for (const auto& ended : cases) {
    // The previous case left its power off, so each case needs a new switch and the machine built
    // on it.
    PowerSwitch power;
    bios::BiosServices bios{power, machine_};
    bios::ConsoleServices console{bios, machine_};
    FakeDos dos{console, power};
    write_keys("a");
    ::testing::internal::CaptureStderr();
    const int status = run_session("folioglyph", testing::probe_program, options_, bios, dos,
                                   [&] { return ended.pointer; });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), ended.message);
    EXPECT_EQ(status, EXIT_POWER_CUT);
  }
}

}  // namespace
}  // namespace machine::front
