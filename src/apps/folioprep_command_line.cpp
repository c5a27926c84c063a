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

}  // namespace

FolioprepCommandLine read_folioprep_command_line(const std::vector<std::string>& words) {
  FolioprepCommandLine line;
  const auto failed = [&line](std::string message) -> FolioprepCommandLine& {
    line.error = std::move(message);
    return line;
  };
  if (const FolioprepOption* answer = answer_option(words)) {
    answer->store(line.options, {});
    return line;
  }

  const std::string_view name = command_word(words);
  const FolioprepCommand& command = find_folioprep_command(name);
  const FaultWording& wording = command.wording;
  bool command_passed = false;
  bool misplaced = false;  // an option of another command, told once the files are judged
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
      return failed(unknown_option(word, command));
    }
    misplaced = misplaced || !goes;
    std::string_view value;
    if (option->takes_value()) {
      if (index + 1 >= words.size()) return failed(missing_value(*option, wording));
      value = words[++index];
    }
    if (std::optional<std::string> refusal = option->store(line.options, value)) {
      return failed(told_by_rule(*option, wording) ? std::string(option->rule) : *refusal);
    }
  }

  // Every option goes with the command here, or the misplaced one is told below.
  if (!misplaced) {
    if (std::optional<std::string> error = combination_error(line.options)) return failed(*error);
  }
  if (!takes_so_many(command, line.files.size())) return failed(std::string(command.wrong_files));
  if (command.image_named == ImageNamed::WHILE_READ) {
    line.volume = name_volume(line.files[0], line.options.partition);
    if (!line.volume.error.empty()) return failed(line.volume.error);
  }
  if (command.command == Command::UNKNOWN) {
    return failed("unknown command " + quote(name) + std::string(SEE_HELP));
  }
  if (misplaced) {
    return failed("that option does not go with " + quote(name) + std::string(SEE_HELP));
  }
  line.command = &command;
  return line;
}

FolioprepCommandLine read_folioprep_command_line(int argc, const char* const* argv) {
  std::vector<std::string> words;
  for (int index = 1; index < argc; ++index) words.emplace_back(argv[index]);
  return read_folioprep_command_line(words);
}

}  // namespace apps
