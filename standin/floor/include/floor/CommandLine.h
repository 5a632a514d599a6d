// A program's command line, declared once as a table: each option's name, whether it
// takes a value and of what kind and range, whether it may be given more than once, the
// field of the program's call that it sets, and its help. The parser, every refusal, the
// usage line and the options' help all come from it, so that the four programs read
// their calls by one set of rules:
//   - a word that begins with '-' is an option (a number's minus sign in the place of a
//     number's value aside); one that is not declared is refused;
//   - "--" ends the options: every word after it is an operand, a name that begins with
//     '-' among them;
//   - an option that takes a value takes the next word: never none, never an empty one,
//     never an option in its place; a number is a plain one ("12", "-0.5", "1e-3"; not
//     "+12", " 12", "0x12" or "nan") within the option's range;
//   - an option that is not repeatable is refused when given twice, and so are two
//     switches of one choice (--float and --double);
//   - --help (-h) takes nothing after it;
//   - the rest are the operands, as many as the program takes, none of them empty (an
//     empty word is a variable that was not set).
// A refusal is one line that names what is wrong, every word of the call it echoes cut
// (CutEcho) and escaped, then the usage line and "see PROGRAM --help"; the program
// then ends with status 2 before it writes anything.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "floor/Floor.h"

namespace vxfloor {

enum class ValueKind {
  None,    // a switch
  Text,    // any word that is not empty and no option (a path, a label)
  Whole,   // a plain whole number from wholeLeast to wholeMost
  Number,  // a plain number from least to most
};

// What the parser judges an option by, whatever the program's fields.
struct OptionRule {
  std::string_view name;        // "--json"
  std::string_view alias = {};  // "-h"
  ValueKind kind = ValueKind::None;
  std::string_view placeholder = {};   // the value in the usage and the help: "OUT"
  std::string_view needs = "a value";  // what a call without the value is told it needs
  bool repeatable = false;
  bool required = false;  // a call without it is refused (OperandRule::missing)
  // Switches with one choice set one setting, so one of them at most is given:
  // "precision" for --float and --double.
  std::string_view choice = {};
  int64_t wholeLeast = 0, wholeMost = 0;
  double least = 0, most = 0;
  // Its lines in the help, '\n' between them; "{range}" stands for the value's range
  // ("0.0001 to 1000"). Empty: the option is not listed (its usage says enough).
  std::string_view help = {};
};

// The field of the program's call (a struct of its own, `Fields`) that an option sets: a
// switch a bool, a text a string, a whole number an int64_t, a number a double; a text
// that may be given again a list of strings, each value in the order of the call.
template <class Fields>
using Field = std::variant<std::monostate, bool Fields::*, std::string Fields::*, int64_t Fields::*, double Fields::*,
                           std::vector<std::string> Fields::*>;

// One row of the table: the rule and the field it fills (a switch sets its bool to
// `sets`).
template <class Fields>
struct Option {
  OptionRule rule;
  Field<Fields> field = {};
  bool sets = true;
};

// The rows as most tables write them.
template <class Fields>
constexpr Option<Fields> SwitchOption(std::string_view name, bool Fields::*field, std::string_view help) {
  return {{.name = name, .help = help}, field};
}
// One of the switches that choose one setting (`choice`), setting its field to `sets`.
template <class Fields>
constexpr Option<Fields> ChoiceOption(std::string_view name, bool Fields::*field, bool sets, std::string_view choice,
                                      std::string_view help) {
  return {{.name = name, .choice = choice, .help = help}, field, sets};
}
template <class Fields>
constexpr Option<Fields> TextOption(std::string_view name, std::string Fields::*field, std::string_view placeholder,
                                    std::string_view help) {
  return {{.name = name, .kind = ValueKind::Text, .placeholder = placeholder, .help = help}, field};
}
// A text that may be given more than once, each value added to the list.
template <class Fields>
constexpr Option<Fields> TextsOption(std::string_view name, std::vector<std::string> Fields::*field,
                                     std::string_view placeholder, std::string_view help) {
  return {{.name = name, .kind = ValueKind::Text, .placeholder = placeholder, .repeatable = true, .help = help}, field};
}
template <class Fields>
constexpr Option<Fields> WholeOption(std::string_view name, int64_t Fields::*field, std::string_view placeholder,
                                     int64_t least, int64_t most, std::string_view help) {
  return {{.name = name,
           .kind = ValueKind::Whole,
           .placeholder = placeholder,
           .wholeLeast = least,
           .wholeMost = most,
           .help = help},
          field};
}
template <class Fields>
constexpr Option<Fields> NumberOption(std::string_view name, double Fields::*field, std::string_view placeholder,
                                      double least, double most, std::string_view help) {
  return {
      {.name = name, .kind = ValueKind::Number, .placeholder = placeholder, .least = least, .most = most, .help = help},
      field};
}
// --help and -h; the call says it (Call::help).
template <class Fields>
constexpr Option<Fields> HelpOption(std::string_view help = {}) {
  return {{.name = "--help", .alias = "-h", .help = help}};
}

// The operands and the words around them, whatever the program's fields.
struct OperandRule {
  std::string_view usage = {};  // the operands in the usage, after "[--]": "FILE", "ACTION"
  int least = 0;
  int most = 0;                // -1: any number (the program judges them)
  std::string_view noun = {};  // "file": "one file only, not both A and B"
  // What a call without its operands (or with an empty one) or without a required
  // option is told.
  std::string_view missing = {};
};

template <class Fields>
struct CommandLine {
  std::string_view program;                 // "vexal-inspect"
  std::span<const Option<Fields>> options;  // --help and -h among them
  OperandRule operands = {};
};

// The table as the parser reads it.
struct CommandLineRules {
  std::string_view program;
  std::vector<OptionRule> options;
  OperandRule operands;
};
template <class Fields>
CommandLineRules RulesOf(const CommandLine<Fields>& line) {
  CommandLineRules rules{line.program, {}, line.operands};
  for (const Option<Fields>& option : line.options) rules.options.push_back(option.rule);
  return rules;
}

// Whether the text is a plain whole number ("-12", "0"; not "+12", " 12", "12.0"),
// and its value when it fits.
bool PlainWhole(std::string_view text, int64_t* value);

// The call as the table reads it; the options' values are in the program's fields.
struct Call {
  bool help = false;
  // The line that refuses the call, whole and escaped, without the program's name; empty
  // when the call is understood.
  std::string refusal;
  std::vector<std::string> operands;

  struct Given {
    size_t row;  // in the table
    std::string_view name;
    std::string value;
  };
  std::vector<Given> given;  // in the order of the call
};

Call ReadCommandLine(const CommandLineRules& rules, int argc, const char* const* argv);

// Reads the call and, unless it is refused, puts each option's value into its field of
// *fields (left as they are for the options not given).
template <class Fields>
Call ReadCommandLine(const CommandLine<Fields>& line, int argc, const char* const* argv, Fields* fields) {
  Call call = ReadCommandLine(RulesOf(line), argc, argv);
  if (!call.refusal.empty()) return call;
  for (const Call::Given& given : call.given) {
    const Option<Fields>& option = line.options[given.row];
    std::visit(
        [&](auto field) {
          using Field = decltype(field);
          if constexpr (std::is_same_v<Field, bool Fields::*>)
            fields->*field = option.sets;
          else if constexpr (std::is_same_v<Field, std::string Fields::*>)
            fields->*field = given.value;
          else if constexpr (std::is_same_v<Field, int64_t Fields::*>)
            PlainWhole(given.value, &(fields->*field));
          else if constexpr (std::is_same_v<Field, double Fields::*>)
            fields->*field = std::strtod(given.value.c_str(), nullptr);
          else if constexpr (std::is_same_v<Field, std::vector<std::string> Fields::*>)
            (fields->*field).push_back(given.value);
        },
        option.field);
  }
  return call;
}

// "usage: PROGRAM [--json OUT] ... [--] FILE\n", wrapped under the program's name where long.
std::string UsageText(const CommandLineRules& rules);
// "options:\n" and each listed option's lines, its name and value in a column of their own.
std::string OptionsHelpText(const CommandLineRules& rules);
// What a refused call prints on standard error: "PROGRAM: <why>", the usage line and
// "see PROGRAM --help". `why` is a line of the program's own, escaped as such.
std::string BadCallText(const CommandLineRules& rules, std::string_view why);

template <class Fields>
std::string UsageText(const CommandLine<Fields>& line) {
  return UsageText(RulesOf(line));
}
template <class Fields>
std::string OptionsHelpText(const CommandLine<Fields>& line) {
  return OptionsHelpText(RulesOf(line));
}
template <class Fields>
std::string BadCallText(const CommandLine<Fields>& line, std::string_view why) {
  return BadCallText(RulesOf(line), why);
}

// A refusal of the program's own (a value the table cannot judge, an operand), as the
// table's are: the line without its line break, what it echoes escaped (a word of the
// call cut first, with CutEcho).
std::string RefusalText(std::initializer_list<LinePiece> pieces);

}  // namespace vxfloor
