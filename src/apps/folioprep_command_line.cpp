#include "apps/folioprep_command_line.h"

#include <optional>
#include <string_view>

#include "machine/host/option_values.h"

namespace apps {
namespace {

using machine::host::quote;

// Said after a mistake in the line's shape, which --help answers.
constexpr std::string_view SEE_HELP = " (see folioprep --help)";
constexpr std::string_view FILE_VALUE = "FILE";

bool is_option_word(std::string_view word) {
  return word.size() > 1 && word[0] == '-';
}

const FolioprepOption* answer_option(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    const FolioprepOption* option = find_folioprep_option(word);
    if (option != nullptr && option->answers) return option;
  }
  return nullptr;
}

// The first word that is neither an option nor an option's value; empty
// when there is none.
std::string_view command_word(const std::vector<std::string>& words) {
  for (size_t index = 0; index < words.size(); ++index) {
    if (!is_option_word(words[index])) return words[index];
    const FolioprepOption* option = find_folioprep_option(words[index]);
    if (option != nullptr && option->takes_value()) ++index;
  }
  return {};
}

std::string unknown_option(std::string_view word, const FolioprepCommand& command) {
  std::string text = "unknown option " + quote(word);
  if (command.wording.names_the_command) text += " for " + quote(command.name);
  return text + std::string(SEE_HELP);
}

bool told_by_rule(const FolioprepOption& option, const FaultWording& wording) {
  return wording.tells_values_by_rule && !option.rule.empty();
}

std::string missing_value(const FolioprepOption& option, const FaultWording& wording) {
  if (told_by_rule(option, wording)) return std::string(option.rule);
  const bool names_a_file = wording.asks_for_a_file_name && option.value_name == FILE_VALUE;
  return std::string(option.name) + (names_a_file ? " needs a file name" : " needs a value") +
         std::string(SEE_HELP);
}

// Options that are each sound but do not go together.
std::optional<std::string> combination_error(const FolioprepOptions& options) {
  if (options.undo.run_number && options.undo.all_runs) {
    return "--run and --all do not go together";
  }
  return std::nullopt;
}

bool takes_so_many(const FolioprepCommand& command, size_t files) {
  return files >= command.least_files && files <= command.most_files;
}

// What reading the words came to: the first fault, told at once, and
// whether an option of another command waits to be told once the files are
// judged.
struct WordsRead {
  std::optional<std::string> error;
  bool misplaced = false;
};

// Every option of the line, its value stored, and every file after the command.
WordsRead read_words(const std::vector<std::string>& words, const FolioprepCommand& command,
                     FolioprepCommandLine& line) {
  const FaultWording& wording = command.wording;
  WordsRead read;
  bool command_passed = false;
  for (size_t index = 0; index < words.size(); ++index) {
    const std::string& word = words[index];
    if (!is_option_word(word)) {
      if (command_passed) line.files.push_back(word);
      command_passed = true;
      continue;
    }
    const FolioprepOption* option = find_folioprep_option(word);
    const bool goes = option != nullptr && option->commands.contains(command.command);
    if (option == nullptr || (!goes && wording.names_the_command)) {
      read.error = unknown_option(word, command);
      return read;
    }
    read.misplaced = read.misplaced || !goes;
    std::string_view value;
    if (option->takes_value()) {
      if (index + 1 >= words.size()) {
        read.error = missing_value(*option, wording);
        return read;
      }
      value = words[++index];
    }
    if (std::optional<std::string> refusal = option->store(line.options, value)) {
      read.error = told_by_rule(*option, wording) ? std::string(option->rule) : *refusal;
      return read;
    }
  }
  return read;
}

// The line as a whole, in this order: options that do not go together, the
// count of files, IMAGE where it is named now, the command itself, and an
// option of another command.
std::optional<std::string> judge_line(const FolioprepCommand& command, std::string_view name,
                                      bool misplaced, FolioprepCommandLine& line) {
  // Every option goes with the command here, or the misplaced one is told below.
  if (!misplaced) {
    if (std::optional<std::string> error = combination_error(line.options)) return error;
  }
  if (!takes_so_many(command, line.files.size())) return std::string(command.wrong_files);
  if (command.image_named == ImageNamed::WHILE_READ) {
    line.volume = name_volume(line.files[0], line.options.partition);
    if (!line.volume.error.empty()) return line.volume.error;
  }
  if (command.command == Command::UNKNOWN) {
    return "unknown command " + quote(name) + std::string(SEE_HELP);
  }
  if (misplaced) return "that option does not go with " + quote(name) + std::string(SEE_HELP);
  return std::nullopt;
}

}  // namespace

FolioprepCommandLine read_folioprep_command_line(const std::vector<std::string>& words) {
  FolioprepCommandLine line;
  if (const FolioprepOption* answer = answer_option(words)) {
    answer->store(line.options, {});
    return line;
  }
  const std::string_view name = command_word(words);
  const FolioprepCommand& command = find_folioprep_command(name);
  const WordsRead read = read_words(words, command, line);
  std::optional<std::string> error = read.error;
  if (!error) error = judge_line(command, name, read.misplaced, line);
  if (error) {
    line.error = std::move(*error);
  } else {
    line.command = &command;
  }
  return line;
}

FolioprepCommandLine read_folioprep_command_line(int argc, const char* const* argv) {
  std::vector<std::string> words;
  for (int index = 1; index < argc; ++index) words.emplace_back(argv[index]);
  return read_folioprep_command_line(words);
}

}  // namespace apps
