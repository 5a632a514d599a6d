// Records whose layer, reflectance and variation trees name themselves, each other,
// nest without end or fan out at every level: each ends with its message, a bounded
// material and every kit block given back (the fixture counts them).
#include <functional>
#include <string>

#include "MaterialBuildFixture.h"

namespace {

class HostileShaderTreeTest : public MaterialBuildTest {
 protected:
  // Text added to a failure message. It stops after twelve lines, since a record that fans out can
  // log a great many.
  std::string Dump() {
    std::string all;
    for (size_t i = 0; i < console.Lines().size() && i < 12; ++i) all += "\n  " + console.Lines()[i];
    return all;
  }
};

// Node numbers are written in decimal, both as the suffix of a parameter name and as the text that
// refers to a node.
std::string Ref(int i) { return std::to_string(i); }
// Joins copies with commas and puts none in front of the first: Repeat("3", 4) gives "3,3,3,3",
// and zero times gives an empty text.
std::string Repeat(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += (i ? "," : "") + part;
  return text;
}

// Layer shaders 1 .. levels, each listing the next `width` times.
void LayerChain(RecordBuilder& b, int levels, int width) {
  // With width 4, shader 1 lists "2,2,2,2", shader 2 lists "3,3,3,3" and so on, so 40 levels take
  // only 40 parameters but describe 4 to the 40th paths. With 200 levels of width 1, node 65 does
  // have a list of its own, so the "Not found" line expected for it comes from the depth reached,
  // not from a gap in the record.
  for (int i = 1; i <= levels; ++i) b.Text(("C4D_SHLAYER_SHADERS_" + Ref(i)).c_str(), Repeat(Ref(i + 1), width).c_str());
}

// Folders 2 .. levels + 1 under layer shader 1, each holding the next `width` times.
void FolderChain(RecordBuilder& b, int levels, int width) {
  b.Text("C4D_SHLAYER_SHADERS_1", "2");
  // Numbering starts at 2 because node 1 is the layer shader that holds the first folder. The last
  // folder names levels + 2, which this helper gives no parameters.
  for (int i = 2; i <= levels + 1; ++i) {
    b.Text(("C4D_SHFOLDER_SHADERS_" + Ref(i)).c_str(), Repeat(Ref(i + 1), width).c_str());
  }
}

// Variation shaders 1 .. levels, each with one layer whose texture is the next one.
void VariationChain(RecordBuilder& b, int levels) {
  for (int i = 0; i < levels; ++i) {
    // Each variation shader takes four node numbers: shader, colour entry, layer list and layer.
    // The first uses 1 to 4 and its texture names 5, where the second begins. The seventeenth
    // begins at 1 + 4 * 16 = 65, the node at which the deep chain is expected to stop.
    const int v = 1 + 4 * i;
    b.Text(("C4D_SHVARIATION_CV_" + Ref(v)).c_str(), Ref(v + 1).c_str())
        .Text(("C4D_COLVAR_VSH_" + Ref(v + 1)).c_str(), Ref(v + 2).c_str())
        .Text(("C4D_VSH_VAS_" + Ref(v + 2)).c_str(), Ref(v + 3).c_str())
        .Text(("C4D_VAS_TXT_" + Ref(v + 3)).c_str(), Ref(v + 4).c_str());
  }
}

TEST_F(HostileShaderTreeTest, LayerReflectanceAndVariationTreesEndBounded) {
  struct Case {
    const char* what;
    std::function<void(RecordBuilder&)> record;
    // Matched as a prefix of a console line, so the "Too many shaders" cases can leave out what
    // follows the colon.
    const char* line;
  } cases[] = {
      {"a layer shader listing itself", [](RecordBuilder& b) { b.Text("C4D_SHLAYER_SHADERS_1", "1"); },
       "Error: Shader reference leads back to itself: 1"},
      {"two layer shaders listing each other",
       [](RecordBuilder& b) { b.Text("C4D_SHLAYER_SHADERS_1", "2").Text("C4D_SHLAYER_SHADERS_2", "1"); },
       "Error: Shader reference leads back to itself: 1"},
      {"a folder holding itself",
       [](RecordBuilder& b) { b.Text("C4D_SHLAYER_SHADERS_1", "2").Text("C4D_SHFOLDER_SHADERS_2", "2"); },
       "Error: Shader reference leads back to itself: 2"},
      {"a folder holding its layer shader",
       [](RecordBuilder& b) { b.Text("C4D_SHLAYER_SHADERS_1", "2").Text("C4D_SHFOLDER_SHADERS_2", "1"); },
       "Error: Shader reference leads back to itself: 1"},
      {"a deep chain of layer shaders", [](RecordBuilder& b) { LayerChain(b, 200, 1); },
       "Error: Not found Layer SubShader in tree: 65"},
      {"a deep chain of folders", [](RecordBuilder& b) { FolderChain(b, 200, 1); },
       "Error: Not found Layer SubShader in tree: 65"},
      {"a wide diamond of layer shaders", [](RecordBuilder& b) { LayerChain(b, 40, 4); },
       "Fatal: Too many shaders in one material: "},
      {"a wide diamond of folders", [](RecordBuilder& b) { FolderChain(b, 40, 4); },
       "Fatal: Too many shaders in one material: "},
      {"a colorize gradient naming its layer shader",
       [](RecordBuilder& b) { b.Text("C4D_SHLAYER_SHADERS_1", "2").Text("C4D_EFCOLORIZE_GRADIENT_2", "1"); },
       "Error: TypeColorize shader error: EFCOLORIZE_GRADIENT"},
      {"a variation texture naming its own variation shader",
       [](RecordBuilder& b) { VariationChain(b, 1), b.Text("C4D_VAS_TXT_4", "1"); },
       "Error: Shader reference leads back to itself: 1"},
      {"a variation layer list naming its structure",
       [](RecordBuilder& b) {
         // Node 3 is the layer list and names itself as its only layer. The expected message is
         // about its kind, not about a loop.
         b.Text("C4D_SHVARIATION_CV_1", "2").Text("C4D_COLVAR_VSH_2", "3").Text("C4D_VSH_VAS_3", "3");
       },
       "Error: This is not Vari Shader: 3"},
      {"a deep chain of variation shaders", [](RecordBuilder& b) { VariationChain(b, 100); },
       "Error: Not found shader in tree: 65"},
  };
  for (const Case& c : cases) {
    // One capture serves all the cases. Without clearing it, a line logged by an earlier case
    // could satisfy a later one that expects the same text.
    console.Clear();
    RecordBuilder b;
    // Puts node 1 in the colour channel, so the tree each case describes is reached from there.
    b.Text("C4D_CHCOL_TEXTURE", "1");
    c.record(b);
    // The fixture's document holds the material and is freed in TearDown, so the materials of
    // earlier cases stay alive until the test ends.
    BaseMaterial* material = Build(b);
    // Build sets unitLimit from this record's parameter count, so it must be read after Build. The
    // total covers nested shaders too, not just the material's own list.
    EXPECT_LE(ShaderTotal(material), unitLimit) << c.what;
    EXPECT_GE(console.Count(c.line), 1) << c.what << ": " << c.line << Dump();
  }
}

TEST_F(HostileShaderTreeTest, ReflectanceReferencesEndBounded) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> texts;
    const char* line;
    // Loops and repeats count differently. The list "1,2" gives one layer because the root's own
    // number makes none, while "2,2,2,2,2,2,2,2" gives eight: naming a layer again beside itself
    // is no loop, and each mention makes a layer.
    int layers;  // on the material, the transparency layer included
  } cases[] = {
      {"a sub-block naming its own layer", {{"C4D_RLS_REFLAYER_1", "2"}, {"C4D_REFLAYER_RLCO_2", "2"}},
       "Error: Shader reference leads back to itself: 2", 1},
      {"a layer list naming the root", {{"C4D_RLS_REFLAYER_1", "1,2"}, {"C4D_REFLAYER_RLCO_2", "1"}},
       "Error: Shader reference leads back to itself: 1", 1},
      {"a layer texture naming the root", {{"C4D_RLS_REFLAYER_1", "2"}, {"C4D_REFLAYER_RLCO_2", "3"},
                                            {"C4D_RLCOLOR_TEXTURE_3", "1"}},
       "Error: Shader reference leads back to itself: 1", 1},
      {"one layer named many times", {{"C4D_RLS_REFLAYER_1", "2,2,2,2,2,2,2,2"}, {"C4D_REFLAYER_RLCO_2", "3"},
                                       {"C4D_RLCOLOR_TEXTURE_3", "4"}},
       "Error: Not found shader in tree: 4", 8},
  };
  for (const Case& c : cases) {
    console.Clear();
    RecordBuilder b;
    // Node 1 is the root of the reflectance tree here, which is why naming 1 further down leads
    // back to the start.
    b.Text("C4D_CHRFL_RLS", "1");
    for (const auto& [name, text] : c.texts) b.Text(name, text);
    BaseMaterial* material = Build(b);
    // The layer count is checked exactly, so a refused reference must neither add a layer nor cost
    // the material its valid ones.
    EXPECT_EQ(MaterialReflectionLayerTotal(material), c.layers) << c.what;
    EXPECT_GE(console.Count(c.line), 1) << c.what << ": " << c.line << Dump();
  }
}

}  // namespace
