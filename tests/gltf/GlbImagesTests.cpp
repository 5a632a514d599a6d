// The images a GLB holds, through vexal-host as a user runs it: a document keeps its
// building's images wherever it is saved and whoever converts it from wherever, and a
// document from someone else carries none of the user's own files into the GLB.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "GlbDecode.h"
#include "HouseScene.h"
#include "RunProgram.h"
#include "ScratchFolder.h"
#include "TestPaths.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const fs::path kSource = test_paths::SourceDir();
const fs::path kBin = test_paths::BinDir();

std::string Text(const ProgramRun& run) {
  return "exit status " + std::to_string(run.exitStatus) + "\n" + run.out + "--- standard error:\n" + run.err;
}

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every pixel, RGBA, of an image file's bytes; empty when they are no image.
std::vector<unsigned char> Pixels(const std::string& bytes) {
  int width = 0, height = 0, channels = 0;
  unsigned char* p = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           static_cast<int>(bytes.size()), &width, &height, &channels, 4);
  if (!p) return {};
  std::vector<unsigned char> out(p, p + size_t(width) * size_t(height) * 4);
  stbi_image_free(p);
  return out;
}

// A PNG of w x 1 pixels of one colour.
std::string Png(int width, unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> rgb(size_t(width) * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
  std::string out;
  stbi_write_png_to_func(
      [](void* to, void* data, int size) { static_cast<std::string*>(to)->append(static_cast<char*>(data), size); },
      &out, width, 1, 3, rgb.data(), width * 3);
  return out;
}

// The GLB's images by name, each its file's bytes as the GLB holds them.
std::map<std::string, std::string> ImagesOf(const fs::path& glb) {
  const glbdecode::File f = glbdecode::Read(glb.string());
  std::map<std::string, std::string> images;
  for (const json& image : f.gltf.value("images", json::array())) {
    const std::vector<unsigned char> bytes = glbdecode::ViewBytes(f, image["bufferView"]);
    images[image["name"]] = std::string(bytes.begin(), bytes.end());
  }
  return images;
}

ProgramRun Host(const fs::path& in, const fs::path& config, const std::vector<std::string>& args) {
  std::vector<std::string> command = {(kBin / "vexal-host").string()};
  command.insert(command.end(), args.begin(), args.end());
  return RunProgram(command, RunOptions().In(in.string()).Set("XDG_CONFIG_HOME", config.string()));
}

// --- the building's images, wherever its document goes --------------------------------

// The scene lies in p/, so its images go into p/tex; a document merged into one in save/
// puts them into save/tex. The conversion's working folder (w/) holds a decoy of each
// image under its name, and so does its tex/: neither is ever taken.
struct Place {
  const char* name;
  const char* scene;                // an example, copied into p/
  const char* importIn;             // the import's working folder
  std::vector<std::string> import;  // the import's call, from there
  const char* convertIn;            // the conversion's working folder; empty: the import's call saved the GLB
  std::vector<std::string> convert;
  const char* glb;       // the GLB, from the case's folder
  const char* textures;  // the texture folder the images went into, from the case's folder
  const char* movedTo = nullptr;  // p/ moved there between the import and the conversion
  bool otherPreferences = false;  // the conversion runs with a preferences folder of its own
};

const Place kPlaces[] = {
    {"SavedBesideTheScene",
     "house.VEXAL",
     ".",
     {"--save", "p/doc.json", "open", "p/house.VEXAL"},
     "w",
     {"--doc", "../p/doc.json", "--save", "doc.glb"},
     "w/doc.glb",
     "p/tex"},
    {"SavedInAnotherFolder",
     "house.VEXAL",
     ".",
     {"--save", "save/doc.json", "open", "p/house.VEXAL"},
     "w",
     {"--doc", "../save/doc.json", "--save", "../save/doc.glb"},
     "save/doc.glb",
     "p/tex"},
    {"ImportedInTheProjectSavedAbove",
     "house.VEXAL",
     "p",
     {"--save", "../save/doc.json", "open", "house.VEXAL"},
     "save",
     {"--doc", "doc.json", "--save", "doc.glb"},
     "save/doc.glb",
     "p/tex"},
    {"ImportedFromASiblingFolder",
     "house.VEXAL",
     "w",
     {"--save", "../save/doc.json", "open", "../p/house.VEXAL"},
     "w",
     {"--doc", "../save/doc.json", "--save", "doc.glb"},
     "w/doc.glb",
     "p/tex"},
    {"InternalMaterialsSavedElsewhere",
     "cabin-2.10.VEXAL",
     ".",
     {"--save", "save/doc.json", "open", "p/cabin-2.10.VEXAL"},
     "w",
     {"--doc", "../save/doc.json", "--save", "doc.glb"},
     "w/doc.glb",
     "p/tex"},
    {"NeverSaved", "house.VEXAL", "w", {"--save", "doc.glb", "open", "../p/house.VEXAL"}, "", {}, "w/doc.glb", "p/tex"},
    {"MergedIntoALoadedDocumentStraightToGlb",
     "house.VEXAL",
     "w",
     {"--doc", "../save/base.json", "--save", "../save/merged.glb", "merge", "../p/house.VEXAL"},
     "",
     {},
     "save/merged.glb",
     "save/tex"},
    {"MergedIntoALoadedDocumentThenConverted",
     "house.VEXAL",
     "w",
     {"--doc", "../save/base.json", "--save", "../save/merged.json", "merge", "../p/house.VEXAL"},
     "w",
     {"--doc", "../save/merged.json", "--save", "merged.glb"},
     "w/merged.glb",
     "save/tex"},
    // The document converted in its own folder by its bare name, as docs/glb.md spells it:
    // the folder the import recorded is no longer there, or no import of this user's.
    {"ConvertedByItsBareNameAfterTheProjectMoved",
     "house.VEXAL",
     "p",
     {"--save", "house.json", "open", "house.VEXAL"},
     "q",
     {"--doc", "house.json", "--save", "house.glb"},
     "q/house.glb",
     "q/tex",
     "q"},
    {"ConvertedByItsBareNameWithOtherPreferences",
     "house.VEXAL",
     "p",
     {"--save", "house.json", "open", "house.VEXAL"},
     "p",
     {"--doc", "house.json", "--save", "house.glb"},
     "p/house.glb",
     "p/tex",
     nullptr,
     true},
};

void PrintTo(const Place& p, std::ostream* out) { *out << p.name; }

class GlbImagesWherever : public ::testing::TestWithParam<Place> {};

// The GLB holds each image the import extracted, pixel for pixel as extracted (each once
// as it is; a bump's normal map besides), and nothing of a decoy.
TEST_P(GlbImagesWherever, TheGlbHoldsTheBuildingsImages) {
  const Place& c = GetParam();
  const ScratchFolder scratch("vexal-glb-images");
  const fs::path root = fs::canonical(scratch.Path());
  for (const char* folder : {"p", "save", "w/tex"}) fs::create_directories(root / folder);
  fs::copy_file(kSource / "examples" / c.scene, root / "p" / c.scene);
  // A document with nothing in it yet, to merge into.
  std::ofstream(root / "save/base.json") << R"({"format": "vexal-document", "version": 1})";
  for (const char* decoy : {"w/brick.bmp", "w/oak.bmp", "w/tex/brick.bmp", "w/tex/oak.bmp"})
    std::ofstream(root / decoy, std::ios::binary) << Png(3, 0, 255, 0);

  const ProgramRun import = Host(root / c.importIn, root / "config", c.import);
  ASSERT_EQ(import.exitStatus, 0) << Text(import);
  if (c.movedTo) fs::rename(root / "p", root / c.movedTo);
  if (*c.convertIn) {
    const ProgramRun convert =
        Host(root / c.convertIn, root / (c.otherPreferences ? "other-config" : "config"), c.convert);
    ASSERT_EQ(convert.exitStatus, 0) << Text(convert);
    EXPECT_EQ(convert.out.find("Warning:"), std::string::npos) << Text(convert);
  }

  std::map<std::string, std::string> extracted;
  for (const auto& entry : fs::directory_iterator(root / c.textures))
    extracted[entry.path().filename().string()] = Bytes(entry.path());
  ASSERT_EQ(extracted.size(), 2u) << "brick.bmp and oak.bmp";
  const std::map<std::string, std::string> images = ImagesOf(root / c.glb);
  for (const auto& [name, bytes] : extracted) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(images.count(name)) << "the GLB holds the image";
    const std::vector<unsigned char> pixels = Pixels(bytes);
    ASSERT_FALSE(pixels.empty());
    EXPECT_TRUE(Pixels(images.at(name)) == pixels) << "pixel for pixel the extracted file";
  }
  for (const auto& [name, bytes] : images)
    EXPECT_TRUE(extracted.count(name) || name.ends_with(" (bump)")) << name << " is none of the building's";
}

INSTANTIATE_TEST_SUITE_P(Places, GlbImagesWherever, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<Place>& info) { return std::string(info.param.name); });

// --- a document from someone else ------------------------------------------------------

constexpr int kPolygonObject = 5100, kUvwTag = 5671, kTextureTag = 5616, kMaterial = 5703, kBitmap = 5833;

json Data(json entries = json::array()) { return {{"id", 0}, {"entries", std::move(entries)}}; }

// A triangle drawn with the material numbered `material` in the document's order (it
// and its two tags are three nodes).
json Wall(const std::string& name, int material) {
  const json tag = {{"name", ""}, {"bits", 0}};
  json uvw = tag, texture = tag;
  uvw["type"] = kUvwTag;
  uvw["data"] = Data();
  uvw["entries"] = {{0.0, 0.0, 0.0, 0.0, -1.0, 0.0, 1.0, -1.0, 0.0, 1.0, -1.0, 0.0}};
  texture["type"] = kTextureTag;
  texture["data"] = Data({{{"id", 1010}, {"type", "link"}, {"value", material}}});
  return {{"type", kPolygonObject},
          {"name", name},
          {"bits", 0},
          {"data", Data()},
          {"position", {0.0, 0.0, 0.0}},
          {"points", {{0.0, 0.0, 0.0}, {0.0, 100.0, 0.0}, {100.0, 100.0, 0.0}}},
          {"polygons", {{0, 1, 2, 2}}},
          {"tags", {uvw, texture}},
          {"children", json::array()}};
}

// A material whose colour is the image at `path` (its bitmap shader the next node).
json Material(const std::string& name, int number, const std::string& path) {
  const json shader = {{"type", kBitmap},
                       {"name", ""},
                       {"bits", 0},
                       {"data", Data({{{"id", 1000}, {"type", "path"}, {"value", path}}})},
                       {"shaders", json::array()}};
  return {{"type", kMaterial},
          {"name", name},
          {"bits", 0},
          {"data", Data({{{"id", 8000}, {"type", "link"}, {"value", number + 1}}})},
          {"shaders", {shader}}};
}

// Two walls: "Own", whose image lies in the document's tex/, and "Stranger", whose image
// the document names as the row says.
json Document(const std::string& strangerImage) {
  return {{"format", "vexal-document"},
          {"version", 1},
          {"objects", {Wall("Own", 6), Wall("Stranger", 8)}},
          {"materials", {Material("Own", 6, "tex/own.png"), Material("Stranger", 8, strangerImage)}}};
}

// A user's image (decoy/private.png, beside the document's folder d/) named by a
// document: by its whole path, by "..", through a link in the document's tex/ to it or to
// its folder. Each is left out with its line, which --quiet keeps, the material saved
// with its colour, and the GLB holds not a byte of it; the document's own image is in.
// --images-from lets the named folder in. A relative name is the document's folder's,
// never the working folder's (which holds the same image under that name).
TEST(GlbImagesOfAStranger, AnImageOutsideTheDocumentsFoldersIsLeftOutWithItsLine) {
  const ScratchFolder scratch("vexal-glb-stranger");
  // Its real place: the lines name what the document names, joined to the real folder it
  // was loaded from.
  const fs::path root = fs::canonical(scratch.Path()), decoy = root / "decoy" / "private.png";
  const auto outside = [](const fs::path& named) {
    return "Warning: GLB: the image " + named.string() +
           " of the material \"Stranger\" lies outside the document's folders: its material is saved without it";
  };
  const struct {
    const char* name;
    std::string image;              // as the document names it
    std::vector<std::string> more;  // more of the call
    std::string line;               // what the run says of it; empty: nothing, the decoy goes in
    std::string from = "w";         // the working folder, and the GLB's
    std::string doc = "../d/doc.json";
  } rows[] = {
      {"a whole path", decoy.string(), {}, outside(decoy)},
      {"up a folder", "../decoy/private.png", {}, outside(root / "d/../decoy/private.png")},
      {"a link in tex", "tex/link.png", {}, outside(root / "d/tex/link.png")},
      {"a link to a folder", "tex/pictures/private.png", {}, outside(root / "d/tex/pictures/private.png")},
      // A document saved before its paths were its own named them from the folder the
      // import ran in: the same name there is not taken for it.
      {"a path of the working folder, in a document saved before",
       "decoy/private.png",
       {},
       "Warning: GLB: the texture " + (root / "d/decoy/private.png").string() +
           " of the material \"Stranger\" cannot be read: no such file; its base colour alone is saved"},
      {"a whole path, its folder let in", decoy.string(), {"--images-from", (root / "decoy").string()}, ""},
      {"a link, its folder let in", "tex/link.png", {"--images-from", "../decoy"}, ""},
      // A document named by its bare name lies in the working folder: its own image is in,
      // and what leads out of its folder still is not.
      {"by its bare name in its folder, up a folder", "../decoy/private.png", {},
       outside(root / "d/../decoy/private.png"), "d", "doc.json"},
      {"by its bare name in its folder, a whole path", decoy.string(), {}, outside(decoy), "d", "doc.json"},
      {"by its bare name in its folder, a link in tex", "tex/link.png", {}, outside(root / "d/tex/link.png"), "d",
       "doc.json"},
  };
  const std::string secret = Png(5, 200, 10, 30), own = Png(2, 0, 0, 255);
  fs::create_directories(root / "decoy");
  fs::create_directories(root / "d/tex");
  fs::create_directories(root / "w/decoy");
  std::ofstream(decoy, std::ios::binary) << secret;
  std::ofstream(root / "w/decoy/private.png", std::ios::binary) << secret;
  std::ofstream(root / "d/tex/own.png", std::ios::binary) << own;
  fs::create_symlink(decoy, root / "d/tex/link.png");
  fs::create_directory_symlink(root / "decoy", root / "d/tex/pictures");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool in = row.line.empty();
    std::ofstream(root / "d/doc.json") << Document(row.image).dump();
    std::vector<std::string> call = {"--quiet", "--doc", row.doc, "--save", "out.glb"};
    call.insert(call.end(), row.more.begin(), row.more.end());
    const ProgramRun run = Host(root / row.from, root / "config", call);
    ASSERT_EQ(run.exitStatus, 0) << Text(run);
    const std::vector<std::string> said =
        in ? std::vector<std::string>{"result: 0"} : std::vector<std::string>{row.line, "result: 0"};
    EXPECT_EQ(run.OutLines(), said);
    const fs::path out = root / row.from / "out.glb";
    const std::map<std::string, std::string> images = ImagesOf(out);
    ASSERT_TRUE(images.count("own.png"));
    EXPECT_EQ(images.at("own.png"), own);
    EXPECT_EQ(images.size(), in ? 2u : 1u);
    EXPECT_EQ(Bytes(out).find(secret) != std::string::npos, in);
    const glbdecode::File glb = glbdecode::Read(out.string());
    for (const json& m : glb.gltf["materials"]) {
      if (m["name"] == "Stranger") {
        EXPECT_EQ(m["pbrMetallicRoughness"].contains("baseColorTexture"), in) << "drawn with its colour";
      }
    }
  }
}

// --- a texture folder a document names ------------------------------------------------

constexpr int kNull = 5140, kImportTag = 1027290, kTextureFolderUsed = 30305;

// Document(image) with an import's root whose tag says the import used `folder`: the
// root and its tag come before the materials, which move on by two.
json WithImportTag(const std::string& image, const std::string& folder) {
  json doc = Document(image);
  doc["objects"] = {Wall("Own", 8), Wall("Stranger", 10)};
  doc["materials"] = {Material("Own", 8, "tex/own.png"), Material("Stranger", 10, image)};
  const json tag = {{"type", kImportTag},
                    {"name", ""},
                    {"bits", 0},
                    {"data", Data({{{"id", kTextureFolderUsed}, {"type", "path"}, {"value", folder}}})}};
  doc["objects"].push_back({{"type", kNull},
                            {"name", "forged"},
                            {"bits", 0},
                            {"data", Data()},
                            {"position", {0.0, 0.0, 0.0}},
                            {"tags", {tag}},
                            {"children", json::array()}});
  return doc;
}

// A document whose import tag names a folder outside its own (s/tex, beside the scene
// s/house.VEXAL) and whose material names the user's image there by its whole path. The
// folder counts only where this user's own import used it: an import run with the same
// preferences folder (XDG_CONFIG_HOME) before, in another process and working folder, or
// --images-from. An import by someone else (another preferences folder), an import in
// the same run whose own folder is another, or a tag naming "/" lets nothing in: the GLB
// holds no byte of the image, and the lines say so under --quiet.
TEST(GlbImagesOfAStranger, ATextureFolderCountsOnlyWhereTheUsersOwnImportUsedIt) {
  const ScratchFolder scratch("vexal-glb-forged");
  const fs::path root = fs::canonical(scratch.Path());
  const fs::path folder = root / "s/tex", decoy = folder / "private.png";
  const std::string secret = Png(5, 200, 10, 30), own = Png(2, 0, 0, 255);
  fs::create_directories(folder);
  fs::create_directories(root / "d/tex");
  fs::create_directories(root / "w");
  fs::create_directories(root / "p");
  fs::copy_file(kSource / "examples/house.VEXAL", root / "s/house.VEXAL");
  fs::copy_file(kSource / "examples/house.VEXAL", root / "p/house.VEXAL");
  std::ofstream(decoy, std::ios::binary) << secret;
  std::ofstream(root / "d/tex/own.png", std::ios::binary) << own;
  const auto leftOut = [&](const fs::path& named) {
    return std::vector<std::string>{
        "Warning: GLB: the image " + decoy.string() +
            " of the material \"Stranger\" lies outside the document's folders: its material is saved without it",
        "Warning: GLB: the document names the texture folder " + named.string() +
            ", which none of this user's imports used: its images are left out (--images-from " + named.string() +
            " lets them in)",
        "result: 0"};
  };
  enum class Import { None, Same, OtherConfig };
  const struct {
    const char* name;
    std::string tagFolder;          // what the import tag names
    Import before;                  // s/house.VEXAL imported before, from p/, saving p/x.json
    std::vector<std::string> more;  // more of the conversion's call (before its save)
    std::vector<std::string> said;  // the conversion's standard output; {"result: 0"}: taken
  } rows[] = {
      {"a folder no import of the user's used", folder.string(), Import::None, {}, leftOut(folder)},
      {"the same folder named another way", (root / "d/../s/./tex").string(), Import::None, {}, leftOut(folder)},
      {"the whole disk", "/", Import::None, {}, leftOut("/")},
      {"a folder another user's import used", folder.string(), Import::OtherConfig, {}, leftOut(folder)},
      // The run's own merge records p/tex: the loaded document's s/tex is still no import's.
      {"a folder named by the document a run merges into",
       folder.string(),
       Import::None,
       {"merge", (root / "p/house.VEXAL").string()},
       leftOut(folder)},
      {"a folder the user's own import used", folder.string(), Import::Same, {}, {"result: 0"}},
      {"named another way, the user's import used it",
       (root / "d/../s/./tex").string(),
       Import::Same,
       {},
       {"result: 0"}},
      {"a folder let in by --images-from",
       folder.string(),
       Import::None,
       {"--images-from", folder.string()},
       {"result: 0"}},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path config = root / ("config-" + std::to_string(++n));
    if (row.before != Import::None) {
      const fs::path importConfig = row.before == Import::Same ? config : root / ("other-" + std::to_string(n));
      const ProgramRun import =
          Host(root / "p", importConfig, {"--quiet", "--save", "x.json", "open", "../s/house.VEXAL"});
      ASSERT_EQ(import.exitStatus, 0) << Text(import);
      ASSERT_TRUE(fs::exists(folder / "brick.bmp")) << "the import used s/tex";
    }
    std::ofstream(root / "d/doc.json") << WithImportTag(decoy.string(), row.tagFolder).dump();
    std::vector<std::string> call = {"--quiet", "--doc", "../d/doc.json", "--save", "out.glb"};
    call.insert(call.end() - 2, row.more.begin(), row.more.end());
    const ProgramRun run = Host(root / "w", config, call);
    ASSERT_EQ(run.exitStatus, 0) << Text(run);
    EXPECT_EQ(run.OutLines(), row.said) << Text(run);
    const bool taken = row.said.size() == 1;
    const std::map<std::string, std::string> images = ImagesOf(root / "w/out.glb");
    EXPECT_EQ(images.count("private.png"), taken ? 1u : 0u);
    EXPECT_EQ(Bytes(root / "w/out.glb").find(secret) != std::string::npos, taken);
    // What a run lets in it never keeps for the next unless its own import used it.
    const std::string list = fs::exists(config / "vexal-host/texture-folders.json")
                                 ? Bytes(config / "vexal-host/texture-folders.json")
                                 : std::string();
    EXPECT_EQ(list.find("\"" + folder.string() + "\"") != std::string::npos, row.before == Import::Same) << list;
  }
}

// The list of texture folders is anyone's file too: one that cannot be used (not the
// list's text, a path that is not a real one, more folders than it keeps) is moved aside
// with one line and only the run's own import counts; a sound list keeps the most recent
// folders, the oldest dropped.
TEST(GlbImagesOfAStranger, TheListOfTextureFoldersIsReadAsAnyonesFile) {
  const ScratchFolder scratch("vexal-glb-list");
  const fs::path root = fs::canonical(scratch.Path());
  fs::create_directories(root / "s");
  fs::copy_file(kSource / "examples/house.VEXAL", root / "s/house.VEXAL");
  const auto listOf = [](const std::vector<std::string>& folders) {
    return json{{"format", "vexal-host-texture-folders"}, {"version", 1}, {"folders", folders}}.dump();
  };
  std::vector<std::string> full;
  for (int i = 0; i < 256; ++i) full.push_back("/old/" + std::to_string(i));
  const struct {
    const char* name;
    std::string list;
    std::string why;  // empty: the list is sound
  } rows[] = {
      {"not JSON", "{\"format\": ", "syntax error"},
      {"another format", json{{"format", "vexal-document"}, {"version", 1}}.dump(),
       "format: not vexal-host-texture-folders"},
      {"a relative path", listOf({"/a", "tex"}), "folders[1]: not a folder's real path"},
      {"a path with ..", listOf({"/a/../etc"}), "folders[0]: not a folder's real path"},
      {"a number", json{{"format", "vexal-host-texture-folders"}, {"version", 1}, {"folders", {1}}}.dump(),
       "folders[0]"},
      {"too many", listOf([&] {
         auto more = full;
         more.push_back("/old/x");
         return more;
       }()),
       "folders: more than 256 folders"},
      {"full", listOf(full), ""},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path config = root / ("config-" + std::to_string(++n)), list = config / "vexal-host/texture-folders.json";
    fs::create_directories(list.parent_path());
    std::ofstream(list, std::ios::binary) << row.list;
    fs::remove_all(root / "s/tex");
    const ProgramRun run = Host(root / "s", config, {"--quiet", "--save", "doc.glb", "open", "house.VEXAL"});
    ASSERT_EQ(run.exitStatus, 0) << Text(run);
    EXPECT_EQ(ImagesOf(root / "s/doc.glb").size(), 2u) << "the run's own import counts";
    const std::string said = "vexal-host: Warning: the list of texture folders " + list.string() + " cannot be used (";
    const size_t at = run.err.find(said);
    EXPECT_EQ(at != std::string::npos, !row.why.empty()) << run.err;
    if (at != std::string::npos) {
      EXPECT_NE(run.err.find(row.why, at), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find(said, at + 1), std::string::npos) << "one line";
      EXPECT_EQ(Bytes(fs::path(list.string() + ".damaged")), row.list) << "kept aside as it was";
    }
    json kept;
    ASSERT_NO_THROW(kept = json::parse(Bytes(list)));
    std::vector<std::string> expected;
    if (row.why.empty()) expected.assign(full.begin() + 1, full.end());
    expected.push_back((root / "s/tex").string());
    EXPECT_EQ(kept["folders"].get<std::vector<std::string>>(), expected);
  }
}

// --- where a stranger's scene's images are found ---------------------------------------

namespace sw = scenewriter;

std::vector<uint8_t> BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

int CountLines(const ProgramRun& run, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : run.OutLines()) n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

// A stranger's scene in the engine material mode: its last material's colour is the image
// `text` names, the one before it the image "wood.png" (each a C4D_SHIMAGE_FILE_1);
// `textures` the images the scene holds.
sw::Scene SceneNaming(const std::string& text, std::vector<sw::Texture> textures) {
  sw::Scene s = house::HouseScene();
  s.materialEngineLevel = 3;
  s.lights.clear();
  s.textures = std::move(textures);
  s.materials.resize(s.shaders.size());
  for (sw::ParamBlock& b : s.materials)
    b.params = {sw::Param::Number("C4D_VER_MAIN", 1), sw::Param::Number("C4D_VER_SUB", 12)};
  for (const auto& [block, image] : {std::pair{s.materials.size() - 2, std::string("wood.png")},
                                     std::pair{s.materials.size() - 1, text}}) {
    s.materials[block].params.push_back(sw::Param::String("C4D_CHCOL_TEXTURE", "1"));
    s.materials[block].params.push_back(sw::Param::String("C4D_SHIMAGE_FILE_1", image));
  }
  return s;
}

// The bitmap paths of a document's materials, in their order.
std::vector<std::string> BitmapPaths(const json& doc) {
  std::vector<std::string> paths;
  std::function<void(const json&)> visit = [&](const json& node) {
    for (const json& shader : node.value("shaders", json::array())) {
      if (shader.value("type", 0) == kBitmap)
        for (const json& entry : shader["data"]["entries"])
          if (entry.value("id", 0) == 1000) paths.push_back(entry["value"].is_string() ? entry["value"] : "");
      visit(shader);
    }
  };
  for (const json& m : doc.value("materials", json::array())) visit(m);
  return paths;
}

// The images' bytes the GLB holds, in its order.
std::vector<std::string> ImageBytesOf(const fs::path& glb) {
  std::vector<std::string> bytes;
  for (const auto& [name, image] : ImagesOf(glb)) bytes.push_back(image);
  return bytes;
}

bool Holds(const std::vector<std::string>& images, const std::string& image) {
  return std::find(images.begin(), images.end(), image) != images.end();
}

// What a user does with a stranger's scene in its folder s/: imports it there to
// doc.json, then converts that by its bare name to doc.glb, both with --quiet.
struct Imported {
  ProgramRun import, convert;
  json doc;
  std::vector<std::string> images;  // the GLB's
};
Imported ImportAndConvert(const fs::path& root, const sw::Scene& scene) {
  Imported out;
  EXPECT_TRUE(sw::WriteFile(scene, (root / "s/stranger.VEXAL").string()));
  out.import = Host(root / "s", root / "config", {"--save", "doc.json", "open", "stranger.VEXAL"});
  EXPECT_EQ(out.import.exitStatus, 0) << Text(out.import);
  EXPECT_NE(out.import.out.find("C4D Engine Material Mode!"), std::string::npos) << Text(out.import);
  out.doc = json::parse(Bytes(root / "s/doc.json"), nullptr, false);
  out.convert = Host(root / "s", root / "config", {"--quiet", "--doc", "doc.json", "--save", "doc.glb"});
  EXPECT_EQ(out.convert.exitStatus, 0) << Text(out.convert);
  if (fs::exists(root / "s/doc.glb")) out.images = ImageBytesOf(root / "s/doc.glb");
  return out;
}

// An exporter that references its images keeps their folders: a text of folders below
// the texture folder finds its file there, joined whole, before the file of its last name
// in the folder itself (another image, the decoy). A text that leaves the folder ("..",
// from the root, a link on the way or at its end) is never followed: the file of its last
// name is taken, and the user's file where the text leads stays out of the document and
// the GLB. Before, every text was looked for by its last name alone.
TEST(GlbImagesOfAStrangersScene, AnImageTextOfFoldersFindsItsFileBelowTheTextureFolder) {
  const ScratchFolder scratch("vexal-glb-folders");
  const fs::path root = fs::canonical(scratch.Path()), tex = root / "s/tex", outside = root / "x";
  const std::string below = Png(2, 0, 200, 0), flat = Png(3, 0, 0, 200), secret = Png(5, 200, 10, 30),
                    wood = Png(4, 120, 80, 40);
  const auto put = [](const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  };
  const struct {
    const char* name;
    std::string text;             // the last material's C4D_SHIMAGE_FILE_1
    std::function<void()> plant;  // what lies where, besides tex/tex_01.png (flat) and x/ (secret)
    std::string file;             // the file the bitmap names, from s/
  } rows[] = {
      {"a folder below", "Textures/tex_01.png", [&] { put(tex / "Textures/tex_01.png", below); },
       "tex/Textures/tex_01.png"},
      {"in the scene's spelling", "Textures\\tex_01.png", [&] { put(tex / "Textures/tex_01.png", below); },
       "tex/Textures/tex_01.png"},
      {"two folders, a dot among them", "./Textures/oak/tex_01.png",
       [&] { put(tex / "Textures/oak/tex_01.png", below); }, "tex/Textures/oak/tex_01.png"},
      {"no file below: by its last name", "Textures/tex_01.png", [] {}, "tex/tex_01.png"},
      {"up out of the folder", "../../x/tex_01.png", [] {}, "tex/tex_01.png"},
      {"down a folder and up out of it", "Textures/../../x/tex_01.png",
       [&] { put(tex / "Textures/keep", ""); }, "tex/tex_01.png"},
      {"from the root", (outside / "tex_01.png").string(), [] {}, "tex/tex_01.png"},
      {"from a drive", "C:Textures\\tex_01.png", [&] { put(tex / "C:Textures/tex_01.png", secret); },
       "tex/tex_01.png"},
      {"a link on the way that leads out", "Linked/tex_01.png",
       [&] { fs::create_directory_symlink(outside, tex / "Linked"); }, "tex/tex_01.png"},
      {"a link at its end that leads out", "Textures/tex_01.png",
       [&] {
         fs::create_directories(tex / "Textures");
         fs::create_symlink(outside / "tex_01.png", tex / "Textures/tex_01.png");
       },
       "tex/tex_01.png"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root / "s");
    put(outside / "tex_01.png", secret);
    put(tex / "tex_01.png", flat);
    put(tex / "wood.png", wood);
    row.plant();
    const Imported run = ImportAndConvert(root, SceneNaming(row.text, {}));
    // The document's materials come in the order the scene's last one first.
    ASSERT_EQ(BitmapPaths(run.doc), (std::vector<std::string>{row.file, "tex/wood.png"}));
    EXPECT_EQ(run.doc.dump().find(outside.string()), std::string::npos);
    EXPECT_EQ(run.convert.OutLines(), std::vector<std::string>{"result: 0"});
    EXPECT_EQ(run.images.size(), 2u);
    EXPECT_TRUE(Holds(run.images, wood));
    EXPECT_TRUE(Holds(run.images, Bytes(root / "s" / row.file))) << "the GLB holds the file taken";
    EXPECT_FALSE(Holds(run.images, secret)) << "the GLB holds the user's file";
    EXPECT_EQ(Bytes(outside / "tex_01.png"), secret);
  }
}

// A text of the exporter's own folders (C:\Users\...\tex_01.png, absolute, with "..")
// whose scene holds its image under another path finds that image by its last name, in
// any case: it is extracted and the GLB draws the material with it. Where two of the
// scene's images share that name, the line that says a path was cut names the file used.
// A user's file where the text leads is never taken. Before, the whole text had to be an
// image's path: nothing was extracted and the material was drawn without its image.
TEST(GlbImagesOfAStrangersScene, AnImageTextFindsTheScenesImageByItsLastName) {
  const ScratchFolder scratch("vexal-glb-last-name");
  const fs::path root = fs::canonical(scratch.Path()), outside = root / "x";
  const std::string own = Png(2, 0, 200, 0), other = Png(3, 0, 0, 200), secret = Png(5, 200, 10, 30),
                    wood = Png(4, 120, 80, 40);
  const std::string byPath = "Warning: the scene names the texture ";
  const std::vector<sw::Texture> held = {{"tex_01", "textures/tex_01.png", BytesOf(own), {}},
                                         {"wood", "wood.png", BytesOf(wood), {}}};
  const std::vector<sw::Texture> twin = {{"first", "a/tex_01.png", BytesOf(other), {}}};
  const struct {
    const char* name;
    std::string text;                // the last material's C4D_SHIMAGE_FILE_1
    std::vector<sw::Texture> extra;  // the scene's images before the others
    std::string file;                // in tex/, the file the bitmap names
    std::string image;               // its bytes
  } rows[] = {
      {"a Windows path", "C:\\Users\\me\\Documents\\tex_01.png", {}, "tex_01.png", own},
      {"in another case", "C:\\Users\\me\\TEX_01.PNG", {}, "tex_01.png", own},
      {"from the root, the user's file there", (outside / "tex_01.png").string(), {}, "tex_01.png", own},
      {"up out of the folder, the user's file there", "../../x/tex_01.png", {}, "tex_01.png", own},
      // The first of the scene's images of that name.
      {"two images of its name", "D:\\work\\b\\tex_01.png", twin, "tex_01.png", other},
      {"its path, a second image of its name", "textures/tex_01.png", twin, "tex_01-2.png", own},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root / "s");
    fs::create_directories(root / "s");
    fs::create_directories(outside);
    std::ofstream(outside / "tex_01.png", std::ios::binary) << secret;
    std::vector<sw::Texture> textures = row.extra;
    textures.insert(textures.end(), held.begin(), held.end());
    const Imported run = ImportAndConvert(root, SceneNaming(row.text, textures));
    EXPECT_EQ(CountLines(run.import, byPath), 1) << Text(run.import);
    EXPECT_EQ(CountLines(run.import, byPath + row.text + " by a path: only its name, " + row.file + ", is used"), 1)
        << Text(run.import);
    EXPECT_EQ(CountLines(run.import, "Warning: Extract texture failed"), 0) << Text(run.import);
    ASSERT_EQ(BitmapPaths(run.doc), (std::vector<std::string>{"tex/" + row.file, "tex/wood.png"}));
    EXPECT_EQ(Bytes(root / "s/tex" / row.file), row.image);
    EXPECT_EQ(run.convert.OutLines(), std::vector<std::string>{"result: 0"});
    EXPECT_TRUE(Holds(run.images, row.image)) << "the GLB draws the material with the scene's image";
    EXPECT_TRUE(Holds(run.images, wood));
    EXPECT_FALSE(Holds(run.images, secret));
    EXPECT_EQ(Bytes(outside / "tex_01.png"), secret);
  }
}

// The GLB holds only an image that decodes: a damaged PNG or JPEG, in the texture folder
// or held by the scene and extracted there, is left out with a line that names it and
// says why, its material drawn without it, in the plain and the compressed GLB; the other
// material keeps its whole PNG, which is decoded the same way. Before, the damaged bytes
// went into the GLB as they were, and the page that draws it stopped.
TEST(GlbImagesOfAStrangersScene, AnImageThatDoesNotDecodeStaysOutOfTheGlb) {
  const ScratchFolder scratch("vexal-glb-damaged");
  const fs::path root = fs::canonical(scratch.Path()), tex = root / "s/tex";
  const std::string whole = Png(64, 10, 20, 30), wood = Png(4, 120, 80, 40);
  const std::string cutPng = whole.substr(0, whole.size() / 2);
  const std::string badJpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(64, 'x');
  const struct {
    const char* name;
    std::string file;   // its name, the material's text
    std::string bytes;  // the damaged file
    bool held;          // the scene holds it; else it lies in tex/
  } rows[] = {
      {"a cut PNG in the texture folder", "tex_01.png", cutPng, false},
      {"a cut PNG the scene holds", "tex_01.png", cutPng, true},
      {"a JPEG of no image in the texture folder", "tex_01.jpg", badJpeg, false},
      {"a JPEG of no image the scene holds", "tex_01.jpg", badJpeg, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root / "s");
    fs::create_directories(tex);
    std::vector<sw::Texture> textures = {{"wood", "wood.png", BytesOf(wood), {}}};
    if (row.held)
      textures.push_back({"damaged", row.file, BytesOf(row.bytes), {}});
    else
      std::ofstream(tex / row.file, std::ios::binary) << row.bytes;
    Imported run = ImportAndConvert(root, SceneNaming(row.file, textures));
    ASSERT_EQ(Bytes(tex / row.file), row.bytes) << "the file the document names";
    for (const bool compressed : {false, true}) {
      SCOPED_TRACE(compressed ? "compressed" : "plain");
      if (compressed) {
        run.convert =
            Host(root / "s", root / "config", {"--quiet", "--doc", "doc.json", "--compress", "--save", "doc.glb"});
        ASSERT_EQ(run.convert.exitStatus, 0) << Text(run.convert);
        run.images = ImageBytesOf(root / "s/doc.glb");
      }
      const std::vector<std::string> said = run.convert.OutLines();
      ASSERT_EQ(said.size(), 2u) << Text(run.convert);
      EXPECT_TRUE(said[0].starts_with("Warning: GLB: the texture " + (tex / row.file).string() + " of the material \""))
          << said[0];
      EXPECT_NE(said[0].find("\" cannot be read: it does not decode as an image ("), std::string::npos) << said[0];
      EXPECT_TRUE(said[0].ends_with("); its base colour alone is saved")) << said[0];
      EXPECT_EQ(run.images, std::vector<std::string>{wood}) << "the whole image alone";
      const glbdecode::File glb = glbdecode::Read((root / "s/doc.glb").string());
      int textured = 0;
      for (const json& m : glb.gltf["materials"])
        textured += m["pbrMetallicRoughness"].contains("baseColorTexture") ? 1 : 0;
      EXPECT_EQ(textured, 1) << "the damaged image's material is drawn with its colour";
    }
  }
}

}  // namespace
