/*
 * Turns the words of a command line into a HostOptions, or into a one-line error. A first scan
 * looks for an option that is answered at once; if there is none, the main loop walks the words
 * from left to right, lets the option table store each value and takes a word that is no option as
 * the image. Rules that span several options are checked after the walk, so they hold in whatever
 * order the options were given. The first mistake ends the parse, and what was stored before it
 * stays in the result beside the error.
 */
#include "machine/host/host_options.h"

#include <optional>
#include <string>

#include "machine/fat/open_volume.h"
#include "machine/host/host_option_table.h"
#include "machine/host/option_values.h"

namespace machine::host {
namespace {

// Said after a mistake in the command line's shape, which --help answers.
constexpr std::string_view SEE_HELP = " (see --help)";

// --help or --version before any "--": answered whatever else is on the line.
const HostOption* answer_option(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    // The scan does not know which words are values, so --help after an option that wants a value
    // still counts as --help.
    const HostOption* option = find_host_option(argument);
    if (option != nullptr && option->group == OptionGroup::ANSWER) return option;
  }
  return nullptr;
}

// Options that are each sound but do not go together.
std::optional<std::string> combination_error(const HostOptions& options) {
  if (options.scratch && options.journal_path) {
    return "--scratch and --journal do not go together: a scratch run writes nothing";
  }
  if (options.changes_path && !options.scratch) {
    return "--changes needs --scratch: a change set is written only by a scratch run";
  }
  if (options.trace_path && !options.keys_path) {
    return "--trace needs --keys: a trace is written only by a run with a key script";
  }
  if (options.partition && options.image_offset_bytes) {
    return std::string(fat::VOLUME_NAMED_TWICE);
  }
  return std::nullopt;
}

}  // namespace

ParsedOptions parse_host_options(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  HostOptions& options = parsed.options;
  // Each "return failed(...)" copies parsed into the caller's result, so the reference to this
  // local does not outlive the call.
  const auto failed = [&parsed](std::string message) -> ParsedOptions& {
    parsed.error = std::move(message);
    return parsed;
  };
  if (const HostOption* answer = answer_option(arguments)) {
    answer->apply(options, {});
    return parsed;
  }

  bool options_ended = false;
  std::string image_argument;
  for (size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    // A lone "-" and an empty word are too short to be options and are taken as the image.
    const bool is_option = !options_ended && argument.size() > 1 && argument[0] == '-';
    if (!is_option) {
      if (options.image_path) {
        return failed("only one IMAGE may be given (" + quote(image_argument) + " and " +
                      quote(argument) + ")");
      }
      fat::ImagePlace place = fat::split_image_offset(argument);
      if (!place.error.empty()) return failed(place.error);
      // Keeps the word as typed for the message about a second image, since image_path has lost
      // its offset part.
      image_argument = std::string(argument);
      options.image_path = std::move(place.path);
      options.image_offset_bytes = place.offset_bytes;
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    // Only the first "=" splits the word: "--keys=a=b" gives the name "--keys" and the value
    // "a=b".
    const size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const HostOption* option = find_host_option(name);
    if (option == nullptr) return failed("unknown option " + quote(name) + std::string(SEE_HELP));
    std::string_view value;
    if (!option->takes_value()) {
      if (equals != std::string_view::npos) return failed(std::string(name) + " takes no value");
    } else if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (index + 1 < arguments.size()) {
      // The next word is taken whatever it looks like, so "--keys -" passes "-" on; the increment
      // keeps the loop from reading it again.
      value = arguments[++index];
    } else {
      return failed(std::string(name) + " needs a value" + std::string(SEE_HELP));
    }
    if (auto error = option->apply(options, value)) return failed(*error);
  }
  if (std::optional<std::string> error = combination_error(options)) return failed(*error);
  return parsed;
}

ParsedOptions parse_host_options(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int index = 1; index < argc; ++index) arguments.emplace_back(argv[index]);
  return parse_host_options(arguments);
}

front::SessionConfig session_config(const HostOptions& options) {
  return {options.keys_path, options.screen_path, options.trace_path,
          options.machine.raised_signals};
}

}  // namespace machine::host
