// Dialog layouts: JSON files in the plug-in's res/dialogs (or a test's text), turned
// into the gadgets of a dialog.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "HostDialogInternal.h"
#include "HostInternal.h"
#include "host/HostDialog.h"
#include "floor/Lines.h"

using nlohmann::json;

namespace {

// Texts get in through HostTestSetDialogLayout, which first checks that each parses and carries
// the id it is stored under. FindLayout looks here before the files, so a test's layout hides a
// file with the same id.
std::map<int32_t, std::string>& TestLayouts() {
  static std::map<int32_t, std::string> layouts;
  return layouts;
}

const std::map<std::string, HostGadgetKind>& Kinds() {
  static const std::map<std::string, HostGadgetKind> kinds = {
      {"group", HostGadgetKind::Group},       {"static", HostGadgetKind::Static},
      {"checkbox", HostGadgetKind::CheckBox}, {"radiogroup", HostGadgetKind::RadioGroup},
      {"radio", HostGadgetKind::Radio},       {"int", HostGadgetKind::Int},
      {"float", HostGadgetKind::Float},       {"meter", HostGadgetKind::Meter},
      {"degree", HostGadgetKind::Degree},     {"string", HostGadgetKind::String},
      {"path", HostGadgetKind::Path},         {"combo", HostGadgetKind::Combo},
      {"button", HostGadgetKind::Button},     {"menubutton", HostGadgetKind::MenuButton},
      {"list", HostGadgetKind::List},         {"tree", HostGadgetKind::Tree},
      {"hyperlink", HostGadgetKind::Hyperlink}, {"userarea", HostGadgetKind::UserArea},
      {"separator", HostGadgetKind::Separator}};
  return kinds;
}

// Flattens the nested gadgets into dialog->gadgets, each parent before its children and linked by
// index. When a call returns false, the gadgets added so far stay in the dialog, and
// HostDialogLoadLayout has to clear them.
struct Builder {
  HostDialog* dialog;
  // Positive ids seen in the whole layout, at every depth. Zero and negative ids are not entered,
  // so they may repeat.
  std::set<int32_t> ids;
  std::string error;

  // Keeps the first reason and returns false, so a check can refuse and leave in one statement.
  bool Fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }

  bool Entries(const json& in, HostGadget* g) {
    if (!in.contains("entries")) return true;
    if (!in["entries"].is_array()) return Fail("entries must be an array");
    for (const json& e : in["entries"]) {
      if (!e.is_array() || e.size() != 2 || !e[0].is_number_integer() || !e[1].is_string())
        return Fail("an entry must be [id, \"label\"]");
      g->entries.push_back(
          HostGadgetEntry{e[0].get<int32_t>(), HostStringFromCString(e[1].get<std::string>().c_str(), HOST_ENC_UTF8)});
    }
    return true;
  }

  // radioGroup is the id of the radiogroup directly around the gadget, or 0; parent is an index
  // into dialog->gadgets, or -1 at the top. A top-level group with two check boxes, alone in a
  // layout, gives indices 0, 1, 2 with parents -1, 0, 0.
  bool Gadget(const json& in, int32_t radioGroup, int32_t parent) {
    if (!in.is_object() || !in.contains("kind") || !in["kind"].is_string()) return Fail("a gadget needs a kind");
    auto kind = Kinds().find(in["kind"].get<std::string>());
    if (kind == Kinds().end()) return Fail("unknown kind \"" + in["kind"].get<std::string>() + "\"");
    HostGadget g;
    g.kind = kind->second;
    if (in.contains("id")) {
      if (!in["id"].is_number_integer()) return Fail("an id must be an integer");
      g.id = in["id"].get<int32_t>();
    }
    if (g.id > 0 && !ids.insert(g.id).second) return Fail("id " + std::to_string(g.id) + " repeats");
    // Refuses both mismatches: a radio outside a radiogroup, and any other kind, even a group,
    // directly inside one.
    if ((g.kind == HostGadgetKind::Radio) != (radioGroup != 0))
      return Fail("radio buttons belong in a radiogroup, and only they");
    g.group = radioGroup;
    g.parent = parent;
    // When both keys are given, text wins and string is not even checked.
    if (in.contains("text")) {
      if (!in["text"].is_string()) return Fail("text must be a string");
      g.label = HostStringFromCString(in["text"].get<std::string>().c_str(), HOST_ENC_UTF8);
    } else if (in.contains("string")) {
      if (!in["string"].is_number_integer()) return Fail("string must be a string id");
      g.label = HostGetResourceString(in["string"].get<int32_t>());
    }
    if (in.contains("enabled")) {
      if (!in["enabled"].is_boolean()) return Fail("enabled must be true or false");
      g.enabled = in["enabled"].get<bool>();
    }
    // value() gives the default for a missing key but throws when the value does not convert, such
    // as a text for width; HostDialogLoadLayout catches that.
    g.multiple = in.value("multiple", false);
    g.width = in.value("width", 0);
    g.height = in.value("height", 0);
    // The script player's Clamp applies limits only while min <= max, so 1 and 0 switch them off.
    g.min = 1;   // no limits until the program sets them
    g.max = 0;
    switch (g.kind) {
      case HostGadgetKind::CheckBox:
      case HostGadgetKind::Radio: g.value.SetBool(false); break;
      case HostGadgetKind::Int:
      case HostGadgetKind::Combo: g.value.SetInt(0); break;
      case HostGadgetKind::Float:
      case HostGadgetKind::Meter:
      case HostGadgetKind::Degree: g.value.SetFloat(0.0); break;
      case HostGadgetKind::Path: g.value.SetPath(HostPath{}); break;
      case HostGadgetKind::Static: g.value.SetString(g.label); break;
      case HostGadgetKind::String: g.value.SetString(HostString::Empty()); break;
      default: break;
    }
    if (!Entries(in, &g)) return false;
    if (g.kind == HostGadgetKind::Tree) HostDialogAddCustomGui(dialog, g.id, HOST_CUSTOMGUI_TREEVIEW);
    if (g.kind == HostGadgetKind::Hyperlink) {
      HostCustomGui* link = HostDialogAddCustomGui(dialog, g.id, HOST_CUSTOMGUI_HYPERLINK);
      link->text = g.label;
    }
    // What is needed later is copied out before g is moved away. The size before push_back is the
    // index g will get: with three gadgets there already, self is 3.
    const int32_t id = g.id;
    const int32_t self = static_cast<int32_t>(dialog->gadgets.size());
    const bool isRadioGroup = g.kind == HostGadgetKind::RadioGroup;
    const bool container = g.kind == HostGadgetKind::Group || isRadioGroup;
    dialog->gadgets.push_back(std::move(g));
    // Children go in after their parent is stored. They are handed its index, not a reference,
    // because the vector may reallocate as it grows.
    if (in.contains("children")) {
      if (!container) return Fail("only groups hold children");
      if (!in["children"].is_array()) return Fail("children must be an array");
      // The id is what children receive as radioGroup, where 0 means outside a radiogroup, so a
      // group without an id would have its own radio buttons refused.
      if (isRadioGroup && id <= 0) return Fail("a radiogroup needs an id");
      for (const json& child : in["children"])
        if (!Gadget(child, isRadioGroup ? id : 0, self)) return false;
    }
    return true;
  }
};

bool ParseLayout(const std::string& text, int32_t* id, json* out, std::string* error) {
  // With exceptions turned off, malformed text comes back as a discarded value. The outputs id and
  // out are written only once both checks have passed.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  if (!doc.contains("id") || !doc["id"].is_number_integer()) {
    *error = "no layout id";
    return false;
  }
  *id = doc["id"].get<int32_t>();
  *out = std::move(doc);
  return true;
}

// The layout's text: a test's, else the file of res/dialogs that carries the id.
bool FindLayout(int32_t id, json* out, std::string* where) {
  auto test = TestLayouts().find(id);
  if (test != TestLayouts().end()) {
    int32_t found = 0;
    std::string error;
    *where = "test layout " + std::to_string(id);
    return ParseLayout(test->second, &found, out, &error);
  }
  // The layouts read with the plug-in's resources, else the folder's as they are now.
  const HostPath plugins = HostGetPluginFolder();
  // Owns the texts when the folder is read here; files may point to it, so it must outlive the
  // loop below.
  std::vector<HostLayoutFile> read;
  const std::vector<HostLayoutFile>* files = HostPluginLayoutFiles(plugins);
  if (!files) {
    const HostPath folder = HostPathJoin(HostPathJoin(plugins, HostString(U"res")), HostString(U"dialogs"));
    const std::filesystem::path native(HostNativePath(folder));
    for (const std::string& name : HostFolderNames(native.string())) {
      const std::filesystem::path file = native / name;
      if (!HostIsLayoutFileName(name)) continue;
      HostLayoutFile layout{file.string(), {}};
      if (HostReadTextFile(HostPath::Native(layout.path.c_str()), &layout.text)) read.push_back(std::move(layout));
    }
    files = &read;
  }
  for (const HostLayoutFile& file : *files) {
    int32_t found = 0;
    std::string error;
    json doc;
    // A malformed file is reported and skipped, so it does not keep a later file from being found.
    // The first file with the id wins.
    if (!ParseLayout(file.text, &found, &doc, &error)) {
      vxfloor::WriteLine(STDERR_FILENO, {file.path, ": ", error});
      continue;
    }
    if (found != id) continue;
    *out = std::move(doc);
    *where = file.path;
    return true;
  }
  return false;
}

}  // namespace

bool HostDialogLoadLayout(HostDialog* dialog, int32_t id) {
  if (!dialog) return false;
  HostDialogInit(dialog);
  json doc;
  std::string where;
  // A missing layout returns false without a message; only a malformed one is reported.
  if (!FindLayout(id, &doc, &where)) return false;
  Builder builder{dialog, {}, {}};
  bool ok = true;
  if (doc.contains("title") && doc["title"].is_string())
    dialog->title = HostStringFromCString(doc["title"].get<std::string>().c_str(), HOST_ENC_UTF8);
  if (!doc.contains("gadgets") || !doc["gadgets"].is_array()) ok = builder.Fail("no gadgets array");
  try {
    if (ok)
      for (const json& g : doc["gadgets"])
        if (!(ok = builder.Gadget(g, 0, -1))) break;
  } catch (const json::exception& e) {
    ok = builder.Fail(e.what());   // a key of the wrong type
  }
  if (!ok) {
    vxfloor::WriteLine(STDERR_FILENO, {where, ": ", builder.error});
    // Drops the gadgets built before the fault, so a refused layout does not leave half a dialog.
    HostDialogInit(dialog);
    return false;
  }
  dialog->layoutId = id;
  return true;
}

// True means only that a text parses and carries the id. The gadgets are not checked, so loading
// can still fail.
bool HostDialogLayoutExists(int32_t id) {
  json doc;
  std::string where;
  return FindLayout(id, &doc, &where);
}

// Null or empty text removes the test's layout and succeeds even if none was set. A text that does
// not parse or carries another id is refused, and the earlier one stays.
bool HostTestSetDialogLayout(int32_t id, const char* text) {
  if (!text || !*text) {
    TestLayouts().erase(id);
    return true;
  }
  int32_t found = 0;
  json doc;
  std::string error;
  if (!ParseLayout(text, &found, &doc, &error) || found != id) return false;
  TestLayouts()[id] = text;
  return true;
}

void HostDialogLayoutsReset() { TestLayouts().clear(); }
