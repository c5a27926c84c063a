#include "apps/folioprep_help.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "apps/folioprep_options.h"
#include "machine/host/help_text.h"

namespace apps {
namespace {

constexpr size_t WIDTH = 80;
constexpr std::string_view FIRST_USAGE = "usage: folioprep ";
constexpr std::string_view NEXT_USAGE = "       folioprep ";
// Where a usage line that does not fit goes on.
constexpr size_t USAGE_GOES_ON_COLUMN = 25;
// Where a command's and an option's help starts on its line.
constexpr size_t COMMAND_HELP_COLUMN = 11;
constexpr size_t OPTION_HELP_COLUMN = 19;

constexpr std::string_view ABOUT =
    "Prepares FAT12/FAT16 volumes for folioglyph. IMAGE is a disk image file or\n"
    "block device: a whole volume, the first FAT partition of an MBR partition\n"
    "table, the partition --partition names, or IMAGE@@OFFSET for a volume that\n"
    "starts OFFSET bytes (a multiple of 512) into the image; OFFSET may end in K,\n"
    "M or G for 1,024, 1,048,576 or 1,073,741,824 bytes (hd.img@@1M).\n";

constexpr std::string_view ERRORS = "Errors are one line on standard error, with exit status 2.\n";

// The parts of text between separators.
std::vector<std::string_view> parts_of(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const size_t end = std::min(text.find(separator), text.size());
    if (end > 0) parts.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return parts;
}

// "--size BYTES", as a usage line shows it.
std::string usage_item(std::string_view name) {
  const FolioprepOption* option = find_folioprep_option(name);
  std::string item(name);
  if (option != nullptr && option->takes_value()) {
    item += ' ';
    item += option->shown_in_usage();
  }
  return item;
}

// "[--run N | --all]" for "--run|--all".
std::string usage_choice(std::string_view names) {
  std::string choice;
  for (std::string_view name : parts_of(names, '|')) {
    choice += choice.empty() ? "[" : " | ";
    choice += usage_item(name);
  }
  return choice + "]";
}

// The words of a command's usage line: its name, operands and options.
std::vector<std::string> usage_words(const FolioprepCommand& command) {
  std::vector<std::string> words{std::string(command.name)};
  for (std::string_view operand : parts_of(command.operands, ' ')) words.emplace_back(operand);
  for (std::string_view choice : parts_of(command.usage_options, ' ')) {
    words.push_back(usage_choice(choice));
  }
  return words;
}

// Appends the words after start, parted by blanks, going on to a new line at
// USAGE_GOES_ON_COLUMN where the next would pass WIDTH.
void append_fitted(std::string& text, std::string_view start,
                   const std::vector<std::string>& words) {
  std::string line(start);
  bool line_begun = false;
  for (const std::string& word : words) {
    if (line_begun && line.size() + 1 + word.size() > WIDTH) {
      text += line + '\n';
      line.assign(USAGE_GOES_ON_COLUMN, ' ');
      line_begun = false;
    }
    if (line_begun) line += ' ';
    line += word;
    line_begun = true;
  }
  text += line + '\n';
}

// "-h | --help | -V | --version".
std::string answers_usage() {
  std::string text;
  for (const FolioprepOption& option : folioprep_option_table()) {
    if (!option.answers) continue;
    if (!text.empty()) text += " | ";
    if (option.short_name != '\0') {
      text += '-';
      text += option.short_name;
      text += " | ";
    }
    text += option.name;
  }
  return text;
}

}  // namespace

std::string folioprep_help_text() {
  std::string text;
  for (const FolioprepCommand& command : folioprep_commands()) {
    append_fitted(text, text.empty() ? FIRST_USAGE : NEXT_USAGE, usage_words(command));
  }
  text += NEXT_USAGE;
  text += answers_usage() + "\n\n";
  text += ABOUT;
  text += '\n';
  for (const FolioprepCommand& command : folioprep_commands()) {
    machine::host::append_help_row(text, "  " + std::string(command.name), command.help,
                                   COMMAND_HELP_COLUMN);
  }
  text += '\n';
  for (const FolioprepOption& option : folioprep_option_table()) {
    if (option.help.empty()) continue;
    machine::host::append_help_row(
        text, machine::host::option_row_left(option.short_name, option.name, option.value_name),
        option.help, OPTION_HELP_COLUMN);
  }
  text += '\n';
  text += ERRORS;
  return text;
}

}  // namespace apps
