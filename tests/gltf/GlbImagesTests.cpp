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
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "GlbDecode.h"
#include "RunProgram.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const fs::path kSource = VEXAL_SOURCE_DIR;
const fs::path kBin = VEXAL_BIN_DIR;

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
  std::vector<unsigned char> rgb;
  for (int x = 0; x < width; ++x) rgb.insert(rgb.end(), {r, g, b});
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
  if (*c.convertIn) {
    const ProgramRun convert = Host(root / c.convertIn, root / "config", c.convert);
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
           " of the material \"Stranger\" cannot be read: its base colour alone is saved"},
      {"a whole path, its folder let in", decoy.string(), {"--images-from", (root / "decoy").string()}, ""},
      {"a link, its folder let in", "tex/link.png", {"--images-from", "../decoy"}, ""},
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
    std::vector<std::string> call = {"--quiet", "--doc", "../d/doc.json", "--save", "out.glb"};
    call.insert(call.end(), row.more.begin(), row.more.end());
    const ProgramRun run = Host(root / "w", root / "config", call);
    ASSERT_EQ(run.exitStatus, 0) << Text(run);
    const std::vector<std::string> said =
        in ? std::vector<std::string>{"result: 0"} : std::vector<std::string>{row.line, "result: 0"};
    EXPECT_EQ(run.OutLines(), said);
    const std::map<std::string, std::string> images = ImagesOf(root / "w/out.glb");
    ASSERT_TRUE(images.count("own.png"));
    EXPECT_EQ(images.at("own.png"), own);
    EXPECT_EQ(images.size(), in ? 2u : 1u);
    EXPECT_EQ(Bytes(root / "w/out.glb").find(secret) != std::string::npos, in);
    const glbdecode::File glb = glbdecode::Read((root / "w/out.glb").string());
    for (const json& m : glb.gltf["materials"])
      if (m["name"] == "Stranger")
        EXPECT_EQ(m["pbrMetallicRoughness"].contains("baseColorTexture"), in) << "drawn with its colour";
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

}  // namespace
