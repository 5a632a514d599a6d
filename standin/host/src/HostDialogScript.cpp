// Scripts: what a user does in the dialogs, played by the modal runs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "HostDialogInternal.h"
#include "HostInternal.h"
#include "floor/Floor.h"
#include "host/HostDialog.h"
#include "host/HostFile.h"
#include "host/HostTest.h"
#include "floor/Floor.h"

using nlohmann::json;

namespace {

struct ScriptState {
  std::deque<HostScriptEntry> dialogs;
  std::deque<std::optional<std::string>> files;
  std::deque<std::optional<std::string>> renames;
  std::vector<std::string> report;
  std::function<void(HostDialog*, int32_t)> hook;
  std::function<void(const std::string&)> refused;
};

ScriptState& State() {
  static ScriptState state;
  return state;
}

// --- reading ------------------------------------------------------------------------------------------
// A script is read whole before anything of it is used: its text as JSON, then every
// part against the one declaration of what it may hold (ScriptKeys, EntryKeys, StepShapes
// and the tree's TreeShapes below). A key the declaration does not name, a key given twice or
// a value that its key cannot hold refuses the script. What a key holds is stored typed
// as it is checked, and the player reads only that.

using Object = json::object_t;

// A script nests six levels at most (script, dialogs, entry, steps, step, tree action);
// deeper text is refused as it is read, long before it could exhaust a stack.
constexpr size_t kMostLevels = 64;
// Unknown keys that a refusal names.
constexpr size_t kMostNamed = 5;

std::string Quoted(std::string_view text) { return "\"" + vxfloor::CutEcho(text) + "\""; }

// A whole number that an entry taking 32-bit integers can hold: nothing a script says is
// read as another number.
bool IsInt32(const json& v, int64_t least = INT32_MIN) {
  if (v.is_number_unsigned())
    return v.get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX) && static_cast<int64_t>(v.get<uint64_t>()) >= least;
  return v.is_number_integer() && v.get<int64_t>() >= least && v.get<int64_t>() <= INT32_MAX;
}
// What an integer entry's refusal says of a number it cannot hold.
std::string Range(const json& v, int64_t least = INT32_MIN) {
  return v.is_number_integer()
             ? ": " + v.dump() + " is not from " + std::to_string(least) + " to " + std::to_string(INT32_MAX)
             : "";
}
// What a refusal says of a value its key cannot hold: of a whole number where the key
// holds one, the range.
std::string Found(const json& v, bool whole, int64_t least = INT32_MIN) {
  if (whole && v.is_number_integer()) return Range(v, least);
  if (v.is_string()) return ": found " + Quoted(v.get_ref<const std::string&>());
  if (v.is_array()) return ": found an array";
  if (v.is_object()) return ": found an object";
  return ": found " + v.dump();
}

// Where a byte of the text stands, as an editor counts: line and column from 1.
std::string PlaceOf(std::string_view text, size_t at) {
  at = std::min(at, text.size());
  const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(at), '\n');
  const size_t lineStart = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  const size_t column = at - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The first key given twice in each object of the tree, by the object's members (which
// stay where they are as the tree grows).
using KeysTwice = std::unordered_map<const Object*, std::string>;

// Builds the tree of a script's text, nesting bounded. A key given twice is noted for
// its object; the value it held is kept aside, not freed, so that no object noted can
// be freed and its place taken by another while the tree is checked.
class TreeReader {
 public:
  TreeReader(json& root, KeysTwice& twice, std::vector<json>& aside) : root_(root), twice_(twice), aside_(aside) {}

  bool start_object(std::size_t) { return Open(json::object()); }
  bool key(json::string_t& name) {
    const Object& members = frames_.back()->get_ref<const Object&>();
    if (members.count(name)) twice_.emplace(&members, name);
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(json::array()); }
  bool end_array() { return Close(); }
  bool string(json::string_t& v) { return Add(std::move(v)); }
  bool null() { return Add(nullptr); }
  bool boolean(bool v) { return Add(v); }
  bool number_integer(json::number_integer_t v) { return Add(v); }
  bool number_unsigned(json::number_unsigned_t v) { return Add(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return Add(v); }
  bool binary(json::binary_t&) { return Add(nullptr); }  // never in JSON text
  bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception&) {
    byte_ = byte;
    return false;
  }

  bool TooDeep() const { return tooDeep_; }
  bool Ended() const { return ended_; }
  // The byte where the text stopped being JSON.
  size_t Fault() const { return byte_ > 0 ? byte_ - 1 : 0; }

 private:
  json* Place(json&& v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& top = *frames_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    json& slot = top[key_];
    if (!slot.is_null()) aside_.push_back(std::move(slot));
    slot = std::move(v);
    return &slot;
  }
  bool Add(json&& v) {
    Place(std::move(v));
    ended_ = frames_.empty();
    return true;
  }
  bool Open(json&& v) {
    if (frames_.size() >= kMostLevels) {
      tooDeep_ = true;
      return false;
    }
    frames_.push_back(Place(std::move(v)));
    return true;
  }
  bool Close() {
    frames_.pop_back();
    ended_ = frames_.empty();
    return true;
  }

  json& root_;
  KeysTwice& twice_;
  std::vector<json>& aside_;
  std::vector<json*> frames_;
  std::string key_;
  size_t byte_ = 0;
  bool tooDeep_ = false;
  bool ended_ = false;
};

// The tree of a script's text; false and why when the text is no JSON, goes on after
// its value, nests too deeply or holds a NUL byte (which the JSON reader takes for the
// end of the text).
bool ReadTree(std::string_view text, json* root, KeysTwice* twice, std::vector<json>* aside, std::string* error) {
  TreeReader reader(*root, *twice, *aside);
  if (!json::sax_parse(text.begin(), text.end(), &reader)) {
    *error = reader.TooDeep() ? "nested too deeply"
             : reader.Ended() ? "something follows the script's end at " + PlaceOf(text, reader.Fault())
                              : "not valid JSON: " + PlaceOf(text, reader.Fault());
    return false;
  }
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    *error = "a NUL byte at " + PlaceOf(text, nul) + "; no script holds one";
    return false;
  }
  return true;
}

// What a key of a script may hold.
enum class Holds : uint8_t {
  Int32,        // a whole number from `least` to 2147483647
  Bool,         // true or false
  Text,         // a text
  TextOrNull,   // a text or null
  Choice,       // one of the texts `choices`
  Scalar,       // true, false, a number or a text: what a gadget takes
  Row,          // a tree's row: an index (a 32-bit integer) or a name (a text)
  Column,       // a tree's column: four characters
  Int32s,       // an array of 32-bit integers, each refused as `each` says
  TextsOrNull,  // an array of texts and nulls, each refused as `each` says
  Array,        // an array whose elements its reader checks
  Object,       // an object of the keys `inner`
};

// One key: its name, what it holds, what its refusal says (when it is missing or holds
// what it may not), and where the checked value goes in the target.
template <typename Target>
struct Key {
  using Store = void (*)(const json&, Target&);
  const char* name;
  Holds holds;
  std::string says;
  bool required = false;
  Store store = nullptr;
  int64_t least = INT32_MIN;                // Int32
  std::vector<std::string> choices{};       // Choice
  const char* each = nullptr;               // Int32s, TextsOrNull
  const std::vector<Key>* inner = nullptr;  // Object

  // A key that its part must hold, and one that it may.
  static Key Needs(const char* name, Holds holds, std::string says, Store store = nullptr) {
    return Key{name, holds, std::move(says), true, store};
  }
  static Key May(const char* name, Holds holds, std::string says, Store store = nullptr) {
    return Key{name, holds, std::move(says), false, store};
  }
  Key From(int64_t value) && {
    least = value;
    return std::move(*this);
  }
  Key OneOf(std::vector<std::string> texts) && {
    choices = std::move(texts);
    return std::move(*this);
  }
  Key Each(const char* refusal) && {
    each = refusal;
    return std::move(*this);
  }
  Key Of(const std::vector<Key>* keys) && {
    inner = keys;
    return std::move(*this);
  }
};

template <typename Target>
using Keys = std::vector<Key<Target>>;

template <typename Target>
std::string CheckMembers(const Object& members, const Keys<Target>& keys, const std::string& in, const KeysTwice& twice,
                         Target& target);

// Whether `v` is what `key` holds; its refusal if not. An object is checked through.
template <typename Target>
std::string CheckValue(const Key<Target>& key, const json& v, const KeysTwice& twice, Target& target) {
  const std::string& says = key.says;
  bool fits = false;
  switch (key.holds) {
    case Holds::Int32: fits = IsInt32(v, key.least); break;
    case Holds::Bool: fits = v.is_boolean(); break;
    case Holds::Text: fits = v.is_string(); break;
    case Holds::TextOrNull: fits = v.is_string() || v.is_null(); break;
    case Holds::Choice:
      fits = v.is_string() &&
             std::find(key.choices.begin(), key.choices.end(), v.get_ref<const std::string&>()) != key.choices.end();
      break;
    case Holds::Scalar: fits = v.is_boolean() || v.is_number() || v.is_string(); break;
    case Holds::Row: fits = IsInt32(v) || v.is_string(); break;
    case Holds::Column: fits = v.is_string() && v.get_ref<const std::string&>().size() == 4; break;
    case Holds::Int32s:
    case Holds::TextsOrNull:
      if (!v.is_array()) return says + Found(v, false);
      for (const json& e : v)
        if (key.holds == Holds::Int32s ? !IsInt32(e) : !(e.is_string() || e.is_null()))
          return key.each + (key.holds == Holds::Int32s ? Range(e) : std::string());
      fits = true;
      break;
    case Holds::Array: fits = v.is_array(); break;
    case Holds::Object:
      if (!v.is_object()) return says + Found(v, false);
      return CheckMembers(v.get_ref<const Object&>(), *key.inner, std::string(" in ") + key.name, twice, target);
  }
  const bool whole = key.holds == Holds::Int32 || key.holds == Holds::Row;
  return fits ? "" : says + Found(v, whole, key.least);
}

// The members of an object against its keys: none given twice, none unknown, each
// required one there and each holding what it may. `in` names the object where the
// refusal's place does not (" in click").
template <typename Target>
std::string CheckMembers(const Object& members, const Keys<Target>& keys, const std::string& in, const KeysTwice& twice,
                         Target& target) {
  if (const auto t = twice.find(&members); t != twice.end()) return vxfloor::CutEcho(t->second) + " given twice" + in;
  for (const auto& member : members) {
    const std::string& name = member.first;
    if (std::none_of(keys.begin(), keys.end(), [&](const Key<Target>& k) { return name == k.name; }))
      return "unknown key " + Quoted(name) + in;
  }
  for (const Key<Target>& key : keys) {
    const auto at = members.find(key.name);
    if (at == members.end()) {
      if (key.required) return key.says;
      continue;
    }
    if (std::string why = CheckValue(key, at->second, twice, target); !why.empty()) return why;
    if (key.store) key.store(at->second, target);
  }
  return "";
}

int32_t Int(const json& v) { return v.get<int32_t>(); }
std::optional<std::string> OptionalText(const json& v) {
  return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
}

using Step = HostScriptStep;
using Action = HostScriptAction;
using TreeAction = HostScriptTreeAction;

// --- the declaration ---
using StepKey = Key<Step>;

void StoreNumber(const json& v, Step& s) { s.number = Int(v); }
void StoreText(const json& v, Step& s) { s.text = OptionalText(v); }
void StoreRow(const json& v, Step& s) {
  if (v.is_string())
    s.rowName = v.get<std::string>();
  else
    s.rowIndex = Int(v);
}

// A tree action's keys: the row and the column it needs (their refusals name the
// action) and what more it may be told.
Keys<Step> TreeActionKeys(const std::string& name, bool row, bool column, Keys<Step> more) {
  Keys<Step> keys;
  if (row) keys.push_back(StepKey::Needs("row", Holds::Row, name + " needs a row (index or name)", StoreRow));
  if (column)
    keys.push_back(StepKey::Needs("column", Holds::Column, name + " needs a four-character column",
                                  [](const json& v, Step& s) { s.column = v.get<std::string>(); }));
  keys.insert(keys.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  return keys;
}

struct TreeShape {
  TreeAction action;
  const char* name;
  Keys<Step> keys;
};

const std::vector<TreeShape>& TreeShapes() {
  static const std::vector<TreeShape> shapes = {
      {TreeAction::Click, "click",
       TreeActionKeys("click", true, true,
                      {StepKey::May("right", Holds::Bool, "click right is true or false",
                                    [](const json& v, Step& s) { s.right = v.get<bool>(); })})},
      {TreeAction::DoubleClick, "doubleClick", TreeActionKeys("doubleClick", true, true, {})},
      {TreeAction::SelectRow, "selectRow",
       TreeActionKeys("selectRow", true, false,
                      {StepKey::May("mode", Holds::Choice, "selectRow mode is new, add or remove",
                                    [](const json& v, Step& s) { s.mode = v.get<std::string>(); })
                           .OneOf({"new", "add", "remove"})})},
      {TreeAction::Header, "header",
       TreeActionKeys("header", false, true,
                      {StepKey::May("channel", Holds::Int32, "header channel is an integer",
                                    [](const json& v, Step& s) { s.channel = Int(v); }),
                       StepKey::May("double", Holds::Bool, "header double is true or false",
                                    [](const json& v, Step& s) { s.twice = v.get<bool>(); })})},
      {TreeAction::Open, "open",
       TreeActionKeys("open", true, false,
                      {StepKey::May("value", Holds::Bool, "open value is true or false",
                                    [](const json& v, Step& s) { s.open = v.get<bool>(); })})},
      {TreeAction::ContextMenu, "contextMenu", TreeActionKeys("contextMenu", true, true, {})},
  };
  return shapes;
}

struct StepShape {
  Action action;
  const char* name;  // the action's key, the first of its keys
  Keys<Step> keys;
};

// The tree step: its gadget and one of the tree actions, each an object of its keys.
Keys<Step> TreeStepKeys() {
  Keys<Step> keys = {StepKey::Needs("tree", Holds::Int32, "tree needs a gadget id", StoreNumber)};
  for (const TreeShape& shape : TreeShapes())
    keys.push_back(
        StepKey::May(shape.name, Holds::Object, std::string(shape.name) + " must be an object").Of(&shape.keys));
  return keys;
}

// A step whose action key is all it holds.
StepShape Alone(Action action, const char* name, Holds holds, const char* says) {
  return {action, name, {StepKey::Needs(name, holds, says, holds == Holds::Int32 ? StoreNumber : StoreText)}};
}

const std::vector<StepShape>& StepShapes() {
  static const std::vector<StepShape> shapes = {
      {Action::Set,
       "set",
       {StepKey::Needs("set", Holds::Int32, "set needs a gadget id", StoreNumber),
        StepKey::Needs("value", Holds::Scalar, "set needs a value", [](const json& v, Step& s) { s.value = v; })}},
      {Action::Choose,
       "choose",
       {StepKey::Needs("choose", Holds::Int32, "choose needs a gadget id", StoreNumber),
        StepKey::Needs("label", Holds::Text, "choose needs a label", StoreText)}},
      Alone(Action::Press, "press", Holds::Int32, "press needs a gadget id"),
      {Action::Menu,
       "menu",
       {StepKey::Needs("menu", Holds::Int32, "menu needs a gadget id", StoreNumber),
        StepKey::Needs("entry", Holds::Int32, "menu needs an entry",
                       [](const json& v, Step& s) { s.entry = Int(v); })}},
      {Action::Select,
       "select",
       {StepKey::Needs("select", Holds::Int32, "select needs a gadget id", StoreNumber),
        StepKey::Needs("rows", Holds::Int32s, "select needs rows",
                       [](const json& v, Step& s) {
                         for (const json& r : v) s.rows.push_back(Int(r));
                       })
            .Each("rows are integers")}},
      {Action::Tree, "tree", TreeStepKeys()},
      {Action::Resize,
       "resize",
       {StepKey::Needs("resize", Holds::Int32, "resize needs a gadget id", StoreNumber),
        StepKey::Needs("width", Holds::Int32, "resize needs a width", [](const json& v, Step& s) { s.width = Int(v); }),
        StepKey::Needs("height", Holds::Int32, "resize needs a height",
                       [](const json& v, Step& s) { s.height = Int(v); })}},
      Alone(Action::CoreMessage, "coreMessage", Holds::Int32, "coreMessage needs an integer"),
      Alone(Action::Answer, "answer", Holds::Int32, "answer needs an integer"),
      Alone(Action::File, "file", Holds::TextOrNull, "file takes a text or null"),
      Alone(Action::Rename, "rename", Holds::TextOrNull, "rename takes a text or null"),
      {Action::Close,
       "close",
       {StepKey::Needs("close", Holds::Choice, "close is ok, cancel or window", StoreText)
            .OneOf({"ok", "cancel", "window"})}},
  };
  return shapes;
}

// Whether a key is one that some step takes (so that a step without an action names
// only the keys that no step knows).
bool AnyStepTakes(const std::string& name) {
  for (const StepShape& shape : StepShapes())
    for (const Key<Step>& key : shape.keys)
      if (name == key.name) return true;
  return false;
}

// A step: its action, then its keys; the empty text when it is well formed.
std::string CheckStep(const json& j, const KeysTwice& twice, Step* step) {
  if (!j.is_object()) return "a step must be an object";
  const Object& members = j.get_ref<const Object&>();
  const StepShape* shape = nullptr;
  for (const StepShape& candidate : StepShapes())
    if (members.count(candidate.name)) {
      if (shape) return std::string("a step names one action (") + shape->name + ", " + candidate.name + ")";
      shape = &candidate;
    }
  if (!shape) {
    // Most often a misspelt action: name what was written.
    std::string unknown;
    size_t named = 0;
    for (const auto& [key, value] : members)
      if (!AnyStepTakes(key) && named++ < kMostNamed)
        unknown += (unknown.empty() ? " (unknown key " : ", ") + Quoted(key);
    if (named > kMostNamed) unknown += ", \u2026";
    return "a step names no action" + (unknown.empty() ? "" : unknown + ")");
  }
  step->action = shape->action;
  if (std::string why = CheckMembers(members, shape->keys, "", twice, *step); !why.empty()) return why;
  if (shape->action == Action::Tree) {
    int found = 0;
    for (const TreeShape& action : TreeShapes())
      if (members.count(action.name)) {
        ++found;
        step->treeAction = action.action;
      }
    if (found != 1) return "a tree step names one action";
  }
  return "";
}

// What a script holds, as it was checked.
struct Parsed {
  ScriptState queues;
  std::vector<int32_t> answers;
  std::optional<int32_t> escapeAtPoll;
};

// The keys of the script itself. The lists' elements are checked whole before any is
// queued.
const Keys<Parsed>& ScriptKeys() {
  using K = Key<Parsed>;
  static const Keys<Parsed> keys = {
      K::May("answers", Holds::Int32s, "answers must be an array",
             [](const json& v, Parsed& p) {
               for (const json& a : v) p.answers.push_back(Int(a));
             })
          .Each("answers are integers"),
      K::May("files", Holds::TextsOrNull, "files must be an array",
             [](const json& v, Parsed& p) {
               std::transform(v.begin(), v.end(), std::back_inserter(p.queues.files), OptionalText);
             })
          .Each("files hold texts or null"),
      K::May("renames", Holds::TextsOrNull, "renames must be an array",
             [](const json& v, Parsed& p) {
               std::transform(v.begin(), v.end(), std::back_inserter(p.queues.renames), OptionalText);
             })
          .Each("renames hold texts or null"),
      // The first look at Escape is poll 1; an earlier one would never come.
      K::May("escapeAtPoll", Holds::Int32, "escapeAtPoll is an integer",
             [](const json& v, Parsed& p) { p.escapeAtPoll = Int(v); })
          .From(1),
      K::May("dialogs", Holds::Array, "dialogs must be an array"),  // each entry: EntryKeys
  };
  return keys;
}

const Keys<HostScriptEntry>& EntryKeys() {
  using K = Key<HostScriptEntry>;
  static const Keys<HostScriptEntry> keys = {
      K::Needs("id", Holds::Int32, "a dialog entry needs an id",
               [](const json& v, HostScriptEntry& e) { e.id = Int(v); }),
      K::May("close", Holds::Choice, "close is ok, cancel or window",
             [](const json& v, HostScriptEntry& e) { e.close = v.get<std::string>(); })
          .OneOf({"ok", "cancel", "window"}),
      K::May("steps", Holds::Array, "steps must be an array"),  // each step: StepShapes
  };
  return keys;
}

// A dialog entry; the empty text when it is well formed. The entry is named by its id,
// or by its place in the list when its id is given twice.
std::string CheckEntry(const json& d, size_t place, const KeysTwice& twice, HostScriptEntry* entry) {
  if (!d.is_object()) return "a dialog entry needs an id";
  const Object& members = d.get_ref<const Object&>();
  if (const auto t = twice.find(&members); t != twice.end() && t->second == "id")
    return "dialog " + std::to_string(place) + ": id given twice";
  const Key<HostScriptEntry>& id = EntryKeys().front();
  const auto at = members.find(id.name);
  if (at == members.end()) return id.says;
  if (std::string why = CheckValue(id, at->second, twice, *entry); !why.empty()) return why;
  id.store(at->second, *entry);
  const std::string dialog = "dialog " + std::to_string(entry->id);
  if (std::string why = CheckMembers(members, EntryKeys(), "", twice, *entry); !why.empty()) return dialog + ": " + why;
  if (const auto steps = members.find("steps"); steps != members.end()) {
    size_t index = 0;
    for (const json& j : steps->second) {
      Step step;
      if (std::string why = CheckStep(j, twice, &step); !why.empty())
        return dialog + ", step " + std::to_string(index) + ": " + why;
      entry->steps.push_back(std::move(step));
      ++index;
    }
  }
  return "";
}

bool Parse(std::string_view text, Parsed* out, std::string* error) {
  json doc;
  KeysTwice twice;
  std::vector<json> aside;
  if (!ReadTree(text, &doc, &twice, &aside, error)) return false;
  if (!doc.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  const Object& members = doc.get_ref<const Object&>();
  *error = CheckMembers(members, ScriptKeys(), "", twice, *out);
  if (!error->empty()) return false;
  if (const auto dialogs = members.find("dialogs"); dialogs != members.end()) {
    size_t place = 0;
    for (const json& d : dialogs->second) {
      HostScriptEntry entry;
      *error = CheckEntry(d, place++, twice, &entry);
      if (!error->empty()) return false;
      out->queues.dialogs.push_back(std::move(entry));
    }
  }
  return true;
}

// --- playing ------------------------------------------------------------------------------------------
void ReportRefusal(const std::string& text) {
  HostScriptReport(text);
  if (State().refused) State().refused(text);
}

struct Player {
  HostDialog* dialog;
  int32_t index = 0;

  bool Refuse(const std::string& why) const {
    ReportRefusal("dialog " + std::to_string(dialog->layoutId) + ", step " + std::to_string(index) + ": " + why);
    return false;
  }

  // The gadget a user can reach: it exists and is enabled.
  HostGadget* Reach(int32_t id) const {
    HostGadget* g = HostDialogFindGadget(dialog, id);
    if (!g) {
      Refuse("no gadget " + std::to_string(id));
      return nullptr;
    }
    if (!HostDialogIsEnabled(dialog, id)) {
      Refuse("gadget " + std::to_string(id) + " is disabled");
      return nullptr;
    }
    return g;
  }

  static double Clamp(const HostGadget& g, double v) {
    if (g.min <= g.max) v = std::fmin(std::fmax(v, g.min), g.max);
    return v;
  }

  bool Set(HostGadget* g, const json& v) {
    const std::string gadget = "gadget " + std::to_string(g->id);
    HostValue action;
    int32_t command = g->id;
    switch (g->kind) {
      case HostGadgetKind::CheckBox:
        if (!v.is_boolean()) return Refuse(gadget + " takes true or false");
        g->value.SetBool(v.get<bool>());
        action.SetBool(v.get<bool>());
        break;
      case HostGadgetKind::Radio:
        if (v != true) return Refuse(gadget + " is a radio button: it is only turned on");
        for (HostGadget& other : dialog->gadgets)
          if (other.kind == HostGadgetKind::Radio && other.group == g->group) other.value.SetBool(false);
        g->value.SetBool(true);
        action.SetInt(g->id);
        command = g->group;
        break;
      case HostGadgetKind::Int:
        if (!IsInt32(v)) return Refuse(gadget + " takes an integer" + Range(v));
        g->value.SetInt(static_cast<int32_t>(Clamp(*g, v.get<double>())));
        action.SetInt(g->value.GetInt());
        break;
      case HostGadgetKind::Float:
      case HostGadgetKind::Meter:
        if (!v.is_number()) return Refuse(gadget + " takes a number");
        g->value.SetFloat(Clamp(*g, v.get<double>()));
        action.SetFloat(g->value.GetFloat());
        break;
      case HostGadgetKind::Degree:
        if (!v.is_number()) return Refuse(gadget + " takes a number of degrees");
        g->value.SetFloat(Clamp(*g, v.get<double>()) * 0.017453292519943295);
        action.SetFloat(g->value.GetFloat());
        break;
      case HostGadgetKind::String:
      case HostGadgetKind::Path: {
        if (!v.is_string()) return Refuse(gadget + " takes a text");
        const std::string text = v.get<std::string>();
        if (g->kind == HostGadgetKind::Path)
          g->value.SetPath(HostPath::Native(text.c_str()));
        else
          g->value.SetString(HostStringFromCString(text.c_str(), HOST_ENC_UTF8));
        action = g->value;
        break;
      }
      case HostGadgetKind::Combo: {
        if (!IsInt32(v)) return Refuse(gadget + " takes an entry id" + Range(v));
        const int32_t entry = v.get<int32_t>();
        bool exists = false;
        for (const HostGadgetEntry& e : g->entries) exists = exists || (e.id == entry && e.id != -1);
        if (!exists) return Refuse(gadget + " has no entry " + std::to_string(entry));
        g->value.SetInt(entry);
        action.SetInt(entry);
        break;
      }
      default: return Refuse(gadget + " takes no input");
    }
    HostDialogSendCommand(dialog, command, &action);
    return true;
  }

  bool Choose(HostGadget* g, const std::string& label) {
    if (g->kind != HostGadgetKind::Combo) return Refuse("gadget " + std::to_string(g->id) + " is no combo box");
    for (const HostGadgetEntry& e : g->entries)
      if (e.id != -1 && e.label.Utf8() == label) return Set(g, json(e.id));
    return Refuse("gadget " + std::to_string(g->id) + " has no entry " + Quoted(label));
  }

  // A press is a click on a button or a link; any other gadget is used with its own step.
  bool Press(HostGadget* g) {
    const std::string gadget = "gadget " + std::to_string(g->id);
    switch (g->kind) {
      case HostGadgetKind::Button:
      case HostGadgetKind::Hyperlink: HostDialogSendCommand(dialog, g->id, nullptr); return true;
      case HostGadgetKind::CheckBox: return Refuse(gadget + " is a check box: set it with set");
      case HostGadgetKind::Radio: return Refuse(gadget + " is a radio button: set it with set");
      case HostGadgetKind::Int:
      case HostGadgetKind::Float:
      case HostGadgetKind::Meter:
      case HostGadgetKind::Degree: return Refuse(gadget + " is a number field: set it with set");
      case HostGadgetKind::String: return Refuse(gadget + " is a text field: set it with set");
      case HostGadgetKind::Path: return Refuse(gadget + " is a path field: set it with set");
      case HostGadgetKind::Combo: return Refuse(gadget + " is a combo box: set it with set");
      case HostGadgetKind::MenuButton: return Refuse(gadget + " is a menu button: use it with menu");
      case HostGadgetKind::List: return Refuse(gadget + " is a list: use it with select");
      case HostGadgetKind::Tree: return Refuse(gadget + " is a tree view: use it with tree");
      case HostGadgetKind::UserArea: return Refuse(gadget + " is a user area: it takes no press");
      default: return Refuse(gadget + " takes no input");
    }
  }

  bool Menu(HostGadget* g, int32_t entry) {
    if (g->kind != HostGadgetKind::MenuButton) return Refuse("gadget " + std::to_string(g->id) + " is no menu button");
    for (const HostGadgetEntry& e : g->entries)
      if (e.id == entry && e.id != -1) {
        HostValue action;
        action.SetInt(entry);
        HostDialogSendCommand(dialog, g->id, &action);
        return true;
      }
    return Refuse("gadget " + std::to_string(g->id) + " has no entry " + std::to_string(entry));
  }

  bool Select(HostGadget* g, const std::vector<int32_t>& rows) {
    const std::string gadget = "gadget " + std::to_string(g->id);
    if (g->kind != HostGadgetKind::List || !g->listView) return Refuse(gadget + " is no list view");
    if (!g->multiple && rows.size() > 1) return Refuse(gadget + " selects one row at a time");
    HostListView* view = g->listView;
    for (const int32_t r : rows)
      if (!view->rows.count(r)) return Refuse(gadget + " has no row " + std::to_string(r));
    view->selection.clear();
    for (const int32_t r : rows) view->selection.insert(r);
    HostValue action;
    action.SetInt(HOST_LISTVIEW_SELECTION_CHANGED);
    HostDialogSendCommand(dialog, g->id, &action);
    return true;
  }

  bool Tree(HostGadget* g, const HostScriptStep& step) {
    const std::string gadget = "gadget " + std::to_string(g->id);
    HostTreeView* view = HostDialogFindTreeView(dialog, g->id);
    if (!view || !view->functions) return Refuse(gadget + " is no tree view with rows");
    const HostTreeViewFunctions* f = view->functions;
    if (view->rows.empty()) HostTreeViewRefresh(view);

    int32_t column = 0, columnX = 0;
    if (step.column) {
      const std::string& c = *step.column;
      column = HostFourCC(c[0], c[1], c[2], c[3]);
      bool found = false;
      for (int32_t i = 0; i < view->columns && !found; ++i) {
        if (view->layout.IdAt(i) == column) found = true;
        else if (auto w = view->widths.find(view->layout.IdAt(i)); w != view->widths.end()) columnX += w->second;
      }
      if (!found) return Refuse(gadget + " has no column " + vxfloor::CutEcho(c));
    }
    const HostTreeRow* row = nullptr;
    if (step.rowIndex) {
      const int32_t i = *step.rowIndex;
      if (i >= 0 && static_cast<size_t>(i) < view->rows.size()) row = &view->rows[static_cast<size_t>(i)];
      if (!row) return Refuse(gadget + " shows no row " + std::to_string(i));
    } else if (step.rowName) {
      for (const HostTreeRow& candidate : view->rows)
        if (candidate.name.Utf8() == *step.rowName) {
          row = &candidate;
          break;
        }
      if (!row) return Refuse(gadget + " shows no row " + vxfloor::CutEcho(json(*step.rowName).dump()));
    }
    void* item = row ? row->item : nullptr;
    const HostTreeMouse mouse{columnX + 1, row ? row->y + 1 : 1, step.right ? 2 : 1};
    switch (step.treeAction) {
      case HostScriptTreeAction::Click:
        if (!f->CellClick(view->root, view->userData, item, column, mouse, step.right) && !step.right)
          f->Select(view->root, view->userData, item, HOST_SELECT_NEW);  // the host's answer to a plain click
        break;
      case HostScriptTreeAction::DoubleClick: f->DoubleClick(view->root, view->userData, item, column, mouse); break;
      case HostScriptTreeAction::SelectRow:
        f->Select(view->root, view->userData, item,
                  step.mode == "add"      ? HOST_SELECT_ADD
                  : step.mode == "remove" ? HOST_SELECT_REMOVE
                                          : HOST_SELECT_NEW);
        break;
      case HostScriptTreeAction::Header:
        f->HeaderClick(view->root, view->userData, column, step.channel, step.twice);
        break;
      case HostScriptTreeAction::Open: f->SetOpen(view->root, view->userData, item, step.open); break;
      case HostScriptTreeAction::ContextMenu: {
        HostContainer menu;
        HostContainerSetString(&menu, HOST_TREEMENU_EXPAND, HostString(U"Expand All"));
        HostContainerSetString(&menu, HOST_TREEMENU_COLLAPSE, HostString(U"Collapse All"));
        f->ContextMenu(view->root, view->userData, item, column, &menu);
        view->lastContextMenu = menu;
        break;
      }
    }
    HostTreeViewRefresh(view);   // the host redraws the tree after every user action on it
    return true;
  }

  bool Resize(HostGadget* g, int32_t width, int32_t height) {
    if (!g->userArea) return Refuse("gadget " + std::to_string(g->id) + " has no user area");
    if (width < 0 || height < 0) return Refuse("a size is not negative");
    g->userArea->width = width;
    g->userArea->height = height;
    g->userArea->Resized(width, height);
    HostUserAreaPaintNow(g->userArea);
    return true;
  }

  // Runs one step; a close step sets *close.
  void Run(const HostScriptStep& step, std::string* close) {
    HostGadget* g = nullptr;
    switch (step.action) {
      case HostScriptAction::Answer: HostTestQueueAnswer(step.number); return;
      case HostScriptAction::File: State().files.push_back(step.text); return;
      case HostScriptAction::Rename: State().renames.push_back(step.text); return;
      case HostScriptAction::CoreMessage: HostPostCoreMessage(step.number, 0, 0); return;
      case HostScriptAction::Close: *close = *step.text; return;
      default: g = Reach(step.number); break;
    }
    if (!g) return;
    switch (step.action) {
      case HostScriptAction::Set: Set(g, step.value); break;
      case HostScriptAction::Choose: Choose(g, *step.text); break;
      case HostScriptAction::Press: Press(g); break;
      case HostScriptAction::Menu: Menu(g, step.entry); break;
      case HostScriptAction::Select: Select(g, step.rows); break;
      case HostScriptAction::Tree: Tree(g, step); break;
      case HostScriptAction::Resize: Resize(g, step.width, step.height); break;
      default: break;
    }
  }
};

}  // namespace

std::optional<HostScriptEntry> HostTakeScriptEntry(int32_t layoutId) {
  auto& dialogs = State().dialogs;
  for (auto it = dialogs.begin(); it != dialogs.end(); ++it)
    if (it->id == layoutId) {
      HostScriptEntry entry = std::move(*it);
      dialogs.erase(it);
      return entry;
    }
  return std::nullopt;
}

std::string HostPlayScriptSteps(HostDialog* dialog, const HostScriptEntry& entry) {
  Player player{dialog};
  const int32_t count = static_cast<int32_t>(entry.steps.size());
  for (int32_t i = 0; i < count; ++i) {
    player.index = i;
    std::string close;
    player.Run(entry.steps[static_cast<size_t>(i)], &close);
    HostDeliverCoreMessages();
    if (State().hook) State().hook(dialog, i);
    if (!close.empty()) return close;
    if (!dialog->open) {
      if (i + 1 < count)
        ReportRefusal("dialog " + std::to_string(entry.id) + ": closed at step " + std::to_string(i) + ", " +
                      std::to_string(count - i - 1) + " steps not played");
      return "";
    }
  }
  return entry.close;
}

void HostScriptReport(const std::string& text) { State().report.push_back(text); }

bool HostTakeFileSelectResult(std::optional<std::string>* result) {
  auto& files = State().files;
  if (files.empty()) return false;
  *result = files.front();
  files.pop_front();
  return true;
}

bool HostTakeRenameResult(std::optional<std::string>* result) {
  auto& renames = State().renames;
  if (renames.empty()) return false;
  *result = renames.front();
  renames.pop_front();
  return true;
}

namespace {

// Sets the script of a text, which may hold any byte.
bool SetScript(std::string_view text) {
  ScriptState& s = State();
  s.dialogs.clear();
  s.files.clear();
  s.renames.clear();
  Parsed parsed;
  std::string error;
  if (!Parse(text, &parsed, &error)) {
    HostScriptReport("script: " + error);
    return false;
  }
  s.dialogs = std::move(parsed.queues.dialogs);
  s.files = std::move(parsed.queues.files);
  s.renames = std::move(parsed.queues.renames);
  for (const int32_t a : parsed.answers) HostTestQueueAnswer(a);
  if (parsed.escapeAtPoll) HostTestPressEscapeAtPoll(*parsed.escapeAtPoll);
  return true;
}

}  // namespace

bool HostTestSetDialogScript(const char* text) {
  if (!text) {
    HostTestClearDialogScript();
    HostScriptReport("script: no text");
    return false;
  }
  return SetScript(text);
}

bool HostLoadDialogScript(const HostPath& file) {
  std::string text;
  if (!HostReadTextFile(file, &text)) {
    std::string why;
    HostFileCanOpenRead(file, &why);
    HostScriptReport("script: " + file.text + " cannot be read" + (why.empty() ? "" : ": " + why));
    return false;
  }
  return SetScript(text);
}

void HostTestClearDialogScript() {
  ScriptState& s = State();
  s.dialogs.clear();
  s.files.clear();
  s.renames.clear();
}

int32_t HostTestDialogScriptPending() {
  const ScriptState& s = State();
  return static_cast<int32_t>(s.dialogs.size() + s.files.size() + s.renames.size());
}

std::vector<std::string> HostDialogScriptFiles() {
  const ScriptState& s = State();
  std::vector<std::string> files;
  for (const std::optional<std::string>& f : s.files)
    if (f) files.push_back(*f);
  for (const HostScriptEntry& d : s.dialogs)
    for (const HostScriptStep& step : d.steps)
      if (step.action == HostScriptAction::File && step.text) files.push_back(*step.text);
  return files;
}

std::string HostCheckDialogScript() {
  for (const HostScriptEntry& d : State().dialogs) {
    const std::string dialog = "dialog " + std::to_string(d.id);
    if (!HostDialogLayoutExists(d.id)) return dialog + ": no plug-in defines this dialog";
    for (size_t i = 0; i + 1 < d.steps.size(); ++i)
      if (d.steps[i].action == HostScriptAction::Close)
        return dialog + ", step " + std::to_string(i + 1) + ": comes after the close at step " + std::to_string(i);
  }
  return "";
}

std::string HostDialogScriptLeftOver() {
  const ScriptState& s = State();
  auto text = [](const std::optional<std::string>& value) {
    return value ? vxfloor::CutEcho(json(*value).dump()) : "null";
  };
  std::string first;
  if (!s.dialogs.empty())
    first = "dialog " + std::to_string(s.dialogs.front().id) + ": the entry was not used, the dialog did not open";
  else if (!s.files.empty())
    first = "files: " + text(s.files.front()) + " was not used, no file dialog asked for it";
  else if (!s.renames.empty())
    first = "renames: " + text(s.renames.front()) + " was not used, no name was asked for";
  const size_t more = s.dialogs.size() + s.files.size() + s.renames.size();
  if (more > 1) first += " (and " + std::to_string(more - 1) + " more)";
  return first;
}

const std::vector<std::string>& HostTestDialogScriptReport() { return State().report; }

void HostTestSetDialogStepHook(std::function<void(HostDialog*, int32_t)> hook) { State().hook = std::move(hook); }

void HostSetScriptRefusalHandler(std::function<void(const std::string&)> handler) {
  State().refused = std::move(handler);
}

void HostDialogScriptReset() { State() = ScriptState(); }
