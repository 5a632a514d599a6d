// A program's command line, declared once as a table: each option's name, whether it
// takes a value and of what kind and range, whether it may be given more than once, and
// its help. The parser, every refusal, the usage line and the options' help all come
// from it, so that the four programs read their calls by one set of rules:
//   - a word that begins with '-' is an option (a number's minus sign in the place of a
//     number's value aside); one that is not declared is refused;
//   - an option that takes a value takes the next word: never none, never an empty one,
//     never an option in its place; a number is a plain one ("12", "-0.5", "1e-3"; not
//     "+12", " 12", "0x12" or "nan") within the option's range;
//   - an option that is not repeatable is refused when given twice;
//   - --help (-h) takes nothing after it;
//   - the rest are the operands, as many as the program takes.
// A refusal is one line that names what is wrong, then the usage line and "see PROGRAM
// --help"; the program then ends with status 2 before it writes anything.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "programs/HostProgram.h"

enum class HostValueKind {
  None,    // a switch
  Text,    // any word that is not empty and no option (a path, a label)
  Whole,   // a plain whole number from wholeLeast to wholeMost
  Number,  // a plain number from least to most
};

struct HostOption {
  std::string_view name;        // "--json"
  std::string_view alias = {};  // "-h"
  HostValueKind kind = HostValueKind::None;
  std::string_view placeholder = {};   // the value in the usage and the help: "OUT"
  std::string_view needs = "a value";  // what a call without the value is told it needs
  bool repeatable = false;
  bool required = false;  // a call without it is refused (HostCommandLine::missing)
  int64_t wholeLeast = 0, wholeMost = 0;
  double least = 0, most = 0;
  // Its lines in the help, '\n' between them; "{range}" stands for the value's range
  // ("0.0001 to 1000"). Empty: the option is not listed (its usage says enough).
  std::string_view help = {};
};

// The rows as most tables write them.
constexpr HostOption HostSwitchOption(std::string_view name, std::string_view help) {
  return {.name = name, .help = help};
}
constexpr HostOption HostTextOption(std::string_view name, std::string_view placeholder, std::string_view help) {
  return {.name = name, .kind = HostValueKind::Text, .placeholder = placeholder, .help = help};
}
constexpr HostOption HostWholeOption(std::string_view name, std::string_view placeholder, int64_t least, int64_t most,
                                     std::string_view help) {
  return {.name = name,
          .kind = HostValueKind::Whole,
          .placeholder = placeholder,
          .wholeLeast = least,
          .wholeMost = most,
          .help = help};
}
constexpr HostOption HostNumberOption(std::string_view name, std::string_view placeholder, double least, double most,
                                      std::string_view help) {
  HostOption option = HostTextOption(name, placeholder, help);
  option.kind = HostValueKind::Number;
  option.least = least;
  option.most = most;
  return option;
}
// --help and -h.
constexpr HostOption HostHelpOption(std::string_view help = {}) {
  return {.name = "--help", .alias = "-h", .help = help};
}

struct HostCommandLine {
  std::string_view program;             // "vexal-inspect"
  std::span<const HostOption> options;  // --help and -h among them
  std::string_view operands = {};       // the operands in the usage: "FILE", "ACTION"
  bool operandsFirst = false;           // the usage names them before the options
  int leastOperands = 0;
  int mostOperands = 0;               // -1: any number (the program judges them)
  std::string_view operandNoun = {};  // "file": "one file only, not both A and B"
  std::string_view missing = {};      // what a call without its operands or a required option is told
};

// The call as the table reads it.
struct HostCall {
  bool help = false;
  // The line that refuses the call, whole and escaped, without the program's name; empty
  // when the call is understood.
  std::string refusal;
  std::vector<std::string> operands;

  bool Has(std::string_view option) const;
  // The value given to the option, as given; empty when it was not given.
  const std::string& Text(std::string_view option) const;
  int64_t Whole(std::string_view option, int64_t otherwise) const;
  double Number(std::string_view option, double otherwise) const;

  struct Given {
    const HostOption* option;
    std::string value;
  };
  std::vector<Given> given;  // in the order of the call
};

HostCall HostReadCommandLine(const HostCommandLine& line, int argc, const char* const* argv);

// "usage: PROGRAM [--json OUT] ... FILE\n", wrapped under the program's name where long.
std::string HostUsageText(const HostCommandLine& line);
// "options:\n" and each listed option's lines, its name and value in a column of their own.
std::string HostOptionsHelpText(const HostCommandLine& line);
// What a refused call prints on standard error: "PROGRAM: <why>", the usage line and
// "see PROGRAM --help". `why` is a line of the program's own, escaped as such.
std::string HostBadCallText(const HostCommandLine& line, std::string_view why);

// A refusal of the program's own (a value the table cannot judge, an operand), as the
// table's are: the line without its line break, what it echoes escaped.
std::string HostRefusalText(std::initializer_list<HostLinePiece> pieces);

// Whether the text is a plain whole number ("-12", "0"; not "+12", " 12", "12.0"),
// and its value when it fits.
bool HostPlainWhole(std::string_view text, int64_t* value);
