// Attrib: the import's material mode, document materials, texture and grass tags, and
// the texture files extracted from the scene file into the texture folder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "VEXAL_import_SceneFileName.h"
#include "VEXAL_import_XmlNumber.h"
#include "VEXAL_import_c4d_Attrib.h"
#include "VEXAL_import_c4d_Result.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "host/HostCore.h"
#include "host/HostFile.h"
#include "host/HostFolders.h"
#include "host/HostObjects.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

constexpr int32_t GRASS_TAG_MATERIAL = 2000;
constexpr int32_t CHANNEL_COLOUR = 0;
constexpr int32_t CHANNEL_BUMP = 6;
constexpr int32_t CHANNEL_ALPHA = 7;
constexpr int32_t kBitmapFile = 1000;  // a bitmap shader's data entry: its image
// A switch the file gives as a number is on when it lies further than this from 0.
constexpr double kSwitchThreshold = 1e-6;

// Channel values c1 .. c13 of an internal definition (the record's values); a value that is no number is 0.
double C(const ShaderInternalRecord& d, int i) {
  const double v = d.values[i - 1];
  return std::isfinite(v) ? v : 0.0;
}

HostString Text(const char* text) { return StringFromText(text); }

void SetParam(HostNode* node, int32_t id, const HostValue& v) { HostNodeSetParameter(node, HostDescriptorId{id}, &v, 0); }
void SetIntParam(HostNode* node, int32_t id, int32_t value) {
  HostValue v;
  v.SetInt(value);
  SetParam(node, id, v);
}
void SetRealParam(HostNode* node, int32_t id, double value) {
  HostValue v;
  v.SetFloat(value);
  SetParam(node, id, v);
}
void SetEntry(HostContainer* c, int32_t id, const HostValue& v) { HostContainerSetParameter(c, HostDescriptorId{id}, &v); }
void SetRealEntry(HostContainer* c, int32_t id, double value) {
  HostValue v;
  v.SetFloat(value);
  SetEntry(c, id, v);
}
void SetVectorEntry(HostContainer* c, int32_t id, const HostVector& value) {
  HostValue v;
  v.SetVector(value);
  SetEntry(c, id, v);
}

// A length the texture tag divides by: a zero, tiny or unreadable one becomes 1.
double UsableLength(double v, const HostString& material, const char* what) {
  if (std::isfinite(v) && std::fabs(v) >= 1e-12) return v;
  ConsolePrintString(Text("Warning: material ") + material + Text(" has no usable ") + Text(what) + Text(", 1 used"));
  return 1.0;
}

// A value of the material files that the texture tag cannot take: the tag keeps its own.
void KeepsItsOwn(const HostString& material, const char* what) {
  ConsolePrintString(Text("Warning: material ") + material + Text(" has no usable ") + Text(what) +
                     Text(", the texture tag keeps its own"));
}

// A size of the material files: zero or no number is not used.
bool UsableSize(double v, const HostString& material, const char* what) {
  if (std::isfinite(v) && v != 0.0) return true;
  KeepsItsOwn(material, what);
  return false;
}

int32_t ToInt(double v) {
  if (!std::isfinite(v) || v <= std::numeric_limits<int32_t>::min() || v >= std::numeric_limits<int32_t>::max())
    return 0;
  return static_cast<int32_t>(v);
}

// How the console calls a file of that kind: "texture file X not written", "the texture
// is not written".
struct FileWords {
  const char* file;
  const char* it;
};

FileWords WordsFor(EmbeddedFileKind kind) {
  if (kind == EmbeddedFileKind::Photometric) return {"photometric file", "the photometric file"};
  return {"texture file", "the texture"};
}

// A texture that is not extracted can end the import, so the console says which file and
// why: the step that failed and, where the system gave one, its reason.
bool NotWritten(const FileWords& words, const HostPath& target, const HostString& step,
                const HostString& systemReason = HostString::Empty()) {
  HostString why = step;
  if (!IsEmptyString(systemReason)) why += Text(": ") + systemReason;
  ConsolePrintString(Text("Warning: ") + Text(words.file) + Text(" ") + HostPathToString(target) +
                     Text(" not written: ") + why);
  return false;
}

// Writes the bytes through the host's replacing writer, so that an interrupted write
// never leaves a half file under the real name: the temporary beside the target is made
// afresh (whatever has its name, a file or a planted link, is neither opened nor
// followed), and a link at the target is replaced rather than written through. A create
// that finds its folder gone (another import that made it and put nothing in it took it
// back a moment ago) has it made again and tries once more.
bool WriteFileInPlace(const FileWords& words, const HostPath& target, const uint8_t* data, uint32_t size,
                      const std::function<bool()>& makeFolderAgain) {
  // Only a file or a new name takes it: anything else there is said, before a byte is written.
  if (HostString what; !HostFileMayBeReplaced(target, HostFileRole::Texture, &what)) {
    ConsolePrintString(Text("Warning: ") + what + Text(": ") + Text(words.it) + Text(" is not written"));
    return false;
  }
  HostString reason;
  HostReplaceStep failed = HostReplaceFile(target, HostFileRole::Texture, data, size, &reason);
  if (failed == HostReplaceStep::Create && !HostPathIsFolder(HostPathGetDirectory(target)) && makeFolderAgain())
    failed = HostReplaceFile(target, HostFileRole::Texture, data, size, &reason);
  switch (failed) {
    case HostReplaceStep::None:
      return true;
    case HostReplaceStep::Create:
      return NotWritten(words, target, Text("no new file can be created in its folder"), reason);
    case HostReplaceStep::Write:
      return NotWritten(words, target, Text("writing it failed"), reason);
    case HostReplaceStep::Rename:
      return NotWritten(words, target, Text("it cannot take ") + Text(words.it) + Text("'s name"), reason);
    case HostReplaceStep::Memory:
      break;
  }
  return NotWritten(words, target, Text("out of memory"));
}

}  // namespace

MaterialTextureRecord* Attrib::TextureRecordOf(int32_t material) {
  return scene_->MaterialTextureNote(material);
}

double Attrib::SizeFactor() { return options_->materialSizeFactor; }

// --- mode ---------------------------------------------------------------------------------------

int32_t Attrib::PrepareMaterials() {
  const HostPath documentFolder = HostGetDocumentFolder(Document());
  projectIsDocumentFolder_ = !IsEmptyFilename(documentFolder);
  if (projectIsDocumentFolder_) {
    projectFolder_ = documentFolder;
  } else {
    ConsolePrint("Not found previous texture path");
    projectFolder_ = HostPathGetDirectory(options_->sceneFile);
  }
  context_->textureFolder = options_->textureFolder;
  const HostString folder = HostPathToString(options_->textureFolder);
  if (IsEmptyString(folder) || StringEquals(folder, Text(kDefaultTextureFolder)))
    context_->textureFolder = HostPathJoin(projectFolder_, Text(kDefaultTextureFolder));

  if (DefinitionsAsked()) materialMode_ = kMaterialModeInternal;
  // The material files name the folder their images are in, so it is made (or has given
  // way to the project's own) before they are written, where images will go into it.
  if (MaterialFilesAsked() && options_->materials && MaterialFilesExtractTextures()) EnsureTextureFolder();
  if (MaterialFilesAsked() && materialFiles_->CreateMaterialFile() && materialFiles_->LoadMaterialFiles())
    materialMode_ = kMaterialModeC4d;
  // A run that makes no material takes none from the files: its UVWs turn by the
  // internal definitions, as in the internal mode.
  if (materialMode_ == kMaterialModeC4d && options_->materials) SettleMaterialSources();

  if (materialMode_ != kMaterialModePlain) {
    ConsolePrint("%s", kConsoleObjectRule);
    ConsolePrint(materialMode_ == kMaterialModeC4d ? "C4D Engine Material Mode!" : "Internal Engine Material Mode!");
    ConsolePrint("%s", kConsoleObjectRule);
  }
  ConsolePrintString(Text("Project texture path:") + HostPathToString(context_->textureFolder));
  return RESULT_OK;
}

// The file's internal definitions complete its materials: one for every material, in a
// file before 2.20 or one whose header asks for more than plain materials.
bool Attrib::DefinitionsAsked() const {
  const SceneModel& s = *scene_;
  return s.internalShaderCount == s.shaderCount && (s.version < SCENE_VERSION_220 || s.materialEngineLevel > 1);
}

// The file asks for the material library's materials, with a parameter block for each.
bool Attrib::MaterialFilesAsked() const {
  const SceneModel& s = *scene_;
  return s.version >= SCENE_VERSION_220 && s.materialEngineLevel == 3 && s.materialCount == s.shaderCount;
}

// Whether the materials of the material files, as the run makes them, have image files
// of the scene to extract into the texture folder.
bool Attrib::MaterialFilesExtractTextures() {
  const int32_t count = std::min(scene_->materialCount, scene_->shaderCount);
  for (int32_t k = 0; k < count; ++k) {
    const MaterialRecord& block = scene_->materials[k];
    if (block.validCount == 0 || FindDocumentMaterial(scene_->shaders[k].name)) continue;
    for (int32_t i = 0; i < block.paramCount; ++i) {
      const ParamRecord& p = block.params[i];
      if (p.kind == PARAM_TEXT && p.parsed.valid && p.parsed.channel != 0 &&
          std::strcmp(p.parsed.id, "C4D_SHIMAGE_FILE") == 0 && TextureFileToWrite(StringFromUtf8(p.text)))
        return true;
    }
  }
  return false;
}

// In the Cinema 4D mode of a run that makes materials, every material with a parameter
// block knows, before any object is built, whether the material files hold its material,
// and what its scan finds. A material of its name already in the document (an update, a
// second import) is kept, and the objects' UVWs and texture tags still map as a fresh
// import maps them.
void Attrib::SettleMaterialSources() {
  const int32_t count = std::min(scene_->materialCount, scene_->shaderCount);
  for (int32_t k = 0; k < count; ++k) {
    MaterialTextureRecord* record = TextureRecordOf(k);
    if (!record || scene_->materials[k].validCount == 0) continue;
    ScanParameters(k, false);  // the image files are extracted where a material is made
    record->takenFromFiles = materialFiles_->HoldsMelangeMaterial(NumberToString(k));
  }
}

// --- materials -------------------------------------------------------------------------------------

HostMaterial* Attrib::FindDocumentMaterial(const HostString& name) {
  HostDocument* doc = Document();
  return static_cast<HostMaterial*>(materialIndex_.Find(nullptr, HostDocumentGetFirstMaterial(doc), 0, name));
}

void Attrib::InsertMaterial(HostMaterial* material) {
  HostDocumentInsertMaterial(Document(), material, nullptr);
  HostPostChangeEvent(0);
}

HostMaterial* Attrib::FinishMaterial(HostMaterial* material) {
  HostMaterialUpdate(material, true, true);
  HostNodeMessage(material, HOST_MSG_UPDATE, nullptr);
  if (options_->undo) AddUndoNew(Document(), material);
  return material;
}

HostMaterial* Attrib::GetOrCreateMaterial(int32_t material) {
  if (!options_->materials) return nullptr;
  const ShaderRecord& shader = scene_->shaders[material];
  if (HostMaterial* existing = FindDocumentMaterial(shader.name)) return existing;

  if (materialMode_ == kMaterialModeC4d && material < scene_->materialCount &&
      scene_->materials[material].validCount != 0) {
    MaterialTextureRecord* record = TextureRecordOf(material);
    record->takenFromFiles = false;
    ScanMaterialParameters(material);
    if (HostMaterial* copy = materialFiles_->FindMelangeMaterial(NumberToString(material))) {
      record->takenFromFiles = true;
      PointImagesAtTheirFiles(copy, material);
      HostNodeSetName(copy, shader.name);
      InsertMaterial(copy);
      return FinishMaterial(copy);
    }
    ConsolePrint("Warning: Import C4D material failed, use internal material");
  }

  HostMaterial* made = HostMaterialAlloc(HOST_MATERIAL_STANDARD);
  if (!made) return nullptr;
  HostNodeSetName(made, shader.name);
  InsertMaterial(made);

  HostChannel* colour = HostMaterialGetChannel(made, CHANNEL_COLOUR);
  if (!colour) return nullptr;
  HostContainer settingsOfColour = HostChannelGetData(colour);
  HostContainerSetVector(&settingsOfColour, 1000, HostVector{shader.red, shader.green, shader.blue});
  HostChannelSetData(colour, settingsOfColour);
  SetIntParam(made, 1134, 0);

  // A file whose internal definitions are fewer than its materials can still reach the
  // Cinema 4D mode; its materials without a definition stay plain.
  if (materialMode_ != kMaterialModePlain && material < scene_->internalShaderCount) {
    const ShaderInternalRecord& d = scene_->internalShaders[material];
    // Without a texture folder the material goes on without its textures, as the material
    // files' materials do; the folder's one warning said so. A texture the file does not
    // hold fails the material whatever the folder.
    if (d.hasTexture && options_->textures && (!TextureFileToWrite(d.textureName) || EnsureTextureFolder()) &&
        !SetMaterialTextures(made, material))
      return nullptr;
    if (d.hasValues && !SetMaterialChannelValues(made, material)) return nullptr;
  }
  return FinishMaterial(made);
}

int32_t Attrib::AssignMaterial(HostObject* object, int32_t material) {
  if (HostObjectGetTag(object, HOST_TAG_TEXTURE, 0)) return RESULT_OK;
  HostMaterial* hostMaterial = GetOrCreateMaterial(material);
  if (!hostMaterial) return RESULT_NO_MATERIAL;

  const MaterialTextureRecord* record = TextureRecordOf(material);
  if (materialMode_ == kMaterialModeC4d && record && scene_->materials[material].validCount != 0 && record->grass &&
      grassAvailable_) {
    HostString grassName = NumberToString(material) + Text("_grass");
    if (HostMaterial* grass = materialFiles_->FindMelangeMaterial(grassName)) {
      PointImagesAtTheirFiles(grass, material);
      HostNodeSetName(grass, scene_->shaders[material].name);
      InsertMaterial(grass);
      FinishMaterial(grass);
      if (const int32_t r = AddGrassTag(object, grass)) return r;
    }
  }
  return AddTextureTag(object, material, hostMaterial);
}

int32_t Attrib::AddGrassTag(HostObject* object, HostMaterial* grassMaterial) {
  HostTag* tag = HostTagAlloc(GRASS_TAG_ID);
  if (!tag) return RESULT_GRASS_TAG_FAILED;
  HostContainerSetLink(HostNodeGetDataContainer(tag), GRASS_TAG_MATERIAL, grassMaterial);
  HostObjectInsertTag(object, tag, HostObjectGetLastTag(object));
  HostPostChangeEvent(0);
  return RESULT_OK;
}

int32_t Attrib::AddTextureTag(HostObject* object, int32_t material, HostMaterial* hostMaterial) {
  HostTextureTag* tag = HostTextureTagAlloc();
  if (!tag) return RESULT_TEXTURE_TAG_FAILED;
  if (options_->materials) HostContainerSetLink(HostNodeGetDataContainer(tag), HOST_TEXTURETAG_MATERIAL, hostMaterial);

  const MaterialTextureRecord* record = TextureRecordOf(material);
  const bool fromFiles = materialMode_ == kMaterialModeC4d && record && record->takenFromFiles;
  const bool internal = materialMode_ == kMaterialModeInternal || (materialMode_ == kMaterialModeC4d && !fromFiles);
  const HostString& name = scene_->shaders[material].name;
  if (internal && material < scene_->internalShaderCount && scene_->internalShaders[material].hasTexture) {
    const ShaderInternalRecord& d = scene_->internalShaders[material];
    const double sx = d.flags[2] ? -1.0 : 1.0;
    const double sy = d.flags[3] ? -1.0 : 1.0;
    const double width = UsableLength(d.tileWidth, name, "tile width");
    const double height = UsableLength(d.tileHeight, name, "tile height");
    const double f = UsableLength(options_->scale, name, "import scale");
    SetRealParam(tag, 1002, sx * width);
    SetRealParam(tag, 1003, sy * height);
    const HostVector s = HostTextureTagGetScale(tag);
    const double across = sx * width * f;
    const double down = sy * height * f;
    HostTextureTagSetScale(tag, HostVector{s.x / across, s.y / across, s.z / down});
    HostTextureTagSetRotation(tag, HostVector{0.0, 0.0, -(std::isfinite(d.angle) ? d.angle : 0.0)});
  } else if (fromFiles && record->sizeDataComplete) {
    // Each value sets its own part of the tag; one that cannot be used leaves only that part as made.
    const HostVector s = HostTextureTagGetScale(tag);
    if (UsableSize(record->horizontalSize, name, "horizontal size"))
      SetRealParam(tag, 1002, record->horizontalSize / UsableLength(s.x, name, "tag scale x"));
    if (UsableSize(record->verticalSize, name, "vertical size"))
      SetRealParam(tag, 1003, record->verticalSize / UsableLength(s.z, name, "tag scale z"));
    if (std::isfinite(record->angle))
      HostTextureTagSetRotation(tag, HostVector{0.0, 0.0, record->angle});
    else
      KeepsItsOwn(name, "angle");
  }
  SetIntParam(tag, 1004, options_->textureProjection);
  HostObjectInsertTag(object, tag, HostObjectGetLastTag(object));
  HostPostChangeEvent(0);
  return RESULT_OK;
}

bool Attrib::ScanMaterialParameters(int32_t material) {
  ScanParameters(material, true);
  return true;
}

void Attrib::ScanParameters(int32_t material, bool extractTextures) {
  MaterialTextureRecord* record = TextureRecordOf(material);
  if (!record || material >= scene_->materialCount) return;
  record->grass = false;
  record->sizeDataComplete = false;
  const MaterialRecord& block = scene_->materials[material];
  const double sizeFactor = SizeFactor();
  int32_t found = 0;
  std::vector<NamedImage>& images = namedImages_[material];
  if (extractTextures) images.clear();
  for (int32_t i = 0; i < block.paramCount; ++i) {
    const ParamRecord& p = block.params[i];
    if (p.kind == PARAM_NONE || !p.parsed.valid) continue;
    const char* id = p.parsed.id;
    const double v = std::isfinite(p.number) ? p.number : 0.0;
    if (p.parsed.channel != 0) {
      if (extractTextures && p.kind == PARAM_TEXT && std::strcmp(id, "C4D_SHIMAGE_FILE") == 0) {
        const HostString text = StringFromUtf8(p.text);
        // The library's bitmap names the text's last name; the file may be another.
        const HostString name = TextureFileName(text);
        HostPath file = FindTextureRecord(text, false) < 0 ? FileBelowTextureFolder(text) : HostPath();
        if (file.text.empty()) {
          SceneFileNameOf(text, EmbeddedFileKind::Texture);
          file = ImageFileOf(text);
        }
        images.push_back(NamedImage{name.Chars(), std::move(file)});
      }
      continue;
    }
    if (std::strcmp(id, "C4D_CHGRA_STATE") == 0) {
      if (p.kind == PARAM_NUMBER) record->grass = std::fabs(v) > kSwitchThreshold;
      continue;
    }
    if (std::strcmp(id, "C4D_VER_MAIN") == 0) {
      record->versionMain = ToInt(v);
    } else if (std::strcmp(id, "C4D_VER_SUB") == 0) {
      record->versionSub = ToInt(v);
    } else if (std::strcmp(id, "C4D_CHSIZE_HORSIZE") == 0) {
      record->horizontalSize = v * sizeFactor;
    } else if (std::strcmp(id, "C4D_CHSIZE_VERSIZE") == 0) {
      record->verticalSize = v * sizeFactor;
    } else if (std::strcmp(id, "C4D_CHSIZE_DEPSIZE") == 0) {
      record->depthSize = v * sizeFactor;
    } else if (std::strcmp(id, "C4D_CHSIZE_ANGLE") == 0) {
      record->angle = DegToRad(v);
    } else if (std::strcmp(id, "C4D_CHSIZE_KEEPPROP") == 0) {
      record->keepProportion = std::fabs(v) > kSwitchThreshold;
    } else if (std::strcmp(id, "C4D_CHSIZE_RANDORIG") == 0) {
      record->randomOrigin = std::fabs(v) > kSwitchThreshold;
    } else {
      continue;
    }
    ++found;
  }
  if (found > 6) record->sizeDataComplete = true;
}

HostPath Attrib::ImageFileOf(const HostString& text) {
  HostPath file;
  if (ResolveTextureFile(text, &file)) return HostPathJoin(context_->textureFolder, HostPathToString(file));
  ConsolePrintString(Text("Warning: Extract texture failed: ") + text);
  const HostString name = TextureFileName(text);
  if (IsEmptyString(name)) return {};
  file = HostPathJoin(context_->textureFolder, name);
  return RefusesLink(file) ? HostPath() : file;
}

void Attrib::PointImagesAtTheirFiles(HostNode* material, int32_t k) {
  const auto found = namedImages_.find(k);
  if (found == namedImages_.end() || found->second.empty()) return;
  std::vector<HostNode*> pending = {HostNodeGetFirstChild(material)};
  while (!pending.empty()) {
    HostNode* shader = pending.back();
    pending.pop_back();
    if (!shader) continue;
    pending.push_back(HostNodeGetNext(shader));
    pending.push_back(HostNodeGetFirstChild(shader));
    if (HostNodeGetType(shader) != HOST_SHADER_BITMAP) continue;
    HostContainer* data = HostNodeGetDataContainer(shader);
    const HostValue* value = HostContainerGetValue(data, kBitmapFile);
    if (!value || value->Type() != HostValueType::Path) continue;
    const std::u32string name = HostPathToString(HostPathGetFileName(value->GetPath())).Chars();
    for (const NamedImage& image : found->second) {
      if (image.name != name) continue;
      HostContainerSetPath(data, kBitmapFile, image.file);
      break;
    }
  }
}

void Attrib::SayOnce(const HostString& line) {
  if (said_.insert(line.Chars()).second) ConsolePrintString(line);
}

// --- texture files ----------------------------------------------------------------------------------

HostString Attrib::TextureFileName(const HostString& path) { return HostString(SceneFileName(path.Chars())); }

HostString Attrib::SceneFileNameOf(const HostString& text, EmbeddedFileKind kind) {
  HostString name = TextureFileName(text);
  if (!IsEmptyString(name) && !StringEquals(name, text)) {
    // The name the file has in the texture folder: the scene's own image's, numbered
    // where two of its images share one.
    const int32_t index = FindTextureRecord(text);
    const HostString& used =
        index >= 0 && !IsEmptyString(textureFiles_[static_cast<size_t>(index)]) ? textureFiles_[static_cast<size_t>(index)]
                                                                               : name;
    SayOnce(Text("Warning: the scene names ") + Text(WordsFor(kind).it) + Text(" ") + text +
            Text(" by a path: only its name, ") + used + Text(", is used"));
  }
  return name;
}

// An exporter that references its images keeps their folders below its texture folder:
// a text of folders and a name, none of them "..", with no drive and not from the root
// (in the scene's spelling, where '\' separates too), names the file below the folder
// when each of its folders is a folder there and the file a file, none of them a link.
HostPath Attrib::FileBelowTextureFolder(const HostString& text) {
  std::vector<std::u32string> names;
  const std::u32string& t = text.Chars();
  if (t.empty() || t[0] == U'/' || t[0] == U'\\') return {};
  size_t start = 0;
  for (size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i] != U'/' && t[i] != U'\\') continue;
    std::u32string name = t.substr(start, i - start);
    start = i + 1;
    if (name.empty() || name == U".") continue;
    if (name == U".." || (names.empty() && name.find(U':') != std::u32string::npos)) return {};
    for (const char32_t c : name)
      if (c < 0x20 || c == 0x7f) return {};
    names.push_back(std::move(name));
  }
  if (names.size() < 2) return {};  // a name alone is looked for as the scene's image is
  HostPath file = context_->textureFolder;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    file = HostPathJoin(file, HostString(names[i]));
    std::string what;
    if (HostFileCanOpenRead(file, &what, false) || what != "a folder") return {};
  }
  file = HostPathJoin(file, HostString(names.back()));
  if (LookInTextureFolder(file) != InFolder::File) return {};
  TextureFolderUsed();
  return file;
}

// A link is judged by its name alone, not by where it leads today: the folder is the
// import's, and a file of a stranger's scene must not reach out of it through one.
Attrib::InFolder Attrib::LookInTextureFolder(const HostPath& file) {
  if (HostFileCanOpenRead(file, nullptr, false)) return InFolder::File;
  return HostFileCanOpenRead(file) ? InFolder::Link : InFolder::Nothing;
}

void Attrib::SayLink(const HostPath& file, const std::string& instead) {
  SayOnce(Text("Warning: the link ") + HostPathToString(file) + Text(" may lead out of its folder: ") +
          Text(instead.c_str()));
}

bool Attrib::RefusesLink(const HostPath& file) {
  if (LookInTextureFolder(file) != InFolder::Link) return false;
  SayLink(file, "it is not used");
  return true;
}

namespace {

// "name-2.ext" for "name.ext" and 2; a name without an extension gets the number at its end.
HostString NumberedFileName(const HostString& file, int32_t number) {
  const std::u32string& text = file.Chars();
  const size_t dot = text.rfind(U'.');
  const size_t end = dot == std::u32string::npos || dot == 0 ? text.size() : dot;
  std::u32string numbered = text.substr(0, end) + U'-';
  for (const char c : std::to_string(number)) numbered += static_cast<char32_t>(c);
  return HostString(numbered + text.substr(end));
}

}  // namespace

// Every record gets the file name it has in the texture folder. Two records whose
// files would have one name there (on any file system the host runs on, so regardless
// of case) keep both images: the later one is numbered with a name no other record uses.
void Attrib::IndexTextureRecords() {
  std::unordered_set<std::u32string> natural;  // upper-cased file names as the paths give them
  for (int32_t i = 0; i < scene_->textureCount; ++i)
    natural.insert(HostStringToUpper(TextureFileName(scene_->textures[i].path)).Chars());
  std::unordered_map<std::u32string, int32_t> given;  // upper-cased name in the folder: its record
  textureFiles_.reserve(static_cast<size_t>(scene_->textureCount));
  for (int32_t i = 0; i < scene_->textureCount; ++i) {
    const TextureRecord& t = scene_->textures[i];
    const auto [samePath, isFirstPath] = texturesByPath_.try_emplace(HostStringToUpper(t.path).Chars(), i);
    texturesByFilePart_.try_emplace(HostStringToUpper(t.filePart).Chars(), i);
    HostString file = TextureFileName(t.path);
    if (!isFirstPath) {
      // Its name finds the earlier record only; it is never extracted.
      textureFiles_.push_back(textureFiles_[static_cast<size_t>(samePath->second)]);
      ConsolePrintString(Text("Warning: textures ") + scene_->textures[samePath->second].path + Text(" and ") + t.path +
                         Text(" have one path, the first one is used"));
      continue;
    }
    texturesByFileName_.try_emplace(HostStringToUpper(file).Chars(), i);
    if (!IsEmptyString(file)) {
      const auto clash = given.find(HostStringToUpper(file).Chars());
      if (clash != given.end()) {
        HostString numbered;
        for (int32_t n = 2;; ++n) {
          numbered = NumberedFileName(file, n);
          const std::u32string key = HostStringToUpper(numbered).Chars();
          if (!natural.contains(key) && !given.contains(key)) break;
        }
        ConsolePrintString(Text("Warning: textures ") + scene_->textures[clash->second].path + Text(" and ") + t.path +
                           Text(" share the file name ") + file + Text(", the second one is written as ") + numbered);
        file = numbered;
      }
      given.try_emplace(HostStringToUpper(file).Chars(), i);
    }
    textureFiles_.push_back(file);
  }
  texturesIndexed_ = true;
}

int32_t Attrib::FindTextureRecord(const HostString& name, bool byLastName) {
  if (!texturesIndexed_) IndexTextureRecords();
  const std::u32string key = HostStringToUpper(name).Chars();
  if (auto it = texturesByPath_.find(key); it != texturesByPath_.end()) return it->second;
  if (auto it = texturesByFilePart_.find(key); it != texturesByFilePart_.end()) return it->second;
  // Definitions that name a texture by its file name alone still find the texture
  // whose recorded path ends in that name.
  if (auto it = texturesByFileName_.find(key); it != texturesByFileName_.end()) return it->second;
  // A text of the exporter's own folders ("C:\Users\...\tex_01.png") finds the scene's
  // image of its last name.
  if (!byLastName) return -1;
  const HostString last = TextureFileName(name);
  if (IsEmptyString(last) || StringEquals(last, name)) return -1;
  if (auto it = texturesByFileName_.find(HostStringToUpper(last).Chars()); it != texturesByFileName_.end())
    return it->second;
  return -1;
}

// The texture of that name has bytes in the file and a file name, and no file of that
// name is in the texture folder yet: resolving it writes a file there.
bool Attrib::TextureFileToWrite(const HostString& name) {
  const int32_t index = FindTextureRecord(name);
  if (index < 0 || !scene_->textureData[index] || scene_->textures[index].dataSize == 0) return false;
  const HostString& file = textureFiles_[static_cast<size_t>(index)];
  return !IsEmptyString(file) && !HostFileCanOpenRead(HostPathJoin(context_->textureFolder, file));
}

bool Attrib::ResolveTextureFile(const HostString& name, HostPath* fileName, EmbeddedFileKind kind) {
  const int32_t index = FindTextureRecord(name);
  if (index < 0) return false;
  const TextureRecord& record = scene_->textures[index];
  const HostString& safe = textureFiles_[static_cast<size_t>(index)];
  if (IsEmptyString(safe)) {
    ConsolePrintString(Text("Warning: texture path without a file name: ") + record.path);
    return false;
  }
  *fileName = HostPathFromString(safe, context_->textureFolder.Spelling());
  // A file of that name is taken as it is. A link there never is: the file the scene
  // holds takes its place (the link replaced, never written through), else none is used.
  const uint8_t* data = scene_->textureData[index];
  const bool embedded = data && record.dataSize != 0;
  const HostPath first = HostPathJoin(context_->textureFolder, safe);
  InFolder found = LookInTextureFolder(first);
  if (found == InFolder::File) return TextureFolderUsed();
  if (!embedded) {
    if (found == InFolder::Link) SayLink(first, "it is not used");
    return false;
  }
  // Making the folder may have moved it beside the project, where the file may be already.
  if (!EnsureTextureFolder()) return false;
  const HostPath target = HostPathJoin(context_->textureFolder, safe);
  found = LookInTextureFolder(target);
  if (found == InFolder::File) return TextureFolderUsed();
  const bool written = WriteFileInPlace(WordsFor(kind), target, data, record.dataSize, [this] {
    return HostCreateFolderPath(context_->textureFolder, nullptr, &MadeFolders(context_->textureFolder));
  });
  if (written && found == InFolder::Link)
    SayLink(target, std::string(WordsFor(kind).it) + " of the scene takes its place");
  return written && TextureFolderUsed();
}

bool Attrib::TextureFolderUsed() {
  textureFolderUsed_ = true;
  return true;
}

std::vector<HostMadeFolder>& Attrib::MadeFolders(const HostPath& folder) {
  madeTextureFolders_.push_back(MadeFor{folder, {}});
  return madeTextureFolders_.back().made;
}

// A folder made for files that never came (the material library's images of a run that
// fell back to plain materials, an image of a material no object uses, a chosen folder
// that gave way to tex) is taken back, with the parents made for it, innermost first. The
// texture folder the document names a file in is kept whole, with every folder made for
// it. Only folders this run made go, each where it is still the one made and empty; one
// that stays keeps the parents made before it, which its path passes through (also one
// it leaves again: `na/../tx` goes through `na`).
void Attrib::RemoveUnusedTextureFolders() {
  for (auto chain = madeTextureFolders_.rbegin(); chain != madeTextureFolders_.rend(); ++chain) {
    if (textureFolderUsed_ && chain->folder.text == context_->textureFolder.text) continue;
    for (auto it = chain->made.rbegin(); it != chain->made.rend() && HostRemoveMadeFolder(*it);) ++it;
  }
  madeTextureFolders_.clear();
  HostMadeFoldersSettled();
}

bool Attrib::EnsureTextureFolder() {
  if (textureFolderState_ == FolderState::Untried)
    textureFolderState_ = MakeTextureFolder() ? FolderState::Usable : FolderState::Unusable;
  return textureFolderState_ == FolderState::Usable;
}

// The folder asked for, with its missing parents; whatever keeps it from being made when
// the first file needs it, the project's own beside it takes its place. One that cannot
// be used either leaves the run without textures, with one warning.
bool Attrib::MakeTextureFolder() {
  HostPath& folder = context_->textureFolder;
  HostString why;
  if (HostPathIsFolder(folder) || HostCreateFolderPath(folder, &why, &MadeFolders(folder))) return true;
  const HostPath fallback = HostPathJoin(projectFolder_, Text(kDefaultTextureFolder));
  const HostString texBeside =
      Text(kDefaultTextureFolder) + Text(" beside the ") + Text(projectIsDocumentFolder_ ? "document" : "scene");
  if (fallback.text == folder.text) {
    ConsolePrintString(Text("Warning: texture folder ") + HostPathToString(folder) + Text(" cannot be used: ") + why);
    return false;
  }
  HostString fallbackWhy;
  if (HostPathIsFolder(fallback) || HostCreateFolderPath(fallback, &fallbackWhy, &MadeFolders(fallback))) {
    const HostString chosen = HostPathToString(folder);
    folder = fallback;
    ConsolePrintString(Text("Texture Location Changed:") + HostPathToString(folder));
    ConsolePrintString(Text("Warning: texture folder ") + chosen + Text(" cannot be used: ") + why + Text("; ") +
                       texBeside + Text(" is used"));
    return true;
  }
  // Both folders and both reasons in one line: the user's choice is what to mend first.
  ConsolePrintString(Text("Warning: texture folder ") + HostPathToString(folder) + Text(" cannot be used (") + why +
                     Text("); ") + texBeside + Text(" cannot be used either (") + fallbackWhy +
                     Text("); no textures are written"));
  return false;
}

bool Attrib::SetMaterialTextures(HostMaterial* hostMaterial, int32_t material) {
  const ShaderInternalRecord& d = scene_->internalShaders[material];
  ConsolePrintString(Text("Material Use texture: ") + d.textureName);
  HostPath fileName;
  if (!ResolveTextureFile(d.textureName, &fileName)) return false;
  HostChannel* colour = HostMaterialGetChannel(hostMaterial, CHANNEL_COLOUR);
  if (!colour) return false;
  const HostString fileText = HostPathToString(fileName);
  HostContainer work = HostChannelGetData(colour);
  HostContainerSetString(&work, 1002, fileText);
  HostContainerSetPath(&work, 1017, context_->textureFolder);
  HostChannelSetData(colour, work);

  if (d.flags[0]) {
    HostChannel* bump = HostMaterialGetChannel(hostMaterial, CHANNEL_BUMP);
    if (!bump) return false;
    const HostContainer own = HostChannelGetData(bump);
    HostContainerCopyInto(&own, &work);   // the channel keeps what it holds; the shader carries the image
    SetIntParam(hostMaterial, 2007, 1);
    HostNode* layer = HostShaderAlloc(HOST_SHADER_LAYER);
    HostNode* bitmap = HostShaderAlloc(HOST_SHADER_BITMAP);
    if (!layer || !bitmap) {
      if (layer) HostNodeFree(layer);
      if (bitmap) HostNodeFree(bitmap);
      return false;
    }
    HostContainerSetPath(HostNodeGetDataContainer(bitmap), kBitmapFile,
                         HostPathJoin(context_->textureFolder, fileText));
    SetIntParam(layer, 1005, 1);
    HostContainerSetLink(HostNodeGetDataContainer(layer), 1001, bitmap);
    HostNodeInsertShader(layer, bitmap);
    HostContainerSetLink(HostNodeGetDataContainer(hostMaterial), 8006, layer);
    HostNodeInsertShader(hostMaterial, layer);
    HostChannelSetData(bump, work);
    SetRealParam(hostMaterial, 1009, C(d, 11) + C(d, 12) + C(d, 13) <= 0.5 ? 0.4 : -0.4);
  }

  if (d.flags[1]) {
    HostChannel* alpha = HostMaterialGetChannel(hostMaterial, CHANNEL_ALPHA);
    if (!alpha) return false;
    const HostContainer own = HostChannelGetData(alpha);
    HostContainerCopyInto(&own, &work);
    SetIntParam(hostMaterial, 2008, C(d, 1) > kSwitchThreshold ? 1 : 0);
    HostContainerSetString(&work, 1002, fileText);
    HostContainerSetPath(&work, 1017, context_->textureFolder);
    HostChannelSetData(alpha, work);
    SetIntParam(hostMaterial, 1014, 1);
  }
  return true;
}

bool Attrib::SetMaterialChannelValues(HostMaterial* hostMaterial, int32_t material) {
  const ShaderInternalRecord& d = scene_->internalShaders[material];
  const ShaderRecord& shader = scene_->shaders[material];
  HostContainer* data = HostNodeGetDataContainer(hostMaterial);
  const double c1 = C(d, 1), c3 = C(d, 3), c9 = C(d, 9), c10 = C(d, 10);
  const HostVector c11to13{C(d, 11), C(d, 12), C(d, 13)};

  if (C(d, 7) > 0) SetIntParam(hostMaterial, 1002, 1);
  if (C(d, 8) > 0) SetIntParam(hostMaterial, 1000, 1);
  if (c9 > 0) SetIntParam(hostMaterial, 1001, 1);
  if (c3 > 0) SetIntParam(hostMaterial, 2002, 1);
  SetVectorEntry(data, 2300, HostVector{C(d, 4), C(d, 5), C(d, 6)});
  SetRealEntry(data, 2301, c3);
  if (c1 > 0) {
    SetIntParam(hostMaterial, 2003, 1);
    SetRealEntry(data, 1005, 1.45);
  }
  SetVectorEntry(data, 2400, HostVector{shader.red, shader.green, shader.blue});
  SetRealEntry(data, 2401, c1);
  const bool specular = c10 > 0 && c9 > 0 && (c9 <= c10 || c10 > 0.5);
  if (specular) SetIntParam(hostMaterial, 2004, 1);
  SetRealEntry(data, 2501, c10 / 3.0);
  SetVectorEntry(data, 2500, c11to13);
  SetIntParam(hostMaterial, 2009, 1);
  SetRealEntry(data, 1016, 1.0 - std::tan(c10));
  SetRealEntry(data, 1017, c10);
  if (!specular) SetIntParam(hostMaterial, 2010, 1);
  SetVectorEntry(data, 3100, c11to13);
  return true;
}
