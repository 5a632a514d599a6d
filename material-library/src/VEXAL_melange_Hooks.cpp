// The hooks the document kit requires of the application it runs in: who writes the
// documents and how their files are written, the memory the kit allocates, the heads of
// a document's lists, and the node data of the object, tag and shader types the library
// serves. The library's own code never calls them; the kit does.
#include <cstdlib>

#include "kit/Kit.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#else
#include "floor/Placing.h"
#include "floor/ReplacingFile.h"
#endif

namespace {

constexpr int32_t kWriterId = 1033608;
constexpr const char* kWriterName = "Vexal importer";

}  // namespace

void HostGetWriterInfo(int32_t& writerId, KitString& applicationName) {
  writerId = kWriterId;
  applicationName = KitStringFromCString(kWriterName, KIT_ENC_TEXT);
}

#if !defined(_WIN32)
// The document goes where the process's floor puts every file it writes: its one
// replacing file, whose temporary is in the process's one stop list, and its one target
// check. The file is the import's own, which the library writes afresh at each import.
bool HostWriteFile(const FilePath& path, const KitFileContent& content) {
  // No placement of the program's: the program's stop signals wait for its own save only.
  return vxfloor::WriteWholeFile(HostNativePath(HostPath::Native(path.Utf8())), vxfloor::kMaterialFileWriter, content)
      .Placed();
}
#else
// Windows: no floor below the library; the document is written beside its file under a
// name of its own, created afresh, and renamed over it whole.
bool HostWriteFile(const FilePath& path, const KitFileContent& content) {
  const std::string utf8 = path.Utf8();
  std::filesystem::path target;
  try {
    target = std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  } catch (const std::exception&) {
    return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path temp = target;
    temp += ".tmp" + std::to_string(_getpid()) + "-" + std::to_string(attempt);
    const int fd = ::_wopen(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    const bool written = content([fd](std::string_view bytes) {
      while (!bytes.empty()) {
        const int n = ::_write(fd, bytes.data(), static_cast<unsigned>(std::min<size_t>(bytes.size(), 1u << 30)));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
      }
      return true;
    });
    const bool closed = ::_close(fd) == 0;
    std::error_code error;
    if (written && closed) std::filesystem::rename(temp, target, error);
    if (written && closed && !error) return true;
    ::_wunlink(temp.c_str());
    return false;
  }
  return false;
}
#endif

void* HostMemAlloc(int64_t size) { return size >= 0 ? std::malloc(static_cast<size_t>(size)) : nullptr; }

void* HostMemAllocClear(int64_t size) { return size >= 0 ? std::calloc(1, static_cast<size_t>(size)) : nullptr; }

void* HostMemRealloc(void* block, int64_t size) {
  return size >= 0 ? std::realloc(block, static_cast<size_t>(size)) : nullptr;
}

void HostMemFree(void*& block) {
  if (!block) return;
  std::free(block);
  block = nullptr;
}

RootMaterial* HostAllocRootMaterial() { return new RootMaterial; }
RootObject* HostAllocRootObject() { return new RootObject; }
RootLayer* HostAllocRootLayer() { return new RootLayer; }
RootRenderData* HostAllocRootRenderData() { return new RootRenderData; }
RootViewPanel* HostAllocRootViewPanel() { return new RootViewPanel; }
LayerObject* HostAllocLayerObject() { return new LayerObject; }

namespace {

// Object types whose node data is a plain NodeData.
bool IsPlainObjectType(int32_t id) {
  switch (id) {
    case 5104: case 5105: case 5106: case 5113: case 5116: case 5121: case 5122: case 5123:
    case 5128: case 5129: case 5131: case 5133: case 5134: case 5140:
    case 1001003: case 1001253: case 1002603: case 1008796: case 1008982: case 1010865: case 1025766:
      return true;
    default:
      return (id >= 5145 && id <= 5149) || (id >= 5159 && id <= 5174);
  }
}

}  // namespace

NodeData* HostAllocObjectData(int32_t objectTypeId, bool& known) {
  known = true;
  switch (objectTypeId) {
    case 5100: return new PolygonObjectData;
    case 5102: return new LightObjectData;
    case 5103: return new CameraObjectData;
    case 5108: return new PointObjectData;
    case 5126: return new InstanceObjectData;
    case 1011146: return new SkyShaderObjectData;
    case 1011194: return new CloudGroupData;
    case 1011196: return new CloudData;
    case 1019362: return new JointObjectData;
    case 1019363: return new SkinObjectData;
    case 1024543: return new MeshDeformerObjectData;
    case 1036448: return new PointGenerator;
    case 1036557: return new MoGraphFractureVoronoiObject;
    case 1039859: return new VolumeBuilderData;
    case 1039867: return new VolumeSetData;
    case 431000174: return new LodObjectData;
    default:
      break;
  }
  if (IsPlainObjectType(objectTypeId)) return new NodeData;
  known = false;
  return nullptr;
}

NodeData* HostAllocTagData(int32_t tagTypeId, bool& known) {
  known = true;
  switch (tagTypeId) {
    case 1001149: return new GvExpressionData;
    case 1007579: return new HNWeightTagData;
    case 1017874: return new HairLightTagData;
    case 1019365: return new WeightTagData;
    case 1024237: return new PoseMorphTagData;
    default:
      known = false;
      return nullptr;
  }
}

NodeData* HostAllocShaderData(int32_t shaderTypeId, bool& known) {
  known = shaderTypeId == SHADER_VARIATION;
  return known ? new VariationShaderData : nullptr;
}
