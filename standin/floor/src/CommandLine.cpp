// The programs' command lines, read from their tables by one set of rules.
#include "floor/CommandLine.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>

namespace vxfloor {

namespace {

// The help's column for the descriptions: "  --plugins DIR  the plug-in folder".
constexpr size_t kHelpColumn = 17;
// The usage line is wrapped before this many columns.
constexpr size_t kUsageWidth = 120;

bool IsHelp(const OptionRule& option) { return option.name == "--help"; }

// The row of the option so spelled, or none.
std::optional<size_t> Find(const CommandLineRules& rules, std::string_view word) {
  for (size_t row = 0; row < rules.options.size(); ++row) {
    const OptionRule& option = rules.options[row];
    if (option.name == word || (!option.alias.empty() && option.alias == word)) return row;
  }
  return std::nullopt;
}

// A number as people write one: an optional minus, digits with an optional fraction, an
// optional exponent; nothing before or after it.
bool IsPlainNumber(std::string_view text) {
  size_t at = text.starts_with('-') ? 1 : 0;
  size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) ++digits;
  if (at < text.size() && text[at] == '.')
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) ++digits;
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const size_t exponent = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == exponent) return false;
  }
  return at == text.size();
}

bool IsOptionWord(std::string_view word) { return word.starts_with('-'); }

// A word in the place of a number's value that is that number, a minus sign and all.
bool IsNegativeNumber(std::string_view word) { return word.size() > 1 && word[0] == '-' && IsPlainNumber(word); }

std::string Range(const OptionRule& option) {
  if (option.kind == ValueKind::Whole)
    return std::to_string(option.wholeLeast) + " to " + std::to_string(option.wholeMost);
  char least[32], most[32];
  std::snprintf(least, sizeof least, "%g", option.least);
  std::snprintf(most, sizeof most, "%g", option.most);
  return std::string(least) + " to " + most;
}

// A word the call holds, as a refusal names it: cut, and an empty one shown as "".
LinePiece Named(std::string_view word) { return word.empty() ? LinePiece("\"\"") : LinePiece(CutEcho(word)); }

// What is wrong with `value` as the option's value; empty when it is right.
std::string WrongValue(const OptionRule& option, const std::string& value) {
  if (option.kind == ValueKind::Whole) {
    int64_t number = 0;
    if (PlainWhole(value, &number) && number >= option.wholeLeast && number <= option.wholeMost) return "";
    return RefusalText({option.name, " takes a whole number from ", Range(option), ", not \"", Named(value), "\""});
  }
  if (option.kind == ValueKind::Number) {
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || *end != '\0')
      return RefusalText({option.name, " takes a number, not \"", Named(value), "\""});
    if (IsPlainNumber(value) && number >= option.least && number <= option.most) return "";
    return RefusalText({option.name, " takes a number from ", Range(option), ", not \"", Named(value), "\""});
  }
  return "";
}

// "a label" -> "label": what one of the option's values is called.
std::string_view Noun(std::string_view needs) {
  for (std::string_view article : {"a ", "an "})
    if (needs.starts_with(article)) return needs.substr(article.size());
  return needs;
}

// The option as the usage names it: "[--json OUT]", "--trace LABEL" where it is required.
std::string UsageWord(const OptionRule& option) {
  std::string word(option.name);
  if (!option.placeholder.empty()) word += " " + std::string(option.placeholder);
  return option.required ? word : "[" + word + "]";
}

}  // namespace

std::string RefusalText(std::initializer_list<LinePiece> pieces) {
  std::string line = LineText(pieces);
  line.pop_back();
  return line;
}

bool PlainWhole(std::string_view text, int64_t* value) {
  const size_t digitsAt = text.starts_with('-') ? 1 : 0;
  if (text.size() == digitsAt) return false;
  for (size_t i = digitsAt; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

Call ReadCommandLine(const CommandLineRules& rules, int argc, const char* const* argv) {
  const OperandRule& operands = rules.operands;
  Call call;
  const auto refuse = [&call](std::string why) {
    call.refusal = std::move(why);
    return call;
  };
  const auto given = [&call](size_t row) {
    for (const Call::Given& g : call.given)
      if (g.row == row) return &g;
    return static_cast<const Call::Given*>(nullptr);
  };
  const OptionRule* valueOf = nullptr;  // the option whose value the last word was
  bool optionsEnded = false;            // after "--"
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (call.help) return refuse(RefusalText({"unexpected argument ", Named(word), " after --help"}));
    if (word == "--" && !optionsEnded) {
      optionsEnded = true;
      valueOf = nullptr;
      continue;
    }
    if (optionsEnded || !IsOptionWord(word)) {
      if (operands.most >= 0 && static_cast<int>(call.operands.size()) >= operands.most) {
        if (operands.most == 1)
          return refuse(
              RefusalText({"one ", operands.noun, " only, not both ", Named(call.operands[0]), " and ", Named(word)}));
        if (valueOf) return refuse(RefusalText({"one ", Noun(valueOf->needs), " only, not also ", Named(word)}));
        return refuse(RefusalText({"unexpected argument ", Named(word)}));
      }
      call.operands.push_back(word);
      valueOf = nullptr;
      continue;
    }
    const std::optional<size_t> row = Find(rules, word);
    if (!row) return refuse(RefusalText({"unknown option ", Named(word)}));
    const OptionRule& option = rules.options[*row];
    if (!option.repeatable && given(*row)) return refuse(RefusalText({option.name, " given twice"}));
    if (!option.choice.empty()) {
      for (const Call::Given& g : call.given) {
        const OptionRule& other = rules.options[g.row];
        if (other.choice != option.choice) continue;
        // Named in the table's order, whichever came first.
        const bool otherFirst = g.row < *row;
        return refuse(
            RefusalText({otherFirst ? other.name : option.name, " and ", otherFirst ? option.name : other.name,
                         " choose one ", option.choice, ": give one"}));
      }
    }
    if (IsHelp(option)) {
      call.help = true;
      call.given.push_back({*row, option.name, ""});
      continue;
    }
    if (option.kind == ValueKind::None) {
      call.given.push_back({*row, option.name, ""});
      valueOf = nullptr;
      continue;
    }
    // An empty value is a variable that was not set, never "not given"; an option in its
    // place is a value left out.
    if (i + 1 >= argc || argv[i + 1][0] == '\0') return refuse(RefusalText({option.name, " needs ", option.needs}));
    const std::string value = argv[++i];
    const bool number = option.kind == ValueKind::Whole || option.kind == ValueKind::Number;
    if (IsOptionWord(value) && !(number && IsNegativeNumber(value)))
      return refuse(RefusalText({option.name, " needs ", option.needs, ", not the option ", Named(value)}));
    if (std::string wrong = WrongValue(option, value); !wrong.empty()) return refuse(std::move(wrong));
    call.given.push_back({*row, option.name, value});
    valueOf = &option;
  }
  if (call.help) return call;
  bool complete = static_cast<int>(call.operands.size()) >= operands.least;
  // An empty operand, as an empty value, is a variable that was not set. Where the
  // program judges its operands, it judges that too.
  for (const std::string& operand : call.operands) complete = complete && (operands.most < 0 || !operand.empty());
  for (size_t row = 0; row < rules.options.size(); ++row)
    complete = complete && (!rules.options[row].required || given(row));
  if (!complete) return refuse(std::string(operands.missing));
  return call;
}

std::string UsageText(const CommandLineRules& rules) {
  const OperandRule& operands = rules.operands;
  std::vector<std::string> words;
  for (const OptionRule& option : rules.options)
    if (!IsHelp(option) && option.alias.empty()) words.push_back(UsageWord(option));
  // The operands last, after "--" where one begins with '-'.
  if (!operands.usage.empty()) words.push_back("[--] " + std::string(operands.usage));
  const std::string lead = "usage: " + std::string(rules.program);
  std::string text = lead;
  size_t column = text.size();
  for (const std::string& word : words) {
    if (column + 1 + word.size() > kUsageWidth) {
      text += "\n" + std::string(lead.size(), ' ');
      column = lead.size();
    }
    text += " " + word;
    column += 1 + word.size();
  }
  return text + "\n";
}

std::string OptionsHelpText(const CommandLineRules& rules) {
  std::string text = "options:\n";
  for (const OptionRule& option : rules.options) {
    if (option.help.empty()) continue;
    std::string head = "  " + std::string(option.name);
    if (!option.placeholder.empty()) head += " " + std::string(option.placeholder);
    std::string help(option.help);
    if (const size_t at = help.find("{range}"); at != std::string::npos) help.replace(at, 7, Range(option));
    // A name too long for its column stands on a line of its own.
    if (head.size() + 1 > kHelpColumn) {
      text += head + "\n";
      head.clear();
    }
    size_t start = 0;
    do {
      const size_t end = help.find('\n', start);
      const std::string part = help.substr(start, end == std::string::npos ? std::string::npos : end - start);
      head.resize(kHelpColumn, ' ');
      text += head + part + "\n";
      head.clear();
      start = end == std::string::npos ? help.size() + 1 : end + 1;
    } while (start <= help.size());
  }
  return text;
}

std::string BadCallText(const CommandLineRules& rules, std::string_view why) {
  const std::string program(rules.program);
  return program + ": " + std::string(why) + "\n" + UsageText(rules) + "see " + program + " --help\n";
}

}  // namespace vxfloor
