// Scripts: what a user does in the dialogs, played by the modal runs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <set>

#include "HostDialogInternal.h"
#include "HostInternal.h"
#include "host/HostDialog.h"
#include "host/HostFile.h"
#include "host/HostTest.h"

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

const std::set<std::string>& Actions() {
  static const std::set<std::string> actions = {"set",    "choose",      "press",  "menu", "select", "tree",
                                                "resize", "coreMessage", "answer", "file", "rename", "close"};
  return actions;
}

// A whole number that an entry taking 32-bit integers can hold: nothing a script says is
// read as another number.
bool IsInt32(const json& v, int64_t least = INT32_MIN) {
  if (v.is_number_unsigned())
    return v.get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX) && static_cast<int64_t>(v.get<uint64_t>()) >= least;
  return v.is_number_integer() && v.get<int64_t>() >= least && v.get<int64_t>() <= INT32_MAX;
}
bool IsInt(const json& j, const char* key) { return j.contains(key) && IsInt32(j[key]); }
// What an integer entry's refusal says of a number it cannot hold.
std::string Range(const json& v, int64_t least = INT32_MIN) {
  return v.is_number_integer()
             ? ": " + v.dump() + " is not from " + std::to_string(least) + " to " + std::to_string(INT32_MAX)
             : "";
}
bool IsRow(const json& j) { return j.contains("row") && (j["row"].is_number_integer() || j["row"].is_string()); }
bool IsColumn(const json& j) {
  return j.contains("column") && j["column"].is_string() && j["column"].get<std::string>().size() == 4;
}
bool IsClose(const json& j) { return j.is_string() && (j == "ok" || j == "cancel" || j == "window"); }

// The shape of a tree action; the empty text when it is well formed.
std::string CheckTree(const json& step) {
  static const char* const kinds[] = {"click", "doubleClick", "selectRow", "header", "open", "contextMenu"};
  int found = 0;
  for (const char* k : kinds) {
    if (!step.contains(k)) continue;
    ++found;
    const json& a = step[k];
    if (!a.is_object()) return std::string(k) + " must be an object";
    const std::string kind = k;
    if (kind != "header" && !IsRow(a)) return kind + " needs a row (index or name)";
    if ((kind == "click" || kind == "doubleClick" || kind == "header" || kind == "contextMenu") && !IsColumn(a))
      return kind + " needs a four-character column";
    if (kind == "selectRow" && a.contains("mode") && !(a["mode"] == "new" || a["mode"] == "add" || a["mode"] == "remove"))
      return "selectRow mode is new, add or remove";
    if (kind == "open" && a.contains("value") && !a["value"].is_boolean()) return "open value must be true or false";
  }
  return found == 1 ? "" : "a tree step names one action";
}

// The shape of a step; the empty text when it is well formed.
std::string CheckStep(const json& step) {
  if (!step.is_object()) return "a step must be an object";
  std::string action;
  for (const auto& [key, value] : step.items())
    if (Actions().count(key)) {
      if (!action.empty()) return "a step names one action (" + action + ", " + key + ")";
      action = key;
    }
  if (action.empty()) {
    // Most often a misspelt action: name what was written.
    std::string unknown;
    static const std::set<std::string> arguments = {"value",  "label",     "entry",     "rows",
                                                    "width",  "height",    "click",     "doubleClick",
                                                    "header", "selectRow", "open",      "contextMenu"};
    for (const auto& [key, value] : step.items())
      if (!arguments.count(key)) unknown += (unknown.empty() ? " (unknown key \"" : ", \"") + key + "\"";
    return "a step names no action" + (unknown.empty() ? "" : unknown + ")");
  }
  if (action == "set" && (!IsInt(step, "set") || !step.contains("value")))
    return "set needs a gadget id and a value" + Range(step["set"]);
  if (action == "choose" && (!IsInt(step, "choose") || !step.contains("label") || !step["label"].is_string()))
    return "choose needs a gadget id and a label";
  if ((action == "press" || action == "coreMessage" || action == "answer") && !IsInt(step, action.c_str()))
    return action + " needs an integer" + Range(step[action]);
  if (action == "menu" && (!IsInt(step, "menu") || !IsInt(step, "entry"))) return "menu needs a gadget id and an entry";
  if (action == "select" && (!IsInt(step, "select") || !step.contains("rows") || !step["rows"].is_array()))
    return "select needs a gadget id and rows";
  if (action == "select")
    for (const json& r : step["rows"])
      if (!IsInt32(r)) return "rows are integers" + Range(r);
  if (action == "resize" && (!IsInt(step, "resize") || !IsInt(step, "width") || !IsInt(step, "height")))
    return "resize needs a gadget id, a width and a height";
  if ((action == "file" || action == "rename") && !(step[action].is_string() || step[action].is_null()))
    return action + " takes a text or null";
  if (action == "close" && !IsClose(step["close"])) return "close is ok, cancel or window";
  if (action == "tree") {
    if (!IsInt(step, "tree")) return "tree needs a gadget id";
    return CheckTree(step);
  }
  return "";
}

std::optional<std::string> OptionalText(const json& j) {
  return j.is_string() ? std::optional<std::string>(j.get<std::string>()) : std::nullopt;
}

// Finds where a text stops being JSON without building anything and without throwing:
// a syntax error and a number past a double's range (1e999) alike end the walk there.
struct FirstJsonError : nlohmann::json_sax<json> {
  size_t byte = 0;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    byte = position;
    return false;
  }
};

// Where a text that is not JSON goes wrong, as an editor counts: line and column from 1.
std::string WhereNotJson(const std::string& text) {
  FirstJsonError first;
  if (json::sax_parse(text, &first, json::input_format_t::json, false)) return "";
  const size_t at = std::min(first.byte > 0 ? first.byte - 1 : 0, text.size());
  const size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(at), '\n'));
  const size_t column = at - (lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1) + 1;
  return "not valid JSON: line " + std::to_string(line) + ", column " + std::to_string(column);
}

bool Parse(const std::string& text, ScriptState* out, std::string* error) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    *error = WhereNotJson(text);
    return false;
  }
  if (!doc.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  static const std::set<std::string> keys = {"answers", "files", "renames", "escapeAtPoll", "dialogs"};
  for (const auto& [key, value] : doc.items())
    if (!keys.count(key)) {
      *error = "unknown key \"" + key + "\"";
      return false;
    }
  for (const char* list : {"answers", "files", "renames", "dialogs"})
    if (doc.contains(list) && !doc[list].is_array()) {
      *error = std::string(list) + " must be an array";
      return false;
    }
  if (doc.contains("answers"))
    for (const json& a : doc["answers"])
      if (!IsInt32(a)) {
        *error = "answers are integers" + Range(a);
        return false;
      }
  for (const char* list : {"files", "renames"})
    if (doc.contains(list))
      for (const json& f : doc[list]) {
        if (!f.is_string() && !f.is_null()) {
          *error = std::string(list) + " hold texts or null";
          return false;
        }
        (std::string(list) == "files" ? out->files : out->renames).push_back(OptionalText(f));
      }
  // The first look at Escape is poll 1; an earlier one would never come.
  if (doc.contains("escapeAtPoll") && !IsInt32(doc["escapeAtPoll"], 1)) {
    *error = "escapeAtPoll is an integer" + Range(doc["escapeAtPoll"], 1);
    return false;
  }
  if (doc.contains("dialogs"))
    for (const json& d : doc["dialogs"]) {
      if (!d.is_object() || !IsInt(d, "id")) {
        *error = "a dialog entry needs an id" + (d.is_object() && d.contains("id") ? Range(d["id"]) : std::string());
        return false;
      }
      HostScriptEntry entry;
      entry.id = d["id"].get<int32_t>();
      if (d.contains("close")) {
        if (!IsClose(d["close"])) {
          *error = "dialog " + std::to_string(entry.id) + ": close is ok, cancel or window";
          return false;
        }
        entry.close = d["close"].get<std::string>();
      }
      if (d.contains("steps")) {
        if (!d["steps"].is_array()) {
          *error = "dialog " + std::to_string(entry.id) + ": steps must be an array";
          return false;
        }
        int index = 0;
        for (const json& step : d["steps"]) {
          const std::string why = CheckStep(step);
          if (!why.empty()) {
            *error = "dialog " + std::to_string(entry.id) + ", step " + std::to_string(index) + ": " + why;
            return false;
          }
          ++index;
        }
        entry.steps = d["steps"];
      }
      out->dialogs.push_back(std::move(entry));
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
          g->value.SetPath(HostPathFromCString(text.c_str()));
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
    return Refuse("gadget " + std::to_string(g->id) + " has no entry \"" + label + "\"");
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

  bool Select(HostGadget* g, const json& rows) {
    const std::string gadget = "gadget " + std::to_string(g->id);
    if (g->kind != HostGadgetKind::List || !g->listView) return Refuse(gadget + " is no list view");
    if (!g->multiple && rows.size() > 1) return Refuse(gadget + " selects one row at a time");
    HostListView* view = g->listView;
    for (const json& r : rows)
      if (!view->rows.count(r.get<int32_t>())) return Refuse(gadget + " has no row " + std::to_string(r.get<int32_t>()));
    view->selection.clear();
    for (const json& r : rows) view->selection.insert(r.get<int32_t>());
    HostValue action;
    action.SetInt(HOST_LISTVIEW_SELECTION_CHANGED);
    HostDialogSendCommand(dialog, g->id, &action);
    return true;
  }

  bool Tree(HostGadget* g, const json& step) {
    const std::string gadget = "gadget " + std::to_string(g->id);
    HostTreeView* view = HostDialogFindTreeView(dialog, g->id);
    if (!view || !view->functions) return Refuse(gadget + " is no tree view with rows");
    const HostTreeViewFunctions* f = view->functions;
    if (view->rows.empty()) HostTreeViewRefresh(view);

    std::string kind;
    for (const char* k : {"click", "doubleClick", "selectRow", "header", "open", "contextMenu"})
      if (step.contains(k)) kind = k;
    const json& a = step[kind];

    int32_t column = 0, columnX = 0;
    if (a.contains("column")) {
      const std::string c = a["column"].get<std::string>();
      column = HostFourCC(c[0], c[1], c[2], c[3]);
      bool found = false;
      for (int32_t i = 0; i < view->columns && !found; ++i) {
        if (view->layout.IdAt(i) == column) found = true;
        else if (auto w = view->widths.find(view->layout.IdAt(i)); w != view->widths.end()) columnX += w->second;
      }
      if (!found) return Refuse(gadget + " has no column " + c);
    }
    const HostTreeRow* row = nullptr;
    if (a.contains("row")) {
      const json& r = a["row"];
      if (r.is_number_integer()) {
        const int64_t i = r.get<int64_t>();
        if (i >= 0 && i < static_cast<int64_t>(view->rows.size())) row = &view->rows[static_cast<size_t>(i)];
      } else {
        for (const HostTreeRow& candidate : view->rows)
          if (candidate.name.Utf8() == r.get<std::string>()) {
            row = &candidate;
            break;
          }
      }
      if (!row) return Refuse(gadget + " shows no row " + r.dump());
    }
    void* item = row ? row->item : nullptr;
    const HostTreeMouse mouse{columnX + 1, row ? row->y + 1 : 1, a.value("right", false) ? 2 : 1};
    if (kind == "click") {
      const bool right = a.value("right", false);
      if (!f->CellClick(view->root, view->userData, item, column, mouse, right) && !right)
        f->Select(view->root, view->userData, item, HOST_SELECT_NEW);   // the host's answer to a plain click
    } else if (kind == "doubleClick") {
      f->DoubleClick(view->root, view->userData, item, column, mouse);
    } else if (kind == "selectRow") {
      const std::string mode = a.value("mode", "new");
      f->Select(view->root, view->userData, item,
                mode == "add" ? HOST_SELECT_ADD : mode == "remove" ? HOST_SELECT_REMOVE : HOST_SELECT_NEW);
    } else if (kind == "header") {
      f->HeaderClick(view->root, view->userData, column, a.value("channel", 1), a.value("double", false));
    } else if (kind == "open") {
      f->SetOpen(view->root, view->userData, item, a.value("value", true));
    } else {
      HostContainer menu;
      HostContainerSetString(&menu, HOST_TREEMENU_EXPAND, HostString(U"Expand All"));
      HostContainerSetString(&menu, HOST_TREEMENU_COLLAPSE, HostString(U"Collapse All"));
      f->ContextMenu(view->root, view->userData, item, column, &menu);
      view->lastContextMenu = menu;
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
  void Run(const json& step, std::string* close) {
    if (step.contains("answer")) {
      HostTestQueueAnswer(step["answer"].get<int32_t>());
    } else if (step.contains("file")) {
      State().files.push_back(OptionalText(step["file"]));
    } else if (step.contains("rename")) {
      State().renames.push_back(OptionalText(step["rename"]));
    } else if (step.contains("coreMessage")) {
      HostPostCoreMessage(step["coreMessage"].get<int32_t>(), 0, 0);
    } else if (step.contains("close")) {
      *close = step["close"].get<std::string>();
    } else if (step.contains("set")) {
      if (HostGadget* g = Reach(step["set"].get<int32_t>())) Set(g, step["value"]);
    } else if (step.contains("choose")) {
      if (HostGadget* g = Reach(step["choose"].get<int32_t>())) Choose(g, step["label"].get<std::string>());
    } else if (step.contains("press")) {
      if (HostGadget* g = Reach(step["press"].get<int32_t>())) HostDialogSendCommand(dialog, g->id, nullptr);
    } else if (step.contains("menu")) {
      if (HostGadget* g = Reach(step["menu"].get<int32_t>())) Menu(g, step["entry"].get<int32_t>());
    } else if (step.contains("select")) {
      if (HostGadget* g = Reach(step["select"].get<int32_t>())) Select(g, step["rows"]);
    } else if (step.contains("tree")) {
      if (HostGadget* g = Reach(step["tree"].get<int32_t>())) Tree(g, step);
    } else if (step.contains("resize")) {
      if (HostGadget* g = Reach(step["resize"].get<int32_t>()))
        Resize(g, step["width"].get<int32_t>(), step["height"].get<int32_t>());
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
    try {
      player.Run(entry.steps[static_cast<size_t>(i)], &close);
    } catch (const json::exception& e) {
      player.Refuse(e.what());   // a key of the wrong type
    }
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

bool HostTestSetDialogScript(const char* text) {
  ScriptState& s = State();
  s.dialogs.clear();
  s.files.clear();
  s.renames.clear();
  ScriptState parsed;
  std::string error;
  if (!text || !Parse(text, &parsed, &error)) {
    HostScriptReport("script: " + (text ? error : std::string("no text")));
    return false;
  }
  s.dialogs = std::move(parsed.dialogs);
  s.files = std::move(parsed.files);
  s.renames = std::move(parsed.renames);
  const json doc = json::parse(text, nullptr, false);
  if (doc.contains("answers"))
    for (const json& a : doc["answers"]) HostTestQueueAnswer(a.get<int32_t>());
  if (doc.contains("escapeAtPoll")) HostTestPressEscapeAtPoll(doc["escapeAtPoll"].get<int32_t>());
  return true;
}

bool HostLoadDialogScript(const HostPath& file) {
  std::string text;
  if (!HostReadTextFile(file, &text)) {
    std::string why;
    HostFileCanOpenRead(file, &why);
    HostScriptReport("script: " + file.text + " cannot be read" + (why.empty() ? "" : ": " + why));
    return false;
  }
  return HostTestSetDialogScript(text.c_str());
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
    for (const json& step : d.steps)
      if (step.is_object() && step.contains("file") && step["file"].is_string()) files.push_back(step["file"]);
  return files;
}

std::string HostCheckDialogScript() {
  for (const HostScriptEntry& d : State().dialogs) {
    const std::string dialog = "dialog " + std::to_string(d.id);
    if (!HostDialogLayoutExists(d.id)) return dialog + ": no plug-in defines this dialog";
    for (size_t i = 0; i + 1 < d.steps.size(); ++i)
      if (d.steps[i].contains("close"))
        return dialog + ", step " + std::to_string(i + 1) + ": comes after the close at step " + std::to_string(i);
  }
  return "";
}

std::string HostDialogScriptLeftOver() {
  const ScriptState& s = State();
  auto text = [](const std::optional<std::string>& value) { return value ? json(*value).dump() : "null"; };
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
