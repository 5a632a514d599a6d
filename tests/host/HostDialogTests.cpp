// The headless dialog toolkit: layouts, gadget values, scripted modal runs, core
// messages, list and tree views, user areas, icons and the standard dialogs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ScratchFolder.h"
#include "host/HostDialog.h"
#include "host/HostTest.h"

namespace {

HostString U(const char* utf8) { return HostStringFromCString(utf8, HOST_ENC_UTF8); }

constexpr int32_t kLayout = 7000;
// The layout that the fixture registers. The tests address gadgets by these ids, so renumbering
// one here breaks them. It has 20 gadgets, counting the nested ones and the separator. The two
// lists differ in whether several rows may be selected, and the combo has an entry -1 without
// text, which a script step cannot pick.
constexpr const char* kLayoutText = R"({
  "id": 7000, "title": "Test",
  "gadgets": [
    {"kind": "checkbox", "id": 10, "text": "Switch"},
    {"kind": "group", "id": 20, "children": [
      {"kind": "float", "id": 21},
      {"kind": "degree", "id": 22},
      {"kind": "int", "id": 23},
      {"kind": "string", "id": 24},
      {"kind": "path", "id": 25}
    ]},
    {"kind": "radiogroup", "id": 30, "children": [
      {"kind": "radio", "id": 31, "text": "One"},
      {"kind": "radio", "id": 32, "text": "Two"}
    ]},
    {"kind": "combo", "id": 40, "entries": [[0, "zero"], [-1, ""], [5, "five"]]},
    {"kind": "static", "id": 41, "text": "Label"},
    {"kind": "button", "id": 50, "text": "Go"},
    {"kind": "menubutton", "id": 51, "entries": [[1, "All"], [2, "None"]]},
    {"kind": "list", "id": 60},
    {"kind": "list", "id": 61, "multiple": true},
    {"kind": "tree", "id": 70},
    {"kind": "hyperlink", "id": 71, "text": "site"},
    {"kind": "userarea", "id": 80, "width": 100, "height": 40},
    {"kind": "separator"}
  ]})";

// A dialog whose operations the test fills in; it records the commands it gets.
class TestDialog : public HostDialog {
 public:
  // With buildResult set to false no layout is loaded, which lets a test see how opening copes
  // with a failed build.
  bool BuildLayout() override { return buildResult && HostDialogLoadLayout(this, kLayout); }
  bool FillValues() override { return fill ? fill(this) : true; }
  // Copies the value, since msg is lent for the call; a command without a value is kept as Nil.
  // The record is made before the hook runs, so a hook that closes the dialog still finds its
  // command in the list.
  bool OnCommand(int32_t id, const HostContainer& msg) override {
    const HostValue* v = HostContainerGetValue(&msg, HOST_MSG_ACTION_VALUE);
    commands.push_back({id, v ? *v : HostValue()});
    if (onCommand) onCommand(this, id);
    return true;
  }
  bool OnCoreMessage(int32_t id, const HostContainer&) override {
    coreMessages.push_back(id);
    return true;
  }
  struct Command {
    int32_t id;
    HostValue value;
  };
  bool buildResult = true;
  std::function<bool(HostDialog*)> fill;
  std::function<void(HostDialog*, int32_t)> onCommand;
  std::vector<Command> commands;
  std::vector<int32_t> coreMessages;
};

class HostDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    // Registering the layout as text spares the tests a plug-in folder. It comes after the reset,
    // which starts the host afresh.
    ASSERT_TRUE(HostTestSetDialogLayout(kLayout, kLayoutText));
  }
  void TearDown() override { HostTestReset(); }

  // Runs `steps` (a JSON array) on a fresh dialog; the dialog stays for inspection.
  bool Run(const std::string& steps, const std::string& close = "ok") {
    // Wraps the steps into a script with one entry for this layout. close is the action taken once
    // the steps are through; it has no effect if the dialog closes itself before.
    const std::string script =
        R"({"dialogs": [{"id": 7000, "close": ")" + close + R"(", "steps": )" + steps + "}]}";
    EXPECT_TRUE(HostTestSetDialogScript(script.c_str())) << Report();
    return HostDialogOpen(&dialog);
  }
  // One line for each entry of the host's report. An empty text means that no step was refused or
  // left out.
  std::string Report() const {
    std::string all;
    for (const std::string& line : HostTestDialogScriptReport()) all += line + "\n";
    return all;
  }
  std::vector<int32_t> CommandIds() const {
    std::vector<int32_t> ids;
    for (const auto& c : dialog.commands) ids.push_back(c.id);
    return ids;
  }
  TestDialog dialog;
};

// --- layouts ---------------------------------------------------------------------------------------

TEST_F(HostDialogTest, LayoutMakesEveryKindOfGadget) {
  ASSERT_TRUE(HostDialogLoadLayout(&dialog, kLayout));
  EXPECT_EQ(dialog.layoutId, kLayout);
  EXPECT_EQ(dialog.title.Utf8(), "Test");
  // Nested gadgets are in the same flat list as the others, and the separator counts although it
  // has no id.
  ASSERT_EQ(dialog.gadgets.size(), 20u);
  EXPECT_EQ(HostDialogFindGadget(&dialog, 31)->group, 30);
  EXPECT_EQ(HostDialogFindGadget(&dialog, 40)->entries.size(), 3u);
  EXPECT_EQ(HostDialogFindGadget(&dialog, 41)->value.GetString().Utf8(), "Label");
  EXPECT_NE(HostDialogFindTreeView(&dialog, 70), nullptr);
  HostCustomGui* link = HostDialogFindCustomGui(&dialog, 71, HOST_CUSTOMGUI_HYPERLINK);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->text.Utf8(), "site");
}

TEST_F(HostDialogTest, MalformedLayoutsLoadNothing) {
  // In order: an id used twice, an unknown kind, a radio outside a radio group, children in a
  // gadget that holds none, a width that is no number, a combo entry without its text, and no
  // gadget list.
  const char* bad[] = {
      R"({"id": 7001, "gadgets": [{"kind": "checkbox", "id": 1}, {"kind": "button", "id": 1}]})",
      R"({"id": 7001, "gadgets": [{"kind": "slider", "id": 1}]})",
      R"({"id": 7001, "gadgets": [{"kind": "radio", "id": 1}]})",
      R"({"id": 7001, "gadgets": [{"kind": "checkbox", "id": 1, "children": []}]})",
      R"({"id": 7001, "gadgets": [{"kind": "userarea", "id": 1, "width": "wide"}]})",
      R"({"id": 7001, "gadgets": [{"kind": "combo", "id": 1, "entries": [[1]]}]})",
      R"({"id": 7001})",
  };
  for (const char* text : bad) {
    // Registering checks that the text is JSON and carries the id it is registered under; the
    // gadgets are judged when the layout is loaded. So these texts are accepted here and fail
    // below.
    ASSERT_TRUE(HostTestSetDialogLayout(7001, text)) << text;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(HostDialogLoadLayout(&dialog, 7001)) << text;
    ::testing::internal::GetCapturedStderr();
    // Nothing of a bad layout may stay: the first text has a good gadget before the bad one, and
    // that has to be gone too.
    EXPECT_TRUE(dialog.gadgets.empty()) << text;
    EXPECT_EQ(dialog.layoutId, 0) << text;
  }
  EXPECT_FALSE(HostTestSetDialogLayout(7001, "{not json"));
  EXPECT_FALSE(HostTestSetDialogLayout(7001, R"({"id": 7002, "gadgets": []})"));
  EXPECT_FALSE(HostDialogLoadLayout(&dialog, 9999));
}

TEST_F(HostDialogTest, LayoutsAreFoundInThePluginsResFolderByTheirId) {
  const std::filesystem::path folder = MakeScratchFolder("hostdlg");
  ASSERT_FALSE(folder.empty());
  // The file names say nothing about the ids: layout 2 is in b.json and is found by the id in its
  // text. Its checkbox names its label by a number from the string table.
  std::filesystem::create_directories(folder / "res" / "dialogs");
  std::ofstream(folder / "res" / "strings.txt") << "500 IDS_LABEL \"From the table\"\n";
  std::ofstream(folder / "res" / "dialogs" / "a.json") << R"({"id": 1, "gadgets": []})";
  std::ofstream(folder / "res" / "dialogs" / "b.json")
      << R"({"id": 2, "gadgets": [{"kind": "checkbox", "id": 9, "string": 500}]})";
  ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(folder.c_str())));
  EXPECT_TRUE(HostDialogLoadLayout(&dialog, 2));
  EXPECT_EQ(HostDialogFindGadget(&dialog, 9)->label.Utf8(), "From the table");
  EXPECT_FALSE(HostDialogLoadLayout(&dialog, 3));
  std::filesystem::remove_all(folder);
}

// --- values ------------------------------------------------------------------------------------------

TEST_F(HostDialogTest, SettersConvertToTheGadgetsKind) {
  ASSERT_TRUE(HostDialogLoadLayout(&dialog, kLayout));
  bool b = false;
  int32_t i = 0;
  double f = 0;
  HostString s;
  HostPath p;
  EXPECT_TRUE(HostDialogSetInt(&dialog, 10, 7));   // a checkbox takes an int as on/off
  EXPECT_TRUE(HostDialogGetBool(&dialog, 10, &b) && b);
  EXPECT_TRUE(HostDialogGetInt(&dialog, 10, &i));
  EXPECT_EQ(i, 1);
  EXPECT_TRUE(HostDialogSetBool(&dialog, 40, true));   // a combo an entry id
  EXPECT_TRUE(HostDialogGetInt(&dialog, 40, &i));
  // The combo has no entry 1: a value set by the program is not checked against the entries,
  // unlike one from a script step.
  EXPECT_EQ(i, 1);
  // The value is in radians but the limits are in degrees, so the maximum reads back as 180.
  EXPECT_TRUE(HostDialogSetDegree(&dialog, 22, 0.5, 0, 180, 1));
  EXPECT_TRUE(HostDialogGetFloat(&dialog, 22, &f));
  EXPECT_DOUBLE_EQ(f, 0.5);   // radians in, radians out
  EXPECT_EQ(HostDialogFindGadget(&dialog, 22)->max, 180);
  // The limits 0 to 1 do not clamp a value that the program sets: a clamped one would read as 1
  // below, not 0.
  EXPECT_TRUE(HostDialogSetFloat(&dialog, 21, 1e12, 0, 1, 0.1, HOST_FORMAT_REAL));
  EXPECT_TRUE(HostDialogGetInt(&dialog, 21, &i));
  EXPECT_EQ(i, 0);   // out of the int32 range
  EXPECT_TRUE(HostDialogSetString(&dialog, 25, U("/a/b.tif")));
  EXPECT_TRUE(HostDialogGetPath(&dialog, 25, &p));
  EXPECT_EQ(p.text, "/a/b.tif");
  EXPECT_TRUE(HostDialogSetPath(&dialog, 24, HostPath::Native("/c")));
  EXPECT_TRUE(HostDialogGetString(&dialog, 24, &s));
  EXPECT_EQ(s.Utf8(), "/c");

  // A call with an id that no gadget has fails, and the id is kept in missingGadgets.
  EXPECT_FALSE(HostDialogSetBool(&dialog, 999, true));
  EXPECT_FALSE(HostDialogGetInt(&dialog, 998, &i));
  EXPECT_EQ(dialog.missingGadgets, (std::set<int32_t>{998, 999}));
}

TEST_F(HostDialogTest, AGroupDisablesWhatItHolds) {
  ASSERT_TRUE(HostDialogLoadLayout(&dialog, kLayout));
  EXPECT_TRUE(HostDialogIsEnabled(&dialog, 21));
  // Disabling a group leaves the flags of its gadgets as they are; HostDialogIsEnabled takes the
  // group into account. The same holds for a radio group, and an unknown id counts as disabled.
  HostDialogEnable(&dialog, 20, false);
  EXPECT_FALSE(HostDialogIsEnabled(&dialog, 21));
  EXPECT_TRUE(HostDialogFindGadget(&dialog, 21)->enabled);   // its own flag is untouched
  HostDialogEnable(&dialog, 30, false);
  EXPECT_FALSE(HostDialogIsEnabled(&dialog, 32));
  EXPECT_FALSE(HostDialogIsEnabled(&dialog, 999));
}

// --- modal runs ------------------------------------------------------------------------------------

TEST_F(HostDialogTest, WithoutAScriptTheDialogIsConfirmed) {
  // With no script the host confirms by itself: the dialog gets the OK command and closes with 1,
  // and the run is noted as unscripted.
  EXPECT_TRUE(HostDialogOpen(&dialog));
  EXPECT_EQ(CommandIds(), (std::vector<int32_t>{HOST_DIALOG_OK}));
  EXPECT_FALSE(dialog.open);
  EXPECT_EQ(dialog.closeResult, 1);
  ASSERT_EQ(HostTestDialogRuns().size(), 1u);
  EXPECT_EQ(HostTestDialogRuns()[0].layoutId, kLayout);
  EXPECT_FALSE(HostTestDialogRuns()[0].scripted);
}

TEST_F(HostDialogTest, TheDialogsOwnCloseDecides) {
  dialog.onCommand = [](HostDialog* d, int32_t id) {
    // Closing from inside the OK command settles the result, and the host must not turn it back
    // into 1 afterwards.
    if (id == HOST_DIALOG_OK) HostDialogClose(d, 0);   // refuses the OK
  };
  EXPECT_FALSE(HostDialogOpen(&dialog));
  EXPECT_EQ(dialog.closeResult, 0);
}

TEST_F(HostDialogTest, AFailedLayoutOrFillKeepsTheDialogShut) {
  dialog.buildResult = false;
  EXPECT_FALSE(HostDialogOpen(&dialog));
  EXPECT_TRUE(dialog.commands.empty());
  // opened stays 0 when the layout fails but is 1 when the fill fails, which comes later. In both
  // cases no command arrives, not even OK.
  EXPECT_EQ(dialog.opened, 0);
  dialog.buildResult = true;
  dialog.fill = [](HostDialog*) { return false; };
  EXPECT_FALSE(HostDialogOpen(&dialog));
  EXPECT_TRUE(dialog.commands.empty());
  EXPECT_EQ(dialog.opened, 1);
  EXPECT_FALSE(dialog.open);
}

TEST_F(HostDialogTest, ScriptCloseActions) {
  // commands lists what the dialog must get: OK sends 1, cancel sends 2, and closing the window
  // sends none.
  struct Case {
    const char* close;
    bool result;
    std::vector<int32_t> commands;
  };
  for (const Case& c : {Case{"ok", true, {1}}, Case{"cancel", false, {2}}, Case{"window", false, {}}}) {
    dialog.commands.clear();
    EXPECT_EQ(Run("[]", c.close), c.result) << c.close;
    EXPECT_EQ(CommandIds(), c.commands) << c.close;
    EXPECT_TRUE(HostTestDialogRuns().back().scripted);
  }
}

TEST_F(HostDialogTest, UserChangesRunTheCommandWithTheValue) {
  // Eight steps make eight commands, and the close adds the OK, 1. A combo entry is named by its
  // id or by its label, and the label is turned into the id before the command goes out, so zero
  // arrives as 0.
  Run(R"([{"set": 10, "value": true}, {"set": 32, "value": true}, {"set": 40, "value": 5},
          {"choose": 40, "label": "zero"}, {"press": 50}, {"menu": 51, "entry": 2},
          {"set": 24, "value": "Küche"}, {"set": 25, "value": "/tex"}])");
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(CommandIds(), (std::vector<int32_t>{10, 30, 40, 40, 50, 51, 24, 25, 1}));
  EXPECT_TRUE(dialog.commands[0].value.GetBool());
  EXPECT_EQ(dialog.commands[1].value.GetInt(), 32);   // a radio sends its group, with itself as the value
  EXPECT_EQ(dialog.commands[2].value.GetInt(), 5);
  EXPECT_EQ(dialog.commands[3].value.GetInt(), 0);
  EXPECT_EQ(dialog.commands[4].value.Type(), HostValueType::Nil);
  EXPECT_EQ(dialog.commands[5].value.GetInt(), 2);
  // Starts as true, so that the check fails if the getter does not write to it.
  bool on = true;
  HostDialogGetBool(&dialog, 31, &on);
  EXPECT_FALSE(on);
  HostString s;
  HostDialogGetString(&dialog, 24, &s);
  EXPECT_EQ(s.Utf8(), "Küche");
}

TEST_F(HostDialogTest, NumbersAreClampedLikeTypedInputAndDegreesAreTyped) {
  dialog.fill = [](HostDialog* d) {
    HostDialogSetFloat(d, 21, 1.0, 0.5, 2.0, 0.1, HOST_FORMAT_REAL);
    HostDialogSetDegree(d, 22, 0.0, 0.0, 90.0, 1.0);
    return true;
  };
  // 7.5 is cut to the limit 2.0. The script gives degrees as a user would type them: 120 is cut to
  // 90 and stored as 90 * 0.01745, about 1.5708 radians.
  Run(R"([{"set": 21, "value": 7.5}, {"set": 22, "value": 120}, {"set": 23, "value": -4}])");
  double f = 0;
  HostDialogGetFloat(&dialog, 21, &f);
  EXPECT_DOUBLE_EQ(f, 2.0);
  HostDialogGetFloat(&dialog, 22, &f);
  EXPECT_DOUBLE_EQ(f, 90.0 * 0.017453292519943295);
  int32_t i = 0;
  HostDialogGetInt(&dialog, 23, &i);
  EXPECT_EQ(i, -4);   // no limits set
}

TEST_F(HostDialogTest, RefusedStepsChangeNothingAndAreReported) {
  dialog.fill = [](HostDialog* d) {
    HostDialogEnable(d, 10, false);
    HostDialogEnable(d, 20, false);
    return true;
  };
  // Eleven steps, all refused: a disabled gadget, one in a disabled group, an unknown id, a static
  // text, a radio that is to be switched off, the combo's -1 entry, an entry and a label it does
  // not have, a word for a number, an unknown menu entry and a list without a view. A refused step
  // does not end the run, so the OK still comes.
  Run(R"([{"set": 10, "value": true}, {"set": 21, "value": 1.0}, {"set": 999, "value": 1},
          {"set": 41, "value": "typed"}, {"set": 31, "value": false}, {"set": 40, "value": -1},
          {"set": 40, "value": 3}, {"choose": 40, "label": "six"}, {"set": 23, "value": "x"},
          {"menu": 51, "entry": 9}, {"select": 60, "rows": [0]}])");
  EXPECT_EQ(CommandIds(), (std::vector<int32_t>{1}));
  const std::vector<std::string>& report = HostTestDialogScriptReport();
  ASSERT_EQ(report.size(), 11u) << Report();
  EXPECT_EQ(report[0], "dialog 7000, step 0: gadget 10 is disabled");
  EXPECT_EQ(report[1], "dialog 7000, step 1: gadget 21 is disabled");
  EXPECT_EQ(report[2], "dialog 7000, step 2: no gadget 999");
  EXPECT_EQ(report[3], "dialog 7000, step 3: gadget 41 takes no input");
  EXPECT_EQ(report[5], "dialog 7000, step 5: gadget 40 has no entry -1");
  EXPECT_EQ(report[10], "dialog 7000, step 10: gadget 60 is no list view");   // no view attached
  bool on = true;
  HostDialogGetBool(&dialog, 10, &on);
  EXPECT_FALSE(on);
}

TEST_F(HostDialogTest, MalformedScriptsAreRejectedWhole) {
  // In order: an array as the outer value, an entry without an id, two actions in one step, an
  // unknown action, a column name longer than the four characters of a column id, an unknown
  // close, a number as a file, and an unknown key.
  const char* bad[] = {
      "[]",
      R"({"dialogs": [{"steps": []}]})",
      R"({"dialogs": [{"id": 1, "steps": [{"press": 1, "set": 2, "value": 1}]}]})",
      R"({"dialogs": [{"id": 1, "steps": [{"wiggle": 1}]}]})",
      R"({"dialogs": [{"id": 1, "steps": [{"tree": 1, "click": {"row": 0, "column": "toolong"}}]}]})",
      R"({"dialogs": [{"id": 1, "close": "later"}]})",
      R"({"files": [3]})",
      R"({"unknown": 1})",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(HostTestSetDialogScript(text)) << text;
    EXPECT_EQ(HostTestDialogScriptPending(), 0) << text;
  }
}

TEST_F(HostDialogTest, EntriesAreTakenInOrderByTheirDialogs) {
  ASSERT_TRUE(HostTestSetDialogScript(R"({"dialogs": [
      {"id": 7000, "close": "cancel"}, {"id": 6000}, {"id": 7000, "steps": [{"press": 50}]}]})"));
  EXPECT_FALSE(HostDialogOpen(&dialog));
  // The first open used up the cancel entry. This one passes over the entry of 6000, which belongs
  // to another dialog, and takes the third.
  EXPECT_TRUE(HostDialogOpen(&dialog));
  EXPECT_EQ(CommandIds(), (std::vector<int32_t>{2, 50, 1}));
  EXPECT_EQ(HostTestDialogScriptPending(), 1);   // the entry of 6000 waits
}

// Before the action: an entry for a dialog without a layout, or steps after a close step
// in one entry, cannot be carried out by any run. After it: the first entry left unused.
TEST_F(HostDialogTest, WhatAScriptCannotCarryOutIsNamed) {
  const struct {
    // check is what HostCheckDialogScript has to say beforehand, empty for no complaint. leftOver
    // is what it should name as unused, with null where that is not looked at.
    const char* script;
    const char* check;
    const char* leftOver;
  } cases[] = {
      {R"({"dialogs": [{"id": 7000}]})", "", "dialog 7000: the entry was not used, the dialog did not open"},
      {R"({"dialogs": [{"id": 7000}, {"id": 6000}]})", "dialog 6000: no plug-in defines this dialog",
       "dialog 7000: the entry was not used, the dialog did not open (and 1 more)"},
      {R"({"dialogs": [{"id": 7000, "steps": [{"press": 50}, {"close": "ok"}, {"press": 50}]}]})",
       "dialog 7000, step 2: comes after the close at step 1", nullptr},
      {R"({"files": [null, "a\u001b.VEXAL"], "renames": ["Mine"]})", "",
       "files: null was not used, no file dialog asked for it (and 2 more)"},
      {R"({"renames": [null], "answers": [1]})", "", "renames: null was not used, no name was asked for"},
      {R"({"answers": [1], "escapeAtPoll": 3})", "", ""},
  };
  // Unused answers do not count as left over: the last two cases hold one, and it is neither named
  // nor counted.
  for (const auto& c : cases) {
    ASSERT_TRUE(HostTestSetDialogScript(c.script)) << c.script;
    EXPECT_EQ(HostCheckDialogScript(), c.check) << c.script;
    if (c.leftOver) {
      EXPECT_EQ(HostDialogScriptLeftOver(), c.leftOver) << c.script;
    }
  }
  ASSERT_TRUE(HostTestSetDialogScript(R"({"dialogs": [{"id": 7000}], "files": ["x.VEXAL"]})"));
  EXPECT_TRUE(HostDialogOpen(&dialog));
  HostPath chosen;
  EXPECT_TRUE(HostFileSelect(&chosen, HOST_FILESELECT_LOAD, HostString::Empty()));
  EXPECT_EQ(HostDialogScriptLeftOver(), "");
}

TEST_F(HostDialogTest, StepsAfterTheDialogClosedAreReported) {
  dialog.onCommand = [](HostDialog* d, int32_t id) {
    // The first press closes the dialog with 1, so the two later presses and the script's cancel
    // are not carried out, and the open still gives true.
    if (id == 50) HostDialogClose(d, 1);
  };
  EXPECT_TRUE(Run(R"([{"press": 50}, {"press": 50}, {"press": 50}])", "cancel"));
  EXPECT_EQ(CommandIds(), (std::vector<int32_t>{50}));
  EXPECT_EQ(Report(), "dialog 7000: closed at step 0, 2 steps not played\n");
}

TEST_F(HostDialogTest, StepHookSeesTheDialogAfterEveryStep) {
  std::vector<int32_t> seen;
  HostTestSetDialogStepHook([&](HostDialog* d, int32_t step) {
    bool on = false;
    HostDialogGetBool(d, 10, &on);
    // Packs step and state into one number: step 0 with the box on gives 1, step 1 with it off
    // gives 10.
    seen.push_back(step * 10 + on);
  });
  Run(R"([{"set": 10, "value": true}, {"set": 10, "value": false}])");
  // The hook refers to seen, a local, so it comes off before the test ends.
  HostTestSetDialogStepHook(nullptr);
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 10}));
}

// --- core messages -----------------------------------------------------------------------------------

TEST_F(HostDialogTest, CoreMessagesReachOpenDialogsBeforeTheNextStep) {
  HostPostCoreMessage(1, 0, 0);   // no window open: nobody gets it
  std::vector<std::string> order;
  dialog.onCommand = [&](HostDialog*, int32_t id) {
    order.push_back("command " + std::to_string(id));
    // Posted while the press is being handled, the message has arrived by the time the step hook
    // runs, hence one message after step 0.
    if (id == 50) HostPostCoreMessage(604, 0, 0);
  };
  HostTestSetDialogStepHook([&](HostDialog*, int32_t step) {
    order.push_back("step " + std::to_string(step) + " messages " + std::to_string(dialog.coreMessages.size()));
  });
  Run(R"([{"press": 50}, {"coreMessage": 605}])");
  HostTestSetDialogStepHook(nullptr);
  EXPECT_EQ(dialog.coreMessages, (std::vector<int32_t>{604, 605}));
  EXPECT_EQ(order, (std::vector<std::string>{"command 50", "step 0 messages 1", "step 1 messages 2", "command 1"}));
  // The host's list of posted messages holds 1 as well, although no dialog was open to get it.
  EXPECT_EQ(HostTestCoreMessages(), (std::vector<int32_t>{1, 604, 605}));
}

// --- list views --------------------------------------------------------------------------------------

TEST_F(HostDialogTest, ListViewSelectionIsCheckedAndReported) {
  HostListView single, several;
  dialog.fill = [&](HostDialog* d) {
    EXPECT_TRUE(HostListViewAttach(&single, d, 60));
    EXPECT_TRUE(HostListViewAttach(&several, d, 61));
    EXPECT_FALSE(HostListViewAttach(&several, d, 10));
    for (int32_t row = 0; row < 3; ++row) {
      HostListViewSetItem(&single, row, HostContainer());
      HostListViewSetItem(&several, row, HostContainer());
    }
    return true;
  };
  // Two steps fail: gadget 60 takes one row at a time, and it has no row 7. Refused steps send no
  // command, so 60 reports once.
  Run(R"([{"select": 60, "rows": [0, 1]}, {"select": 60, "rows": [7]}, {"select": 60, "rows": [2]},
          {"select": 61, "rows": [0, 2]}])");
  EXPECT_EQ(HostTestDialogScriptReport().size(), 2u) << Report();
  EXPECT_EQ(single.selection, (std::set<int32_t>{2}));
  EXPECT_EQ(several.selection, (std::set<int32_t>{0, 2}));
  ASSERT_EQ(CommandIds(), (std::vector<int32_t>{60, 61, 1}));
  EXPECT_EQ(dialog.commands[0].value.GetInt(), HOST_LISTVIEW_SELECTION_CHANGED);

  // The program's own selection keeps to existing rows, one in a single-selection list.
  HostSelection* sel = HostSelectionAlloc();
  HostSelectionSelect(sel, 1);
  HostSelectionSelect(sel, 2);
  HostSelectionSelect(sel, 9);
  // Of the rows 1, 2 and 9, the last does not exist; the single list keeps just the first.
  HostListViewSetSelection(&single, sel);
  HostListViewSetSelection(&several, sel);
  EXPECT_EQ(single.selection, (std::set<int32_t>{1}));
  EXPECT_EQ(several.selection, (std::set<int32_t>{1, 2}));
  // Removing a row takes it out of the selection too. Reading the selection replaces what sel
  // held: the 2 and 9 put in earlier are gone, and first and last are both 1.
  HostListViewRemoveItem(&several, 2);
  EXPECT_EQ(HostListViewGetSelection(&several, sel), 1);
  EXPECT_EQ(HostSelectionGetFirst(sel), 1);
  EXPECT_EQ(HostSelectionGetLast(sel), 1);
  HostSelectionFree(sel);
}

TEST_F(HostDialogTest, ViewsAndAreasOutliveOrPredeceaseTheirDialog) {
  // On the heap, so that the test decides the order in which they go. Gadget and view, and dialog
  // and area, are tied by pointers, and the one destroyed first has to clear the pointer in the
  // survivor.
  auto* d = new TestDialog;
  auto* list = new HostListView;
  auto* area = new HostUserArea;
  ASSERT_TRUE(HostDialogLoadLayout(d, kLayout));
  ASSERT_TRUE(HostListViewAttach(list, d, 60));
  ASSERT_TRUE(HostDialogAttachUserArea(d, area, 80, 0));
  delete list;   // the gadget forgets it
  EXPECT_EQ(HostDialogFindGadget(d, 60)->listView, nullptr);
  HostDialogFree(d);   // the area forgets its dialog
  EXPECT_EQ(area->dialog, nullptr);
  delete area;
}

// --- user areas ----------------------------------------------------------------------------------------

class SizedArea : public HostUserArea {
 public:
  // 150 is more than the layout's width of 100, and 20 is less than its height of 40, so the area
  // decides one and the layout the other.
  bool MinimumSize(int32_t* w, int32_t* h) override {
    *w = 150;
    *h = 20;
    return true;
  }
  void Resized(int32_t w, int32_t h) override { sizes.push_back({w, h}); }
  // Makes four recorded calls. x2 and y2 are the last pixels inside the area, not one past it: a
  // size of 300 by 60 paints to 299, 59.
  void Paint(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    HostUserAreaBeginDraw(this);
    HostUserAreaSetPen(this, 1000);
    HostUserAreaDrawRectangle(this, x1, y1, x2, y2);
    HostUserAreaDrawText(this, U("hi"), 3, 4, 0);
  }
  std::vector<std::pair<int32_t, int32_t>> sizes;
};

TEST_F(HostDialogTest, UserAreasAreSizedPaintedAndRecorded) {
  SizedArea area;
  dialog.fill = [&](HostDialog* d) { return HostDialogAttachUserArea(d, &area, 80, HOST_USERAREA_COREMESSAGE); };
  Run(R"([{"resize": 80, "width": 300, "height": 60}])");
  // The minimum widens the layout's 100 × 40 to 150; the height keeps the layout's 40.
  EXPECT_EQ(area.sizes, (std::vector<std::pair<int32_t, int32_t>>{{150, 40}, {300, 60}}));
  EXPECT_EQ(area.paints, 2);
  ASSERT_EQ(area.calls.size(), 4u);   // those of the last paint
  EXPECT_EQ(area.calls[1].kind, HostDrawKind::SetPen);
  EXPECT_EQ(area.calls[1].a[0], 1000);
  EXPECT_EQ(area.calls[2].kind, HostDrawKind::Rectangle);
  EXPECT_EQ((std::vector<int32_t>{area.calls[2].a[0], area.calls[2].a[1], area.calls[2].a[2], area.calls[2].a[3]}),
            (std::vector<int32_t>{0, 0, 299, 59}));
  EXPECT_EQ(area.calls[3].text.Utf8(), "hi");
  EXPECT_FALSE(HostDialogAttachUserArea(&dialog, &area, 10, 0));   // not a user area gadget
  // Four characters at 7 each make 28; with font 1 they take 8 each, which makes 32.
  EXPECT_EQ(HostUserAreaTextWidth(&area, U("8888")), 28);
  HostUserAreaSetFont(&area, 1);
  EXPECT_EQ(HostUserAreaTextWidth(&area, U("8888")), 32);
}

// --- tree views ------------------------------------------------------------------------------------------

// Items: a root list of named nodes with optional children.
struct Node {
  explicit Node(std::string n = "") : name(std::move(n)) {}
  std::string name;
  // Not owned: the nodes are locals of the test, linked by hand.
  std::vector<Node*> children;
  // Needed to find the siblings. It is null for the root, so Siblings and Step must not be called
  // with that.
  Node* parent = nullptr;
  bool open = false;
  bool selected = false;
};

// The tree view walks the nodes through these callbacks. They are const, so what they record for
// the checks is in mutable members. The root passed to HostTreeViewSetRoot is not a row itself;
// its children are the top rows.
class Functions : public HostTreeViewFunctions {
 public:
  static std::vector<Node*>& Siblings(Node* n) { return n->parent->children; }
  static Node* Step(Node* n, int d) {
    auto& s = Siblings(n);
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] == n) {
        // Signed, because a step back from place 0 gives -1. Past either end there is no sibling,
        // and null ends the walk.
        const long j = static_cast<long>(i) + d;
        return j >= 0 && j < static_cast<long>(s.size()) ? s[static_cast<size_t>(j)] : nullptr;
      }
    return nullptr;
  }
  void* FirstItem(void* root, void*) const override {
    auto* r = static_cast<Node*>(root);
    return r->children.empty() ? nullptr : r->children[0];
  }
  void* FirstChild(void*, void*, void* item) const override {
    auto* n = static_cast<Node*>(item);
    return n->children.empty() ? nullptr : n->children[0];
  }
  void* NextItem(void*, void*, void* item) const override { return Step(static_cast<Node*>(item), 1); }
  void* PrevItem(void*, void*, void* item) const override { return Step(static_cast<Node*>(item), -1); }
  bool IsOpen(void*, void*, void* item) const override { return static_cast<Node*>(item)->open; }
  void SetOpen(void*, void*, void* item, bool open) const override { static_cast<Node*>(item)->open = open; }
  bool IsSelected(void*, void*, void* item) const override { return static_cast<Node*>(item)->selected; }
  // Notes name and mode, such as a:0 after a click and c:1 for the mode add. It changes the given
  // node alone, so selecting one does not clear the others.
  void Select(void*, void*, void* item, int32_t mode) const override {
    selects.push_back(static_cast<Node*>(item)->name + ":" + std::to_string(mode));
    static_cast<Node*>(item)->selected = mode != HOST_SELECT_REMOVE;
  }
  HostString ItemName(void*, void*, void* item) const override { return U(static_cast<Node*>(item)->name.c_str()); }
  int32_t LineHeight(void*, void*, void*, HostUserArea*) const override { return 20; }
  // Writes the cell as text: b@1:0,37,16x20 is the icon cell of b at x 0 and y 37, 16 wide and 20
  // high.
  void DrawCell(void*, void*, void* item, int32_t column, const HostTreeDraw& d, const HostValue&) const override {
    cells.push_back(static_cast<Node*>(item)->name + "@" + std::to_string(column == kIcon) + ":" +
                    std::to_string(d.x) + "," + std::to_string(d.y) + "," + std::to_string(d.width) + "x" +
                    std::to_string(d.height));
  }
  bool CellClick(void*, void*, void* item, int32_t column, const HostTreeMouse&, bool) const override {
    clicks.push_back(static_cast<Node*>(item)->name);
    return column == kIcon;   // the icon column handles its clicks; others fall to the host
  }
  bool HeaderClick(void*, void*, int32_t column, int32_t channel, bool) const override {
    headers.push_back(column == kIcon ? channel : -channel);
    return true;
  }
  void ContextMenu(void*, void*, void*, int32_t, HostContainer* menu) const override {
    // The host hands over its menu to be changed here; the test then looks for the missing entry
    // in lastContextMenu.
    HostContainerRemove(menu, HOST_TREEMENU_EXPAND);
  }
  // A column id packs four characters, and the script names columns by the same four.
  static constexpr int32_t kIcon = HostFourCC('i', 'c', 'o', 'n');
  static constexpr int32_t kName = HostFourCC('n', 'a', 'm', 'e');
  mutable std::vector<std::string> cells, clicks, selects;
  mutable std::vector<int32_t> headers;
};

TEST_F(HostDialogTest, TreeViewsLayOutDrawAndAnswerClicks) {
  Node root, a("a"), b("b"), b1("b1"), c("c");
  root.children = {&a, &b, &c};
  a.parent = b.parent = c.parent = &root;
  b.children = {&b1};
  b1.parent = &b;
  b.open = true;
  Functions f;
  dialog.fill = [&](HostDialog* d) {
    HostTreeView* tree = HostDialogFindTreeView(d, 70);
    HostContainer layout;
    // DrawCell is called for the icon column but not for the tree column, which is why the test
    // finds icon cells alone in cells.
    HostContainerSetInt(&layout, Functions::kIcon, HOST_COLUMN_USER);
    HostContainerSetInt(&layout, Functions::kName, HOST_COLUMN_TREE);
    EXPECT_TRUE(HostTreeViewSetLayout(tree, 2, layout));
    HostTreeViewSetColumnWidth(tree, Functions::kIcon, 16);
    EXPECT_FALSE(HostTreeViewSetRoot(tree, &root, nullptr, nullptr));
    return HostTreeViewSetRoot(tree, &root, &f, nullptr);
  };
  // The order matters: closing b in step 3 hides b1, so the click that worked in step 0 is refused
  // in step 6. Rows are named by their text or by their number.
  Run(R"([{"tree": 70, "click": {"row": "b1", "column": "icon"}},
          {"tree": 70, "click": {"row": 0, "column": "name"}},
          {"tree": 70, "header": {"column": "icon"}},
          {"tree": 70, "open": {"row": "b", "value": false}},
          {"tree": 70, "contextMenu": {"row": "a", "column": "name"}},
          {"tree": 70, "selectRow": {"row": "c", "mode": "add"}},
          {"tree": 70, "click": {"row": "b1", "column": "icon"}},
          {"tree": 70, "click": {"row": 1, "column": "what"}}])");
  HostTreeView* tree = HostDialogFindTreeView(&dialog, 70);
  EXPECT_EQ(f.clicks, (std::vector<std::string>{"b1", "a"}));
  EXPECT_EQ(f.selects, (std::vector<std::string>{"a:0", "c:1"}));   // the host selects on an unhandled click
  EXPECT_EQ(f.headers, (std::vector<int32_t>{1}));
  ASSERT_EQ(HostTestDialogScriptReport().size(), 2u) << Report();
  EXPECT_EQ(HostTestDialogScriptReport()[0], "dialog 7000, step 6: gadget 70 shows no row \"b1\"");   // closed now
  EXPECT_EQ(HostTestDialogScriptReport()[1], "dialog 7000, step 7: gadget 70 has no column what");
  EXPECT_FALSE(HostContainerHas(&tree->lastContextMenu, HOST_TREEMENU_EXPAND));
  EXPECT_TRUE(HostContainerHas(&tree->lastContextMenu, HOST_TREEMENU_COLLAPSE));

  // The last refresh: b closed, so three rows under the header, each 20 high.
  ASSERT_EQ(tree->rows.size(), 3u);
  EXPECT_EQ(tree->rows[1].name.Utf8(), "b");
  EXPECT_EQ(tree->rows[2].y, 17 + 40);
  EXPECT_TRUE(tree->rows[2].selected);
  // Drops the cells of earlier draws. With b open again there are four rows, at 17, 37, 57 and 77.
  f.cells.clear();
  b.open = true;
  HostTreeViewRefresh(tree);
  EXPECT_EQ(f.cells, (std::vector<std::string>{"a@1:0,17,16x20", "b@1:0,37,16x20", "b1@1:0,57,16x20",
                                               "c@1:0,77,16x20"}));
  EXPECT_EQ(tree->rows[2].depth, 1);
}

TEST_F(HostDialogTest, TreeWalksStopAtARepeatedItem) {
  // A callback table whose NextItem never ends.
  struct Loop : HostTreeViewFunctions {
    // Both callbacks give the same address for ever. The refresh has to notice an item it has
    // already seen and stop, which leaves one row; without that it would not return.
    void* FirstItem(void* root, void*) const override { return root; }
    void* NextItem(void* root, void*, void*) const override { return root; }
  } loop;
  HostTreeView tree;
  int item = 0;
  ASSERT_TRUE(HostTreeViewSetRoot(&tree, &item, &loop, nullptr));
  HostTreeViewRefresh(&tree);
  EXPECT_EQ(tree.rows.size(), 1u);
}

// --- icons, standard dialogs -------------------------------------------------------------------------------

TEST_F(HostDialogTest, IconsAreRegionsOfKeptCopies) {
  auto* bitmap = new HostBitmap;
  bitmap->width = 32;
  bitmap->height = 16;
  bitmap->pixels.assign(32 * 16 * 4, 9);
  // The right half: 16 + 16 just reaches the width of 32, while 17 + 16 = 33 below goes one past
  // it.
  EXPECT_TRUE(HostRegisterIcon(1033711, bitmap, 16, 0, 16, 16, 1));
  EXPECT_FALSE(HostRegisterIcon(1, bitmap, 17, 0, 16, 16, 1));   // past the right edge
  EXPECT_FALSE(HostRegisterIcon(1, bitmap, 0, 0, 0, 16, 1));
  EXPECT_FALSE(HostRegisterIcon(1, nullptr, 0, 0, 1, 1, 1));
  // The icon has to live on without the caller's bitmap.
  delete bitmap;
  HostIconData icon;
  ASSERT_TRUE(HostGetIcon(1033711, &icon));
  EXPECT_EQ(icon.x, 16);
  EXPECT_EQ(icon.flags, 1);
  EXPECT_EQ(icon.bitmap->pixels[0], 9);   // the host's copy
  // Not registered in this test: the host answers for this id by itself.
  ASSERT_TRUE(HostGetIcon(HOST_OBJECT_NULL, &icon));
  EXPECT_EQ(icon.width, 16);
  EXPECT_FALSE(HostGetIcon(424242, &icon));
}

TEST_F(HostDialogTest, StandardDialogsAnswerFromTheScript) {
  // A text is what the user enters, and null means that the dialog is cancelled.
  ASSERT_TRUE(HostTestSetDialogScript(R"({"files": ["/x/house.vexal", null], "renames": ["Mine", null]})"));
  HostPath path;
  EXPECT_TRUE(HostFileSelect(&path, HOST_FILESELECT_LOAD, U("Open")));
  EXPECT_EQ(path.text, "/x/house.vexal");
  EXPECT_FALSE(HostFileSelect(&path, HOST_FILESELECT_LOAD, U("Open")));
  EXPECT_FALSE(HostFileSelect(&path, HOST_FILESELECT_LOAD, U("Open")));   // nothing queued: cancelled
  ASSERT_EQ(HostTestFileSelects().size(), 3u);
  EXPECT_EQ(HostTestFileSelects()[1].result, "");

  HostString name = U("New preset");
  EXPECT_TRUE(HostRenameDialog(&name));
  EXPECT_EQ(name.Utf8(), "Mine");
  EXPECT_FALSE(HostRenameDialog(&name));
  EXPECT_EQ(name.Utf8(), "Mine");
  EXPECT_TRUE(HostRenameDialog(&name));   // nothing queued: confirmed as it stands
  EXPECT_EQ(name.Utf8(), "Mine");
  // Prompts are noted with the name they were opened with, so New preset comes first and the
  // entered Mine after it.
  EXPECT_EQ(HostTestRenamePrompts(), (std::vector<std::string>{"New preset", "Mine", "Mine"}));
}

TEST_F(HostDialogTest, ScriptsQueueAnswersAndResultsFromTheirSteps) {
  dialog.onCommand = [](HostDialog*, int32_t id) {
    if (id != 50) return;
    HostPath path;
    HostFileSelect(&path, HOST_FILESELECT_LOAD, U("Pick"));
    HostMessageDialog(U("Sure?"), HOST_MSG_YESNO_QUESTION);
  };
  // The file and the answer are queued before the press, because both are asked for while the
  // command of the press runs. 7 is the number of HOST_ANSWER_NO.
  Run(R"([{"file": "/p.vexal"}, {"answer": 7}, {"press": 50}])");
  ASSERT_EQ(HostTestFileSelects().size(), 1u);
  EXPECT_EQ(HostTestFileSelects()[0].result, "/p.vexal");
  ASSERT_EQ(HostTestMessages().size(), 1u);
  EXPECT_EQ(HostTestMessages()[0].answer, HOST_ANSWER_NO);
}

TEST_F(HostDialogTest, ScriptFilesAreRead) {
  char name[] = "/tmp/hostscript-XXXXXX";
  // mkstemp creates the file and so reserves the name; its descriptor is not needed, as the stream
  // opens the file by name.
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(name) << R"({"dialogs": [{"id": 7000, "close": "cancel"}]})";
  EXPECT_TRUE(HostLoadDialogScript(HostPath::Native(name)));
  // Without a script the dialog would be confirmed, so false shows that the file's cancel was
  // taken.
  EXPECT_FALSE(HostDialogOpen(&dialog));
  std::filesystem::remove(name);
  EXPECT_FALSE(HostLoadDialogScript(HostPath::Native(name)));
}

}  // namespace
