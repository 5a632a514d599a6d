// CreateMelangeMaterialFile as the plug-in calls it: its outcomes, the document it
// saves, and its failure paths (nothing written, nothing leaked).
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <limits>
#include <thread>

#include "LibraryTestSupport.h"
#include "VEXAL_melange_Interface.h"

namespace {

// NaN compares false with every number, so a bare less-than test does not catch it. It serves both
// as a length scale and as a grass state.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A usable record of version 1_12 with a colour.
RecordBuilder ColourRecord(double red) {
  // Version adds parameters 0 and 1 and Vector adds parameter 2.
  // RecordsFromTheInterfaceAreReadWithinTheirBounds reaches the colour by that index, so a
  // parameter put in front of it would break that test.
  RecordBuilder b;
  b.Version(1, 12).Vector("C4D_CHCOL_COLOR", red, 0.5, 0.25);
  return b;
}

// A record whose only parameter did not parse: the library skips it.
RecordBuilder UnusableRecord() {
  RecordBuilder b;
  // Unparsed leaves parsed.valid at 0, so Record() gives paramCount 1 but validCount 0.
  b.Unparsed("COLOR");
  return b;
}

std::string ReadBytes(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
  // string instead of an error.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// GoogleTest makes a new fixture for every test, so no test sees a document saved by another.
class MaterialFileTest : public LibraryTest {
 protected:
  // Every call gets a name nothing has yet, as the plug-in gives it.
  int32_t Create(const MaterialRecord* records, int32_t count, double lengthScale = 1.0) {
    // Removing a file that is not there is no error, so the first call passes here too. Without
    // this step, a later check that the document exists could be met by the one from the call
    // before.
    std::filesystem::remove(path);
    // The closing 0.5 and 4 are what EmptyDocumentCarriesTheUnitScale looks for in the saved
    // document, so the two places must change together.
    return CreateMelangeMaterialFile(path.c_str(), folder.Folder().c_str(), records, count, lengthScale, 0.5, 4);
  }

  // Must stay declared before path, whose initializer asks this folder for a name; members are
  // initialized in declaration order.
  ScratchFolder folder;
  std::string path = folder.File("materials.json");
};

TEST_F(MaterialFileTest, OutcomesOfTheCallFollowItsArguments) {
  RecordBuilder builder = ColourRecord(1.0);
  // record.params points into an array the builder owns. The builder has to outlive every use of
  // the record, and a second call of Record() on it would refill that array.
  MaterialRecord record = builder.Record();
  // The parent folders are not there, so no file can be opened under this name.
  const std::string unwritable = folder.File("missing/folder/materials.json");
  struct Case {
    const char* what;
    bool records;
    int32_t count;
    // The limit goes by magnitude: 1e-7 and -1e-7 are refused alike, while -1e-6 is accepted, so a
    // negative scale is not refused for its sign.
    double lengthScale;
    const char* path;      // null: the scratch file
    // A separate flag, because a null in path already stands for the scratch file.
    bool nullPath;
    bool nullFolder;
    int32_t result;
    bool written;
  } cases[] = {
      {"one record", true, 1, 1.0, nullptr, false, false, 1, true},
      {"count 0 gives an empty document", true, 0, 1.0, nullptr, false, false, 1, true},
      {"a negative count is no record", true, -3, 1.0, nullptr, false, false, 1, true},
      {"null records", false, 1, 1.0, nullptr, false, false, 0, false},
      {"scale 0", true, 1, 0.0, nullptr, false, false, 0, false},
      {"scale 1e-7", true, 1, 1e-7, nullptr, false, false, 0, false},
      {"scale -1e-7", true, 1, -1e-7, nullptr, false, false, 0, false},
      {"scale -1e-6 is still usable", true, 1, -1e-6, nullptr, false, false, 1, true},
      {"scale NaN", true, 1, kNaN, nullptr, false, false, 0, false},
      {"scale infinite", true, 1, kInf, nullptr, false, false, 0, false},
      {"an unwritable path", true, 1, 1.0, unwritable.c_str(), false, false, 0, false},
      {"a null path", true, 1, 1.0, nullptr, true, false, 0, false},
      {"a null texture folder", true, 1, 1.0, nullptr, false, true, 0, false},
  };
  for (const Case& c : cases) {
    // Takes away the document of the row before, so that a row expecting no file cannot find an
    // old one.
    std::filesystem::remove(path);
    // nullPath wins over path, and path wins over the scratch file.
    const char* target = c.nullPath ? nullptr : (c.path ? c.path : path.c_str());
    const int32_t result = CreateMelangeMaterialFile(target, c.nullFolder ? nullptr : folder.Folder().c_str(),
                                                     c.records ? &record : nullptr, c.count, c.lengthScale, 1.0, 3);
    EXPECT_EQ(result, c.result) << c.what;
    // Looks at the scratch path in every row, so the row with the unwritable path also shows that
    // the document was not saved there instead.
    EXPECT_EQ(std::filesystem::exists(path), c.written) << c.what;
    // For the unwritable path, 0 also means the call did not make the missing folder.
    EXPECT_EQ(folder.EntryCount(), c.written ? 1u : 0u) << c.what << ": nothing else may be left";
  }
}

// The document goes to the path it is given: made there, or replacing a regular file
// there (an earlier call's document among them), so one path serves call after call.
// A link (to a file or to nothing), a folder or a pipe stays as it is, and nothing is
// written through it. A save that fails leaves what was there.
TEST_F(MaterialFileTest, ARegularFileAtThePathIsReplacedAnythingElseRefused) {
  namespace fs = std::filesystem;
  RecordBuilder builder = ColourRecord(1.0);
  const MaterialRecord record = builder.Record();
  // The target of the link row. It is written again before each row and must still read "precious"
  // after it, so a save that followed the link would show.
  const std::string victim = folder.File("victim.json");
  // Named only by the dangling link. A save that followed the link would create this file.
  const std::string nowhere = folder.File("nowhere.json");
  // Calls the library directly and not through Create, which removes the path first and would take
  // away what the row has planted.
  const auto call = [&] {
    return CreateMelangeMaterialFile(path.c_str(), folder.Folder().c_str(), &record, 1, 1.0, 1.0, 3);
  };
  struct Case {
    const char* what;
    // These lambdas return void, as ASSERT_EQ inside them demands. A failed assertion there leaves
    // only the lambda, not the loop over the rows.
    std::function<void()> plant;
    bool failSave;
    int32_t result;
  } cases[] = {
      {"nothing", [] {}, false, 1},
      {"a file", [&] { std::ofstream(path) << "planted"; }, false, 1},
      {"an earlier call's document", [&] { ASSERT_EQ(call(), 1); }, false, 1},
      {"a file, and the save fails", [&] { std::ofstream(path) << "planted"; }, true, 0},
      {"a link to a file", [&] { fs::create_symlink(victim, path); }, false, 0},
      {"a link to nothing", [&] { fs::create_symlink(nowhere, path); }, false, 0},
      {"a folder", [&] { fs::create_directory(path); }, false, 0},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all clears whatever the row before left, a folder included, and deletes a link itself
    // rather than its target.
    fs::remove_all(path);
    fs::remove(nowhere);
    std::ofstream(victim) << "precious";
    c.plant();
    // symlink_status does not follow links. With plain status, a link to a file would look like a
    // regular file and a dangling one like nothing at all.
    const fs::file_status planted = fs::symlink_status(path);
    // Only a regular file is read: opening the pipe for reading would block, as nobody writes to
    // it.
    const std::string before = fs::is_regular_file(planted) ? ReadBytes(path) : "";
    // Comes after plant, which may itself have called the library, so that the first save counted
    // from here is the one under test.
    KitTestReset();
    if (c.failSave) KitTestFailAt(KitFailPoint::DocumentSave, 1);
    EXPECT_EQ(call(), c.result);
    // Disarms the failure before the checks and before the next row, whose plant may need a
    // working save.
    KitTestReset();
    if (c.result == 1) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
      // The text "planted" is no document, so a load that yields the one material proves the file
      // was replaced. The name is the record's index 0, not its own name "Brick".
      EXPECT_EQ(MaterialNames(LoadDocument(path)), std::vector<std::string>{"0"});
    } else {
      // Compares types without following links, so a link swapped for a regular file is noticed
      // even if the contents agree.
      EXPECT_EQ(fs::symlink_status(path).type(), planted.type());
      if (fs::is_regular_file(planted)) {
        EXPECT_EQ(ReadBytes(path), before);
      }
    }
    EXPECT_EQ(ReadBytes(victim), "precious");
    EXPECT_FALSE(fs::exists(nowhere));
    // The two entries are victim.json and whatever stands at path.
    EXPECT_EQ(folder.EntryCount(), 2u) << "nothing else may be left";
  }
}

TEST_F(MaterialFileTest, EmptyDocumentCarriesTheUnitScale) {
  RecordBuilder builder = ColourRecord(1.0);
  MaterialRecord record = builder.Record();
  // The record itself is usable; only the count of 0 keeps it out, so the materials list must come
  // out empty.
  ASSERT_EQ(Create(&record, 0), 1);
  const docfile::Json document = LoadDocument(path);
  ASSERT_FALSE(document.is_null());
  EXPECT_TRUE(document.at("materials").empty());
  // Points into document, so it is valid only while document lives and is not changed.
  const docfile::Json* unit = nullptr;
  // The entry may sit in any of the settings containers; the search keeps the first match.
  for (const auto& settings : document.at("settings")) {
    if (!unit) unit = ContainerEntry(settings, 2117);
  }
  ASSERT_NE(unit, nullptr) << document.dump();
  EXPECT_EQ(unit->at("type"), "custom");
  EXPECT_EQ(unit->at("value").at("id"), 200000275);
  // Searched as text, so the check does not depend on how the data is laid out. 0.5 and 4 are the
  // last two arguments Create passes.
  const std::string data = unit->at("value").at("data").dump();
  EXPECT_NE(data.find("0.5"), std::string::npos) << data;
  EXPECT_NE(data.find('4'), std::string::npos) << data;
}

TEST_F(MaterialFileTest, MaterialsAreNamedByRecordIndexInRecordOrder) {
  RecordBuilder first = ColourRecord(0.1), skipped = UnusableRecord(), third = ColourRecord(0.3);
  const MaterialRecord records[] = {first.Record(), skipped.Record(), third.Record()};
  ASSERT_EQ(Create(records, 3), 1);
  const docfile::Json document = LoadDocument(path);
  // The skipped record keeps its index: the third record is named "2" and does not move up to "1".
  EXPECT_EQ(MaterialNames(document), (std::vector<std::string>{"0", "2"}));
  for (const auto& material : document.at("materials")) {
    EXPECT_EQ(material.at("type"), 5703);
    // 2100 is where C4D_CHCOL_COLOR lands, the one colour each usable record sets.
    const docfile::Json* colour = ContainerEntry(material.at("data"), 2100);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->at("type"), "vector");
  }
}

TEST_F(MaterialFileTest, GrassStateDecidesTheGrassMaterial) {
  struct Case {
    const char* what;
    bool number;       // the state as a number, else as a text
    double state;
    // In document order: a grass material follows the plain material of its own record and comes
    // before the next record's.
    std::vector<std::string> names;
  } cases[] = {
      {"state 1", true, 1.0, {"0", "0_grass", "1"}},
      {"state 0", true, 0.0, {"0", "1"}},
      {"state given as text", false, 1.0, {"0", "1"}},
      {"state NaN is 0", true, kNaN, {"0", "1"}},
  };
  for (const Case& c : cases) {
    RecordBuilder grass = ColourRecord(0.2);
    // Set in every row, so a length alone must not bring about a grass material; only the state
    // may.
    grass.Number("C4D_CHGRA_LENGTH", 3.0);
    if (c.number) {
      grass.Number("C4D_CHGRA_STATE", c.state);
    } else {
      // The same 1, but as a PARAM_TEXT parameter. The expected names show that a text does not
      // switch the grass on.
      grass.Text("C4D_CHGRA_STATE", "1");
    }
    RecordBuilder plain = ColourRecord(0.4);
    const MaterialRecord records[] = {grass.Record(), plain.Record()};
    ASSERT_EQ(Create(records, 2, 0.01), 1) << c.what;
    const docfile::Json document = LoadDocument(path);
    EXPECT_EQ(MaterialNames(document), c.names) << c.what;
    for (const auto& material : document.at("materials")) {
      const bool isGrass = material.at("name") == "0_grass";
      EXPECT_EQ(material.at("type"), isGrass ? 1028461 : 5703) << c.what;
      // 10005 is the id of the grass channel's LENGTH, which BuildsTheNineVersionsInAscendingOrder
      // checks in the parameter database.
      const docfile::Json* length = ContainerEntry(material.at("data"), 10005);
      // The grass channel reaches the grass material only, its length scaled.
      ASSERT_EQ(length != nullptr, isGrass) << c.what;
      if (isGrass) {
        // The record's length 3.0 times the length scale 0.01 passed to Create.
        EXPECT_DOUBLE_EQ(length->at("value").get<double>(), 0.03);
      }
    }
  }
}

TEST_F(MaterialFileTest, RecordsFromTheInterfaceAreReadWithinTheirBounds) {
  // A name and every text field filled to the brim (no NUL), a null parameter array
  // with a count, a negative count, a null cell array, numbers far out of range.
  RecordBuilder full = ColourRecord(0.5);
  // Adds a second C4D_VER_SUB after the one from Version; 1e300 fits no integer type, so
  // converting it without a range check would be undefined behaviour.
  full.Number("C4D_VER_SUB", 1e300).Text("C4D_CHCOL_MIXMODE", "Normal");
  MaterialRecord brim = full.Record();
  // Overwrites the terminator as well. Code that looks for a NUL without regard to the field's
  // size would run on into the fields behind it.
  std::memset(brim.name, 'x', sizeof brim.name);
  for (int32_t i = 0; i < brim.paramCount; ++i) {
    // brim is a copy, but its params still points to the array inside full, so these writes change
    // the builder's array.
    std::memset(brim.params[i].rawName, 'n', sizeof brim.params[i].rawName);
    std::memset(brim.params[i].parsed.part2, 'p', sizeof brim.params[i].parsed.part2);
    std::memset(brim.params[i].text, 't', sizeof brim.params[i].text);
  }
  RecordBuilder noArrayBuilder = ColourRecord(0.5), negativeBuilder = ColourRecord(0.5);
  MaterialRecord noArray = noArrayBuilder.Record();
  // Only the pointer changes: paramCount and validCount still say 3, so a reader trusting the
  // count alone would follow a null pointer.
  noArray.params = nullptr;
  MaterialRecord negative = negativeBuilder.Record();
  negative.paramCount = -5;
  RecordBuilder cellsBuilder = ColourRecord(0.5);
  MaterialRecord noCells = cellsBuilder.Record();
  // Parameter 2 is the colour vector. It keeps its 3 rows and 1 column, so the cell count no
  // longer tells whether there are cells to read.
  noCells.params[2].cells = nullptr;
  const MaterialRecord records[] = {brim, noArray, negative, noCells};
  // All four records still give a material, unlike a record whose only parameter did not parse.
  ASSERT_EQ(Create(records, 4), 1);
  const docfile::Json document = LoadDocument(path);
  // The three without parameters resolve to the first version and hold nothing set.
  EXPECT_EQ(MaterialNames(document), (std::vector<std::string>{"0", "1", "2", "3"}));
  // Index 3 is noCells. Its record asked for 0.5, 0.5, 0.25, so the default below shows that the
  // parameter counted as not set.
  const docfile::Json* colour = ContainerEntry(document.at("materials")[3].at("data"), 2100);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->at("value"), docfile::Json::parse("[0.8, 0.8, 0.8]")) << "no cells: the channel's default";
}

TEST_F(MaterialFileTest, EveryFailedAllocationEndsCleanly) {
  RecordBuilder grass = ColourRecord(0.2);
  // The grass state, the texture reference and the shader parameter add a second material and a
  // shader, so that failures are tried in those paths as well.
  grass.Number("C4D_CHGRA_STATE", 1).Number("C4D_SHCOLOR_BRIGHTNESS_1", 0.5).Text("C4D_CHCOL_TEXTURE", "1");
  RecordBuilder plain = ColourRecord(0.4);
  const MaterialRecord records[] = {grass.Record(), plain.Record()};
  ASSERT_EQ(Create(records, 2), 1);
  // The undisturbed run before this gives the number of allocations, which bounds the loop below.
  const int64_t allocations = KitTestCalls(KitFailPoint::Allocation);
  // Without this floor, a counter that stood still would leave the loop with nothing to try, and
  // the test would pass empty.
  ASSERT_GT(allocations, 10);
  for (int64_t n = 1; n <= allocations; ++n) {
    std::filesystem::remove(path);
    KitTestReset();
    // Arms the failure after the reset, which would otherwise clear it again. n counts from 1.
    KitTestFailAt(KitFailPoint::Allocation, n);
    const int32_t result = Create(records, 2);
    // Either result is allowed, since some failures may cost only part of the document. What must
    // hold is that a file exists exactly when the call reports 1.
    EXPECT_EQ(std::filesystem::exists(path), result == 1) << "allocation " << n;
    EXPECT_LE(folder.EntryCount(), 1u) << "allocation " << n;
  }
}

TEST_F(MaterialFileTest, KitFailuresGiveTheirDocumentedOutcome) {
  struct Case {
    const char* what;
    KitFailPoint point;
    int32_t result;
    // The names expected in the saved document; left empty where the call gives 0, because then
    // nothing is loaded. Losing the first material leaves {"1"}: the second is not renumbered.
    std::vector<std::string> names;
  } cases[] = {
      {"no document", KitFailPoint::DocumentAlloc, 0, {}},
      {"the save fails", KitFailPoint::DocumentSave, 0, {}},
      {"the first material is missing", KitFailPoint::MaterialAlloc, 1, {"1"}},
      {"a shader is missing", KitFailPoint::ShaderAlloc, 1, {"0", "1"}},
      {"no unit scale", KitFailPoint::UnitScaleAlloc, 1, {"0", "1"}},
  };
  for (const Case& c : cases) {
    RecordBuilder first = ColourRecord(0.2);
    // The channel's texture names shader 1 and the brightness describes it, so there is a shader
    // whose creation can fail.
    first.Number("C4D_SHCOLOR_BRIGHTNESS_1", 0.5).Text("C4D_CHCOL_TEXTURE", "1");
    RecordBuilder second = ColourRecord(0.4);
    const MaterialRecord records[] = {first.Record(), second.Record()};
    std::filesystem::remove(path);
    KitTestReset();
    // Fails the first use of the point only. With MaterialAlloc that is record 0's material, and
    // record 1's is still made.
    KitTestFailAt(c.point, 1);
    EXPECT_EQ(Create(records, 2), c.result) << c.what;
    EXPECT_EQ(folder.EntryCount(), c.result ? 1u : 0u) << c.what;
    if (c.result) {
      EXPECT_EQ(MaterialNames(LoadDocument(path)), c.names) << c.what;
    }
  }
}

// Each call builds its own document: two threads calling at once save, call after
// call, the bytes one call alone saves, links between shaders included (layer and
// variation shaders name their shaders by link), and a failure armed on one thread
// fires there only.
TEST_F(MaterialFileTest, TwoThreadsAtOnceSaveWhatOneCallAloneSaves) {
  RecordBuilder layers = ColourRecord(0.1), variation = ColourRecord(0.2), grass = ColourRecord(0.3);
  // Shader 1 lists shaders 2, 3 and 4, each described by one parameter below.
  layers.Text("C4D_CHCOL_TEXTURE", "1")
      .Text("C4D_SHLAYER_SHADERS_1", "2,3,4")
      .Number("C4D_SHCOLOR_BRIGHTNESS_2", 0.4)
      .Number("C4D_EFHSL_HUE_3", 90)
      .Number("C4D_SHCOLOR_BRIGHTNESS_4", 0.6);
  // A chain of references: 1 names 2, 2 names 3, 3 names 4 and 5, which name 6 and 7 in turn.
  variation.Text("C4D_CHCOL_TEXTURE", "1")
      .Text("C4D_SHVARIATION_CV_1", "2")
      .Text("C4D_COLVAR_VSH_2", "3")
      .Text("C4D_VSH_VAS_3", "4,5")
      .Text("C4D_VAS_TXT_4", "6")
      .Text("C4D_VAS_TXT_5", "7")
      .Number("C4D_SHCOLOR_BRIGHTNESS_6", 0.5)
      .Number("C4D_SHCOLOR_BRIGHTNESS_7", 0.7);
  grass.Number("C4D_CHGRA_STATE", 1).Number("C4D_CHGRA_LENGTH", 3.0);
  const MaterialRecord records[] = {layers.Record(), variation.Record(), grass.Record()};
  ASSERT_EQ(Create(records, 3), 1);
  // The reference bytes. Create passes 1.0, 0.5 and 4 here, and the threads must pass the same
  // values for the bytes to agree.
  const std::string alone = ReadBytes(path);
  ASSERT_NE(alone.find("\"link\""), std::string::npos) << "the fixture must hold links";

  struct Case {
    const char* what;
    bool armFirst;   // the first thread's save fails as a full disk would
  };
  constexpr int kCalls = 20;
  for (const Case& c : {Case{"both save", false}, Case{"a failure armed on one thread", true}}) {
    SCOPED_TRACE(c.what);
    // Each thread has its own file, so any disturbance between them must come from inside the
    // library.
    const std::array<std::string, 2> outputs = {folder.File("first.json"), folder.File("second.json")};
    // Zeroed by the braces. A thread touches only its own element and the totals are read after
    // both joins, so no lock is needed.
    std::array<int, 2> same{}, failed{};
    // Holds both threads until the second arrives, so their calls overlap. A latch cannot be used
    // twice, hence a new one per case.
    std::latch start(2);
    auto run = [&](size_t t) {
      // Runs on the thread itself, because armed failures belong to the thread that sets them.
      KitTestReset();
      start.arrive_and_wait();
      for (int i = 0; i < kCalls; ++i) {
        // Armed again before each call, since one arming covers a single save and all 20 calls
        // have to fail.
        if (c.armFirst && t == 0) KitTestFailAt(KitFailPoint::DocumentSave, 1);
        // Without this, the file of the round before would hide whether this call wrote one.
        std::filesystem::remove(outputs[t]);
        const int32_t result =
            CreateMelangeMaterialFile(outputs[t].c_str(), folder.Folder().c_str(), records, 3, 1.0, 0.5, 4);
        if (result == 1 && ReadBytes(outputs[t]) == alone) ++same[t];
        if (result == 0 && !std::filesystem::exists(outputs[t])) ++failed[t];
      }
      KitTestReset();
    };
    std::thread first(run, 0), second(run, 1);
    // Both joins must come before the checks and before the end of the loop body, as run holds
    // references to locals of this round.
    first.join();
    second.join();
    // With the failure armed, the first thread must count 0 equal and 20 failed saves while the
    // second still gets 20 equal ones.
    EXPECT_EQ(same[0], c.armFirst ? 0 : kCalls);
    EXPECT_EQ(failed[0], c.armFirst ? kCalls : 0);
    EXPECT_EQ(same[1], kCalls);
  }
}

}  // namespace
