// The material-file exchange through the binding the build picks: the library writes the
// material document into the host's temporary folder, the plug-in loads it and takes the
// materials over by index name; any failure leaves the import in its internal mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BindingFixture.h"
#include "BuildFixture.h"
#include "VEXAL_import_c4d_MaterialLibraryExports.h"
#include "VEXAL_import_c4d_Melange.h"
#include "VEXAL_import_c4d_Result.h"
#include "host/HostDocFile.h"
#include "host/HostFolders.h"
#include "host/HostUnitScale.h"

namespace {

using namespace binding_test;

const std::vector<std::string> kLibraryNames = {std::string("VEXAL_melange_v22") + kMaterialLibrarySuffix,
                                                std::string("VEXAL_melange_v22_vc17_x64") + kMaterialLibrarySuffix};

// What the library writes for the two records: "0", "0_grass" and "1".
void WriteLibraryDocument(const fs::path& path) {
  HostDocument* doc = HostDocumentAlloc();
  for (const char* name : {"0", "0_grass", "1"}) {
    HostMaterial* m = HostMaterialAlloc(HOST_MATERIAL_STANDARD);
    HostNodeSetName(m, StringFromText(name));
    HostContainerSetString(HostNodeGetDataContainer(m), 9000, StringFromText(name));   // where it came from
    HostDocumentInsertMaterial(doc, m, nullptr);
  }
  ASSERT_TRUE(HostSaveDocument(doc, HostPathFromCString(path.c_str())));
  HostFreeDocument(doc);
}

class ExchangeTest : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    fs::create_directories(root / "tmp");
    HostTestSetFolder(HOST_FOLDER_TEMP, HostPathFromCString((root / "tmp").c_str()));
    WriteLibraryDocument(root / "library-document.json");
    ::setenv("FAKE_LIBRARY_DOCUMENT", (root / "library-document.json").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("FAKE_LIBRARY_DOCUMENT");
    f.reset();
    HostTestSetFolder(HOST_FOLDER_TEMP, HostPath{});
    BindingTest::TearDown();
  }
  void InstallEverywhere(const std::string& fakeCase) {
    for (const std::string& name : kLibraryNames) Install(fakeCase, name);
  }
  // Loads House.VEXAL into a document whose unit is 1 mm (0.1 of a centimetre).
  void Prepare() {
    f = MakeBuildFixture(TwoMaterialScene());
    ASSERT_EQ(f->scene->result(), 0);
    f->options().sceneFile = HostPathFromCString((root / "House.VEXAL").c_str());
    f->options().lengthScale = 0.01;
    HostUnitScale unit;
    unit.scale = 0.1;
    unit.unit = HOST_UNIT_MM;
    HostValue value;
    value.SetCustomData(unit);
    HostDocumentGetSettings(f->doc, HOST_DOCUMENT_SETTINGS_KIND)->Set(HOST_DOCUMENT_UNITSCALE, value);
    f->MakeBuilders();
    ASSERT_EQ(f->attrib->PrepareMaterials(), RESULT_OK);
  }
  fs::path WrittenFile() const { return root / "tmp" / "VexalTempFolder" / "House_Vexal_Materials_v22.c4d"; }
  Melange& files() { return *f->attrib->MaterialFiles(); }

  std::unique_ptr<BuildFixture> f;
};

TEST_F(ExchangeTest, TheLibrarysDocumentIsLoadedAndItsMaterialsTakenOver) {
  InstallEverywhere("good");
  Prepare();
  EXPECT_EQ(f->attrib->GetMaterialMode(), MATERIAL_MODE_C4D);
  EXPECT_TRUE(ConsoleHas("CreateMaterialFile: success"));
  EXPECT_TRUE(ConsoleHas("C4D Engine Material Mode!"));
  ASSERT_TRUE(fs::exists(WrittenFile()));
  ASSERT_EQ(files().groups[0]->written, 1);
  ASSERT_NE(files().groups[0]->document, nullptr);

  std::ifstream call(WrittenFile().string() + ".call");
  const std::string record(std::istreambuf_iterator<char>(call), {});
  EXPECT_NE(record.find("\nunitScale=0.1\nunit=4\n"), std::string::npos) << record;

  HostMaterial* copy = files().FindMelangeMaterial(StringFromText("1"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(HostContainerGetString(HostNodeGetDataContainer(copy), 9000, StringFromText("")).Utf8(), "1");
  HostNodeFree(copy);
}

struct FailureCase {
  const char* name;
  const char* fakeCase;   // null: no library
  const char* message;    // the binding's line before "CreateMaterialFile: failed"; null: none
  bool writesDocument;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ExchangeFailures : public ExchangeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExchangeFailures, LeaveTheImportInItsInternalMode) {
  const FailureCase& c = GetParam();
  if (c.fakeCase) InstallEverywhere(c.fakeCase);
  if (!c.writesDocument) ::unsetenv("FAKE_LIBRARY_DOCUMENT");
  Prepare();
  EXPECT_EQ(f->attrib->GetMaterialMode(), MATERIAL_MODE_INTERNAL);
  EXPECT_EQ(files().groups[0]->document, nullptr);
  if (c.message) {
    EXPECT_TRUE(ConsoleHas(c.message));
    EXPECT_TRUE(ConsoleHas("CreateMaterialFile: failed"));
    EXPECT_EQ(files().groups[0]->written, 0);
  }
  EXPECT_EQ(files().FindMelangeMaterial(StringFromText("0")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, ExchangeFailures,
    ::testing::Values(FailureCase{"NoLibrary", nullptr, "Error: Dll file not exist", true},
                      FailureCase{"CreateAnswersZero", "create0", "Vexal failed to Create Melange Materials", true},
                      FailureCase{"OtherVersion", "dll263", "Different DLL version", true},
                      // The library says it wrote a file that is not there: nothing to load.
                      FailureCase{"NothingWritten", "good", nullptr, false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
