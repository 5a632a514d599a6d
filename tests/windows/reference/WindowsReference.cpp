// windows_reference SOURCE_DIR LIBRARY OUT_DIR
// The Linux half of the Windows binding's test: reads the example scene with the reader
// as an import does, and writes into OUT_DIR its material records and the document that
// the Linux material library LIBRARY writes for them, with the call's arguments that the
// Windows test program uses too (MaterialRecordFile.h). The Windows test hands the same
// records to the DLL and compares its document with this one, byte for byte.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LoaderFixture.h"
#include "MaterialRecordFile.h"
#include "VEXAL_melange_Interface.h"

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& why) {
  std::fprintf(stderr, "windows_reference: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: windows_reference SOURCE_DIR LIBRARY OUT_DIR\n");
    return 2;
  }
  const fs::path scenePath = fs::path(argv[1]) / record_file::kExampleScene;
  const fs::path out = argv[3];
  std::ifstream in(scenePath, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return Fail("cannot read " + scenePath.string());

  HostTestSetConsoleEcho(false);
  const auto scene = LoadBytes(std::move(bytes));
  if (scene->result() != 0) return Fail("the reader refused " + scenePath.string() + ": " + std::to_string(scene->result()));
  const Loader& loader = *scene->loader;
  if (loader.materialCount <= 0) return Fail(scenePath.string() + " holds no material records");

  std::error_code error;
  fs::create_directories(out, error);
  const fs::path document = out / record_file::kDocumentName;
  fs::remove(document, error);
  if (!record_file::Write((out / record_file::kRecordsName).string(), loader.materials.data(), loader.materialCount))
    return Fail("cannot write the records into " + out.string());

  void* library = ::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  if (!library) return Fail(std::string("cannot load the library: ") + ::dlerror());
  const auto create = reinterpret_cast<CreateMelangeMaterialFileFunction>(::dlsym(library, kMelangeCreateMaterialFileName));
  const std::string textures = (out / record_file::kTextureFolderName).string();
  const int32_t written =
      create ? create(document.c_str(), textures.c_str(), loader.materials.data(), loader.materialCount,
                      record_file::kLengthScale, record_file::kUnitScale, record_file::kUnit)
             : 0;
  ::dlclose(library);
  if (written != 1) return Fail("the library wrote no document for the records");
  std::printf("windows_reference: %d material records and the Linux library's document in %s\n", loader.materialCount,
              out.c_str());
  return 0;
}
