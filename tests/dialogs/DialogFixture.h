// A plug-in folder with the real resources (strings, dialog layouts, pictures, manual),
// an active document, and a reader whose header and counts the test sets.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ScratchFolder.h"
#include "TestPaths.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Loader.h"
#include "VEXAL_import_c4d_OptionsDialog.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostCore.h"
#include "host/HostDialog.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"
#include "host/HostTest.h"

namespace fs = std::filesystem;

// A host string of a UTF-8 literal.
inline HostString S(const char* utf8) { return HostStringFromCString(utf8, HOST_ENC_UTF8); }

// SetUp copies the resources into a scratch folder and fills a reader by hand, Open builds a
// dialog over that reader and plays a script on it, and the remaining helpers read the dialog or
// the stored preferences. On, Int, Text, Enabled and the list helpers use the current dialog,
// which is null until Open has run.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    plugin = MakeScratchFolder("vexal-dialogs");
    // Stops here on an empty path, since the copies below would otherwise be made relative to the
    // working directory.
    ASSERT_FALSE(plugin.empty());
    const fs::path source = fs::path(test_paths::SourceDir()) / "res";
    fs::create_directories(plugin / "res" / "dialogs");
    // The contents of files land directly in res, while the layouts keep their own dialogs
    // subfolder.
    fs::copy(source / "files", plugin / "res", fs::copy_options::recursive);
    fs::copy(source / "dialogs", plugin / "res" / "dialogs", fs::copy_options::recursive);
    fs::copy_file(source / "manual" / "ArchiCAD-C4D_Manual.htm", plugin / "ArchiCAD-C4D_Manual.htm");
    ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(plugin.c_str())));
    // A type that is already registered is left alone, so a later SetUp in the same process does
    // not register it twice.
    if (!HostFindPlugin(VEXAL_TAG_ID, HOST_PLUGIN_TAG)) {
      ASSERT_TRUE(RegisterVexalTag());
    }
    // The tags older importers left on their roots.
    for (int32_t older : {1024180, 465000404})
      if (!HostFindPlugin(older, HOST_PLUGIN_TAG)) {
        ASSERT_TRUE(HostRegisterTag(
            older, S("Older import"), 0, [] { return new HostTagData; }, "", nullptr, 0));
      }

    doc = HostDocumentAlloc();
    HostInsertDocument(doc);
    // Only the path is set; neither the scenes folder nor the file is created here.
    options.sceneFile = HostPath::Native((plugin / "scenes" / "House.vexal").c_str());
    reader = std::make_unique<Loader>(&options, nullptr);
    // These fields are assigned directly, without reading a scene, so a test can change any of
    // them before it calls Open.
    reader->version = SCENE_VERSION_250;
    reader->versionText = S("2.50");
    reader->projectName = S("Villa");
    reader->fileUnitCode = 1;
    reader->fileUnitFactor = 1.0;
    reader->materialHeaderValue = 3;
    reader->trailerCounts[COUNT_POINT] = 1200;
    reader->trailerCounts[COUNT_POLYGON] = 800;
    reader->trailerCounts[COUNT_ELEMENT] = 40;
    reader->trailerCounts[COUNT_CAMERA] = 2;
    reader->trailerCounts[COUNT_LIGHT] = 5;
  }
  void TearDown() override {
    // The dialog was given a raw pointer to the reader, and the reader one to the options, so they
    // go in this order.
    dialog.reset();
    reader.reset();
    HostTestReset();
    fs::remove_all(plugin);
  }

  // A top-level (or child) Null that looks like an earlier import.
  HostObject* EarlierImport(const char* name, HostObject* parent = nullptr, int32_t tagType = VEXAL_TAG_ID) {
    HostObject* root = HostObjectAlloc(HOST_OBJECT_NULL);
    HostNodeSetName(root, S(name));
    // Siblings in the order they were made.
    HostNode* last = parent ? HostNodeGetFirstChild(parent) : HostDocumentGetFirstObject(doc);
    while (last && HostNodeGetNext(last)) last = HostNodeGetNext(last);
    // The new root goes in behind the last sibling; with no sibling yet, last is null. A tagType
    // of 0 leaves the root without a tag.
    HostDocumentInsertObject(doc, root, parent, static_cast<HostObject*>(last), false, true);
    if (tagType) {
      EXPECT_NE(HostObjectMakeTag(root, tagType, nullptr), nullptr);
    }
    return root;
  }

  // Opens a new options dialog with the script (JSON steps of dialog 11000); the
  // dialog stays for inspection.
  bool Open(const std::string& steps = "[]", const std::string& close = "ok", const std::string& extra = "") {
    // Replaces the dialog of an earlier Open, so pointers into that one end here. The text in
    // extra is pasted in front of the "dialogs" key and must therefore bring its own trailing
    // comma.
    dialog = std::make_unique<OptionsDialog>(&options, reader.get());
    const std::string script = "{" + extra + R"("dialogs": [{"id": 11000, "close": ")" + close +
                               R"(", "steps": )" + steps + "}]}";
    EXPECT_TRUE(HostTestSetDialogScript(script.c_str())) << Report();
    return HostDialogOpen(dialog.get(), -1, -1, 0, 0, 0);
  }
  static std::string Report() {
    std::string all;
    for (const std::string& line : HostTestDialogScriptReport()) all += line + "\n";
    return all;
  }

  bool On(int32_t gadget) {
    bool on = false;
    EXPECT_TRUE(HostDialogGetBool(dialog.get(), gadget, &on)) << gadget;
    return on;
  }
  int32_t Int(int32_t gadget) {
    // A failed read fails the test and returns -99, which keeps it apart from an ordinary 0.
    int32_t v = -99;
    EXPECT_TRUE(HostDialogGetInt(dialog.get(), gadget, &v)) << gadget;
    return v;
  }
  std::string Text(int32_t gadget) {
    HostString s;
    EXPECT_TRUE(HostDialogGetString(dialog.get(), gadget, &s)) << gadget;
    return s.Utf8();
  }
  bool Enabled(int32_t gadget) { return HostDialogIsEnabled(dialog.get(), gadget); }
  // The labels of a combo's entries, with their ids.
  std::vector<std::pair<int32_t, std::string>> Entries(int32_t gadget) {
    std::vector<std::pair<int32_t, std::string>> out;
    // The gadget must exist in the dialog, as the lookup result is used directly.
    for (const HostGadgetEntry& e : HostDialogFindGadget(dialog.get(), gadget)->entries)
      out.emplace_back(e.id, e.label.Utf8());
    return out;
  }
  // The preset ids the combo lists, in its order.
  std::vector<int32_t> ListedPresets() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < dialog->presetList.Count(); ++i)
      ids.push_back(HostContainerGetInt(HostContainerGetContainerRef(&dialog->presetList, i), PRESET_ENTRY_ID, 0));
    return ids;
  }
  int32_t ChosenPresetId() {
    // The combo's value is a position in presetList, not a preset id; a position without an entry
    // gives 0.
    const HostContainer* entry = HostContainerGetContainerRef(&dialog->presetList, Int(GADGET_PRESETS));
    return entry ? HostContainerGetInt(entry, PRESET_ENTRY_ID, 0) : 0;
  }
  const HostContainer* Preset(int32_t id) {
    // Looks in the stored plug-in preferences, keyed by preset id, and not in the dialog's own
    // list; null when either level is absent.
    const HostContainer* prefs = HostGetPluginPrefs(LOADER_COMMAND_ID);
    return prefs ? HostContainerGetContainerRef(prefs, id) : nullptr;
  }
  int32_t Counter(int32_t id) { return HostContainerGetInt(HostGetPluginPrefs(LOADER_COMMAND_ID), id, -1); }

  fs::path plugin;
  HostDocument* doc = nullptr;
  // Declared ahead of reader and dialog, so it outlives both, which hold its address.
  ImportOptions options;
  std::unique_ptr<Loader> reader;
  std::unique_ptr<OptionsDialog> dialog;
};
