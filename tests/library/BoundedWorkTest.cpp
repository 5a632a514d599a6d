// CreateMelangeMaterialFile does work, and writes a document, in proportion to the
// records it is handed, whatever trees they describe: names shared by many sub-blocks,
// merged structures or shader lists (a diamond per level, with no cycle for the
// reference guard to see), and many such records in one call. A material cut short
// says so; the materials of ordinary records are never cut.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LibraryTestSupport.h"
#include "VEXAL_melange_Interface.h"
#include "VEXAL_melange_WorkBudget.h"

namespace {

std::string Ref(int i) { return std::to_string(i); }

// The first n spellings of a name in upper and lower case letters: the library keeps
// a record's parameter names as written, so each is a parameter of its own.
std::vector<std::string> Spellings(const std::string& name, int n) {
  std::vector<std::string> out;
  for (int mask = 0; static_cast<int>(out.size()) < n && mask < (1 << name.size()); ++mask) {
    std::string s = name;
    for (size_t c = 0; c < s.size(); ++c) {
      if (mask & (1 << c)) s[c] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[c])));
    }
    out.push_back(s);
  }
  return out;
}

std::string Repeat(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += (i ? "," : "") + part;
  return text;
}

// Reflectance layers 2 .. depth + 1 below the root 1, each with `width` sub-blocks that
// all name the next layer.
void SubBlockDiamond(RecordBuilder& b, int depth, int width) {
  b.Text("C4D_CHRFL_RLS", "1").Text("C4D_RLS_REFLAYER_1", "2");
  for (int i = 2; i <= depth + 1; ++i) {
    for (const std::string& s : Spellings("RLCO", width)) b.Text(("C4D_REFLAYER_" + s + "_" + Ref(i)).c_str(), Ref(i + 1).c_str());
  }
  b.Number(("C4D_REFLAYER_ROUGHNESS_" + Ref(depth + 2)).c_str(), 0.5);
}

// Filter shaders 1 .. depth, each merging the next `width` times; the last one holds a
// colour texture, so every path to it makes a shader.
void MergedDiamond(RecordBuilder& b, int depth, int width) {
  b.Text("C4D_CHCOL_TEXTURE", "1");
  for (int i = 1; i <= depth; ++i) {
    for (const std::string& s : Spellings("CURVES", width)) b.Text(("C4D_SHFILTER_" + s + "_" + Ref(i)).c_str(), Ref(i + 1).c_str());
  }
  b.Text(("C4D_SHFILTER_TEXTURE_" + Ref(depth + 1)).c_str(), Ref(depth + 2).c_str());
  b.Number(("C4D_SHCOLOR_BRIGHTNESS_" + Ref(depth + 2)).c_str(), 0.5);
}

// Filter shaders 1 .. depth, each listing the next `width` times in its texture.
void ListDiamond(RecordBuilder& b, int depth, int width) {
  b.Text("C4D_CHCOL_TEXTURE", "1");
  for (int i = 1; i <= depth; ++i) b.Text(("C4D_SHFILTER_TEXTURE_" + Ref(i)).c_str(), Repeat(Ref(i + 1), width).c_str());
}

// One reflectance layer listed `width` times, its colour sub-block's texture a list
// naming one colour shader `width` times.
void LayerList(RecordBuilder& b, int width) {
  b.Text("C4D_CHRFL_RLS", "1").Text("C4D_RLS_REFLAYER_1", Repeat("2", width).c_str());
  b.Text("C4D_REFLAYER_RLCO_2", "3").Text("C4D_RLCOLOR_TEXTURE_3", Repeat("4", width).c_str());
  b.Number("C4D_SHCOLOR_BRIGHTNESS_4", 0.5);
}

// Every shader below a node of the saved document, and every reflectance layer.
int64_t Shaders(const docfile::Json& node) {
  int64_t n = 0;
  if (node.contains("shaders")) {
    for (const auto& s : node.at("shaders")) n += 1 + Shaders(s);
  }
  return n;
}

class BoundedWorkTest : public LibraryTest {
 protected:
  // The call over `count` copies of the record; its result.
  int32_t Create(RecordBuilder& b, int32_t count) {
    b.Version(1, 12);
    records.assign(static_cast<size_t>(count), b.Record());
    params = 0;
    for (const MaterialRecord& r : records) params += r.paramCount;
    KitTestReset();
    std::filesystem::remove(path);   // the library writes only a path nothing has yet
    return CreateMelangeMaterialFile(path.c_str(), folder.Folder().c_str(), records.data(), count, 1.0, 1.0, 3);
  }
  // The units the call may spend: WorkBudget's allowance for every record.
  int64_t Allowed() const {
    return WorkBudget::kUnitsPerParam * params + WorkBudget::kUnitsPerRecord * static_cast<int64_t>(records.size());
  }
  // What the kit was asked to do: parameters set, shaders and layers made.
  static int64_t KitWork() {
    return KitTestCalls(KitFailPoint::NodeSetParam) + KitTestCalls(KitFailPoint::ShaderAlloc) +
           KitTestCalls(KitFailPoint::GradientAlloc) + KitTestCalls(KitFailPoint::ReflectionLayerAdd) +
           KitTestCalls(KitFailPoint::BlendLayerAppend);
  }

  ScratchFolder folder;
  std::string path = folder.File("materials.json");
  ConsoleCapture console;
  std::vector<MaterialRecord> records;
  int64_t params = 0;
};

TEST_F(BoundedWorkTest, HostileTreesCostWorkAndDocumentInProportionToTheirRecords) {
  // A visit sets at most the parameters of one node (a dozen in the test tables) and
  // writes at most one node's worth of document.
  constexpr int64_t kKitCallsPerUnit = 16;
  constexpr int64_t kBytesPerUnit = 1024;
  struct Case {
    const char* what;
    std::function<void(RecordBuilder&)> record;
    int32_t count;
    bool cut;
  } cases[] = {
      {"13 sub-blocks naming the next layer, 9 deep", [](RecordBuilder& b) { SubBlockDiamond(b, 9, 13); }, 1, true},
      {"13 sub-blocks naming the next layer, 18 deep", [](RecordBuilder& b) { SubBlockDiamond(b, 18, 13); }, 1, true},
      {"5 merged structures naming the next shader, 11 deep", [](RecordBuilder& b) { MergedDiamond(b, 11, 5); }, 1, true},
      {"5 merged structures naming the next shader, 22 deep", [](RecordBuilder& b) { MergedDiamond(b, 22, 5); }, 1, true},
      {"a shader list naming the next shader 127 times, 3 deep", [](RecordBuilder& b) { ListDiamond(b, 3, 127); }, 1,
       true},
      {"a layer listed 127 times, its texture a shader 127 times", [](RecordBuilder& b) { LayerList(b, 127); }, 1, true},
      {"a shader spelling one parameter 1000 ways, listed 127 times, 2 deep",
       [](RecordBuilder& b) {
         ListDiamond(b, 2, 127);
         for (const std::string& s : Spellings("BRIGHTNESS", 1000)) b.Number(("C4D_SHCOLOR_" + s + "_3").c_str(), 0.5);
       },
       1, true},
      {"40 records of 13 sub-blocks, 9 deep", [](RecordBuilder& b) { SubBlockDiamond(b, 9, 13); }, 40, true},
      {"40 records of a shader list 127 wide, 3 deep", [](RecordBuilder& b) { ListDiamond(b, 3, 127); }, 40, true},
      {"40 ordinary records: a layer shader of two colour layers",
       [](RecordBuilder& b) {
         b.Text("C4D_CHCOL_TEXTURE", "1").Text("C4D_SHLAYER_SHADERS_1", "2,3");
         b.Number("C4D_SHCOLOR_BRIGHTNESS_2", 0.5).Number("C4D_SHCOLOR_BRIGHTNESS_3", 0.25);
       },
       40, false},
  };
  for (const Case& c : cases) {
    console.Clear();
    RecordBuilder b;
    c.record(b);
    ASSERT_EQ(Create(b, c.count), 1) << c.what;
    const docfile::Json document = LoadDocument(path);
    ASSERT_FALSE(document.is_null()) << c.what;
    int64_t shaders = 0, layers = 0;
    for (const auto& material : document.at("materials")) {
      shaders += Shaders(material);
      if (material.contains("reflectionLayers")) layers += static_cast<int64_t>(material.at("reflectionLayers").size());
    }
    EXPECT_LE(shaders, Allowed()) << c.what;
    EXPECT_LE(layers, Allowed()) << c.what;
    EXPECT_LE(KitWork(), kKitCallsPerUnit * Allowed()) << c.what;
    EXPECT_LE(static_cast<int64_t>(std::filesystem::file_size(path)), kBytesPerUnit * Allowed()) << c.what;
    EXPECT_EQ(console.Count("Warning: Material cut short"), c.cut ? c.count : 0) << c.what;
  }
}

// A plausible record built whole: one image texture through a curves filter, used from
// five places on three levels: the colour, luminance (as a layer of a layer shader) and
// grass channels and two reflectance layers. Sharing one subtree is what real records
// do, and each use builds it anew; should the budget's constants ever cut such a
// record, this is where it shows.
TEST_F(BoundedWorkTest, ARecordSharingOneTextureAcrossChannelsAndLevelsIsBuiltWhole) {
  RecordBuilder b;
  b.Text("C4D_SHFILTER_TEXTURE_1", "2").Text("C4D_SHFILTER_CURVES_1", "3");
  b.Text("C4D_SHIMAGE_FILE_2", "brick.jpg");
  b.Text("C4D_GRADCURVES_MASTER_3", "4").Text("C4D_SPLINESTRUCT_KNOTS_4", "5,6");
  b.Number("C4D_SPLINEKNOT_POSX_5", 0).Number("C4D_SPLINEKNOT_POSY_5", 0.1);
  b.Number("C4D_SPLINEKNOT_POSX_6", 1).Number("C4D_SPLINEKNOT_POSY_6", 0.9);
  b.Text("C4D_CHCOL_TEXTURE", "1");
  b.Text("C4D_CHLUM_TEXTURE", "7").Text("C4D_SHLAYER_SHADERS_7", "8,1").Number("C4D_SHCOLOR_BRIGHTNESS_8", 0.5);
  b.Number("C4D_CHGRA_STATE", 1).Text("C4D_CHGRA_COLTEXTURE", "1");
  b.Text("C4D_CHRFL_RLS", "10").Text("C4D_RLS_REFLAYER_10", "11,12");
  b.Text("C4D_REFLAYER_RLCO_11", "13").Text("C4D_RLCOLOR_TEXTURE_13", "1");
  b.Text("C4D_REFLAYER_RLCO_12", "14").Text("C4D_RLCOLOR_TEXTURE_14", "1");
  ASSERT_EQ(Create(b, 1), 1);
  EXPECT_EQ(console.Count("Warning: Material cut short"), 0);

  const docfile::Json document = LoadDocument(path);
  ASSERT_FALSE(document.is_null());
  // The grass channel makes a grass material of its own.
  ASSERT_EQ(document.at("materials").size(), 2u);
  int64_t shaders = 0;
  for (const auto& material : document.at("materials")) shaders += Shaders(material);
  // Five filters over their image, the layer shader and its colour layer.
  EXPECT_EQ(shaders, 5 * 2 + 2);
  const docfile::Json& material = document.at("materials").at(0);
  ASSERT_TRUE(material.contains("reflectionLayers"));
  EXPECT_EQ(material.at("reflectionLayers").size(), 2u);
}

}  // namespace
