/*
 * Turns the definition tables of one version into a text trace, one line per registration call,
 * and wraps that in a command-line program. The walkers are handed a printer in place of a real
 * registrar, so the text follows the order in which they make their calls. The program reads the
 * command line, looks the label up, builds the whole trace in a string and only then writes it
 * out. Failures become one exit status each, with a message on the error stream.
 */
#include "DefinitionTrace.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <iterator>

#include "DefinitionWalk.h"
#include "floor/CommandLine.h"
#include "floor/Floor.h"

namespace {

// A registrar that prints each call instead of registering it. Its handles carry
// nothing: every call prints on its own, and the walkers order the lines.
class TracePrinter {
 public:
  // Holds a reference, so the string must outlive the printer. Lines are appended to what it
  // already contains.
  explicit TracePrinter(std::string& out) : out_(out) {}
  using Handle = bool;

  Handle CreateEnumMap(const char*) { return Line("enummap"); }
  // The handle is ignored and the line does not name its parent map. A value line therefore
  // belongs to the nearest enum line above it, which makes the order of calls part of the output's
  // meaning.
  Handle GetEnumValueMap(Handle, int32_t id) { return Line("enum " + std::to_string(id)); }
  void AddEnumValue(Handle, const char* name, int32_t number) {
    Line("value " + Quoted(name) + " " + std::to_string(number));
  }
  void AddEnumValueWithPreset(Handle, const char* name, int32_t number, const char* preset) {
    Line("value " + Quoted(name) + " " + std::to_string(number) + " preset " + Quoted(preset));
  }

  Handle CreateMatChannelMap(const char*) { return Line("channelmap"); }
  Handle AddMatChannel(Handle, int32_t number, const char* name, const int32_t* pluginId) {
    // A null pointer prints as none, which keeps a missing plugin id apart from an id of 0.
    return Line("channel " + std::to_string(number) + " " + Quoted(name) + " " +
                (pluginId ? std::to_string(*pluginId) : std::string("none")));
  }
  void AddMatParam(Handle, const char* name, int32_t c4dId, int32_t code, const DefValue& value) {
    Param(name, c4dId, code, value);
  }

  Handle CreateShaderMap(const char*) { return Line("shadermap"); }
  Handle AddShaderType(Handle, const char* name, int32_t typeId, int32_t parentTypeId, int32_t c4dShaderId) {
    return Line("type " + Quoted(name) + " " + std::to_string(typeId) + " " + std::to_string(parentTypeId) + " " +
                std::to_string(c4dShaderId));
  }
  void AddShaderParamWithDefault(Handle, const char* name, int32_t c4dId, int32_t code, const DefValue& value) {
    Param(name, c4dId, code, value);
  }
  void AddShaderParam(Handle, const char* name, int32_t c4dId, int32_t code) { Param(name, c4dId, code, {}); }

  Handle CreateDefaultMap(const char*) { return Line("defaultmap"); }
  Handle CreateDefaultChannelMap(const char*) { return Line("defaultchannelmap"); }
  Handle AddDefaultValues(Handle, const char* name, int32_t shaderTypeId) {
    return Line("set " + Quoted(name) + " " + std::to_string(shaderTypeId));
  }
  Handle AddChannelDefaultValues(Handle, const char* name, const char* channelName) {
    return Line("channelset " + Quoted(name) + " " + Quoted(channelName));
  }
  void AddDefaultParam(Handle, const char* name, const DefValue& value) { Default(name, value); }
  void AddChannelDefaultParam(Handle, const char* name, const DefValue& value) { Default(name, value); }

  // Needs a non-null, NUL-terminated text. For example, a"b\c comes out as "a\"b\\c", so a quote
  // inside a name cannot be taken for its end.
  static std::string Quoted(const char* text) {
    std::string quoted = "\"";
    for (const char* c = text; *c; ++c) {
      if (*c == '\\' || *c == '"') quoted += '\\';
      quoted += *c;
    }
    return quoted + "\"";
  }
  // Seventeen significant digits are enough to read the same double back: 0.1 prints as
  // 0.10000000000000001, while 0.5 stays 0.5. The longest result, such as a negative number with a
  // three-digit exponent, takes 24 characters and fits the buffer with its terminator.
  static std::string Number(double x) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", x);
    return buffer;
  }
  static std::string Value(const DefValue& v) {
    // The degree kinds share the exit of None, so one that arrived unconverted would print as none
    // and not as a number in the wrong unit.
    switch (v.kind) {
      case DefValueKind::None:
      case DefValueKind::Degrees:  // walked into radians before they get here
      case DefValueKind::VectorDegrees:
        break;
      case DefValueKind::Int32:
        return "int " + std::to_string(v.number);
      case DefValueKind::Float:
        return "float " + Number(v.x);
      case DefValueKind::Vector:
        return "vector " + Number(v.x) + " " + Number(v.y) + " " + Number(v.z);
      case DefValueKind::String:
        return "string " + Quoted(v.text);
    }
    return "none";
  }

 private:
  // Returns true merely so that the Create and Add methods can pass the result on as their handle.
  Handle Line(const std::string& line) {
    out_ += line;
    out_ += '\n';
    return true;
  }
  void Param(const char* name, int32_t c4dId, int32_t code, const DefValue& value) {
    Line("param " + Quoted(name) + " " + std::to_string(c4dId) + " " + std::to_string(code) + " " + Value(value));
  }
  void Default(const char* name, const DefValue& value) { Line("default " + Quoted(name) + " " + Value(value)); }

  std::string& out_;
};

}  // namespace

void TraceDefinitionTables(const DefinitionTables& tables, const char* label, std::string* out) {
  TracePrinter printer(*out);
  *out += "version " + TracePrinter::Quoted(label) + "\n";
  // All four walkers append to the same string, so the order of these calls is the order of the
  // sections in the trace.
  WalkEnumTable(printer, tables, label);
  WalkChannelTable(printer, tables, label);
  WalkShaderTable(printer, tables, label);
  WalkDefaultTable(printer, tables, label);
}

// The lookup comes before any output, which leaves *out untouched for an unknown label. The view
// need not end in a NUL, hence the temporary string, which lives until the call that uses it has
// returned.
bool TraceDefinitions(std::string_view label, std::string* out) {
  const DefinitionTables* tables = FindDefinitionTables(label);
  if (tables == nullptr) return false;
  // The walkers take the label as the builders pass it, a C string.
  TraceDefinitionTables(*tables, std::string(label).c_str(), out);
  return true;
}

namespace {

// The call as its table reads it.
struct Asked {
  std::string label;
};

constexpr vxfloor::Option<Asked> kOptions[] = {
    {.rule = {.name = "--trace",
              .kind = vxfloor::ValueKind::Text,
              .placeholder = "LABEL",
              .needs = "a label",
              .required = true,
              .help = "prints the registration calls of the definition version so labelled"},
     .field = &Asked::label},
    vxfloor::HelpOption<Asked>("this help"),
};

constexpr vxfloor::CommandLine<Asked> kCommandLine = {
    .program = "vexal-tables", .options = kOptions, .operands = {.missing = "no option given"}};

// "1_2, 1_5, ... and 1_12".
std::string Labels() {
  // The first label gets no separator and that test comes first, so a single label would stand
  // alone and two would read "a and b".
  std::string labels;
  const size_t count = std::size(kDefinitionLabels);
  for (size_t i = 0; i < count; ++i)
    labels += std::string(i == 0 ? "" : i + 1 == count ? " and " : ", ") + kDefinitionLabels[i];
  return labels;
}

}  // namespace

int VexalTablesMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool outClosed) {
  Asked asked;
  const vxfloor::Call call = vxfloor::ReadCommandLine(kCommandLine, argc, argv, &asked);
  // A refused command line is dealt with before the help flag or the label is looked at.
  if (!call.refusal.empty()) {
    err << vxfloor::BadCallText(kCommandLine, call.refusal) << std::flush;
    return 2;
  }
  if (call.help) {
    out << vxfloor::UsageText(kCommandLine) << "\n" << vxfloor::OptionsHelpText(kCommandLine) << std::flush;
    return 0;
  }
  const std::string& label = asked.label;
  // Collected in full before anything is written, so an unknown label leaves the output stream
  // empty.
  std::string trace;
  if (!TraceDefinitions(label, &trace)) {
    err << vxfloor::LineText({"vexal-tables: no definition version is labelled ", vxfloor::CutEcho(label),
                              "; the labels are ", Labels()})
        << std::flush;
    return 1;
  }
  // Tested after the label, so a wrong label is reported as such even when the output is closed.
  if (outClosed) {
    err << vxfloor::LineText({"vexal-tables: standard output is closed"}) << std::flush;
    return 1;
  }
  // A stream over a descriptor leaves the system's reason in errno.
  errno = 0;
  // The flush forces buffered text out now, so that a failed write shows in the stream state
  // tested next. With errno cleared beforehand, a value left by an earlier call cannot pass for
  // the cause.
  out << trace << std::flush;
  if (!out) {
    // Copied at once, because later library calls may change errno.
    const int error = errno;
    // A reader that went away (`| head -1`) has what it wanted.
    if (error == EPIPE) return 0;
    // Zero means that the stream failed without leaving a system reason, so the message ends
    // there.
    err << (error == 0 ? vxfloor::LineText({"vexal-tables: cannot write the trace"})
                       : vxfloor::LineText({"vexal-tables: cannot write the trace: ", vxfloor::SystemWords(error)}))
        << std::flush;
    return 1;
  }
  return 0;
}
