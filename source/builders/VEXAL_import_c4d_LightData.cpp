/*
 * Sorts a light's parameter records, settles which version and photometric file they mean, and
 * sets the mapped result on a new host light. Construction does the first half: records go through
 * the builder into the group tables, while version numbers and the photometric name are kept
 * aside. BuildLightObject then turns the groups into a tree of channels and walks it, choosing for
 * each parameter how its value reaches the light. Shader references are looked up in that same
 * tree, so it has to be complete before the first parameter is applied.
 */
#include "VEXAL_import_c4d_LightData.h"

#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "VEXAL_import_c4d_Attrib.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "host/HostObjects.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

constexpr int32_t PHOTOMETRIC_CHANNEL_FILE = 90036;

// The C text of a host string for a "%s".
std::string U(const HostString& s) { return s.Utf8(); }

// As a C cast of the number to int: toward zero; NaN and out-of-range values, which
// have no int, give 0 and the limits.
int32_t TruncateToInt(double v) {
  // NaN is tested first because it compares false with both limits and would reach the cast, which
  // is undefined for it. The limits are tested before the cast for the same reason: 22.9 gives 22
  // and -3.7 gives -3, while 3e9 stops at 2147483647.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

void SetParameter(HostObject* object, int32_t id, const HostValue& value) {
  HostNodeSetParameter(object, HostDescriptorId{id, 0, 0}, &value, 0);
}

}   // namespace

// --- shader application ----------------------------------------------------------------------

ShaderApplier::ShaderApplier(const SharedValueContext* converter, XmlTreeCounters* counters, DefaultTree* tree,
                             const XmlVersion& version) {
  // The tree and counters are kept as pointers, so both must outlive the applier. A null converter
  // leaves the map null.
  data_.map = converter ? converter->map : nullptr;
  data_.version = version.name;
  data_.tree = tree;
  data_.counters = counters;
}

// The result is reset before anything can fail, so each early return leaves kCreatedNone with no
// gradient. The reference is stored even then, because SetMaterialShader names it in its own
// message.
void ShaderApplier::CreateShader(CreatedShader* out, const HostString& reference) {
  out->name = reference;
  out->kind = kCreatedNone;
  out->gradient.reset();
  const auto* found = data_.tree ? data_.tree->shaders.Find(reference) : nullptr;
  if (!found) {
    ConsolePrint("Error: Not found shader in tree: %s\n", U(reference).c_str());
    return;
  }
  const ShaderNode& node = found->value;
  if (!IsGradientNodeType<HostXmlTraits>(node.typeId)) {
    ConsolePrint("Error: Shader without allocation: %s '%s'\n", U(node.name).c_str(), U(reference).c_str());
    return;
  }
  HostGradientPtr gradient(HostGradientAlloc());
  if (!gradient) {
    ConsolePrint("Error: Cannot allocate gradient shader: %s\n", U(node.name).c_str());
    ConsolePrint("Error: Cannot create Gradient shader: %s\n", U(reference).c_str());
    return;
  }
  if (!BuildGradientData<HostXmlTraits>(data_, node, gradient.get())) {
    ConsolePrint("Error: Cannot create Gradient shader: %s\n", U(reference).c_str());
    return;
  }
  // Set after the fill has succeeded, so a half-filled gradient is freed by its local owner and
  // does not reach the caller.
  out->kind = kCreatedGradient;
  out->gradient = std::move(gradient);
}

bool ShaderApplier::SetMaterialShader(HostObject* light, int32_t id, const CreatedShader& result) {
  if (result.kind != kCreatedGradient || !result.gradient) {
    ConsolePrint("Error: Cannot set shader: '%s'\n", U(result.name).c_str());
    return false;
  }
  if (id == 0) ConsolePrint("Error: Shader C4dId in null: '%s'\n", U(result.name).c_str());
  SetGradientParameter(light, id, result.gradient.get());
  return true;
}

// --- light data ----------------------------------------------------------------------------------

LightData::LightData(const SharedValueContext* converter, Attrib* attrib, const MaterialRecord* paramBlock,
                     int32_t lightIndex)
    : attrib_(attrib), lightIndex_(lightIndex) {
  ConsolePrint("Process light: %d\n", lightIndex);
  if (converter) {
    // A copy, so that the texture folder can follow this import without changing the caller's
    // converter. converter_ points into this object from here on.
    values_ = *converter;
    if (attrib_) values_.textureFolder = HostPathToString(attrib_->TextureFolder());
    converter_ = &values_;
  }
  builder_.reset(new (std::nothrow) TreeBuildContext(converter, &counters_, &groups_, &shaderGroups_));
  // Without a converter or a context nothing can be mapped: the light stays unusable.
  if (!builder_ || !converter_ || !converter_->map) return;
  // The order matters: ResolveVersion reads the version numbers and photometric name collected
  // here, and the builder needs the resolved name before BuildLightObject uses it.
  CollectLightParameters(paramBlock);
  ResolveVersion(lightIndex);
  builder_->SetXmlVersionName(resolved_.name);
}

LightData::~LightData() {
  // Never inserted, so still ours.
  if (lightObject_) HostNodeFree(lightObject_);
}

// Clearing the member passes ownership on: the destructor then frees nothing, and a second call
// returns null.
HostObject* LightData::TakeLightObject() {
  HostObject* object = lightObject_;
  lightObject_ = nullptr;
  return object;
}

// A missing or empty block is not a failure. The groups stay empty, and BuildLightObject then
// makes a light on which no parameter is set.
void LightData::CollectLightParameters(const MaterialRecord* paramBlock) {
  if (!paramBlock || !paramBlock->params) return;
  static const HostString kMain = StringFromText("C4D_VER_MAIN");
  static const HostString kSub = StringFromText("C4D_VER_SUB");
  static const HostString kPhotometricFile = StringFromText("C4D_PHO_FILE");
  for (int32_t i = 0; i < paramBlock->paramCount; ++i) {
    const ParamRecord& p = paramBlock->params[i];
    ++seen_;
    if (p.kind == PARAM_NONE || p.parsed.valid == 0) {
      ConsolePrint("Warning: Parameter not valid: %s\n", ParamRecordText::Full(p).c_str());
      ++refused_;
      continue;
    }
    // Records with a channel code skip the name tests below, so a version or photometric name is
    // recognised on channel 0 alone.
    if (p.parsed.channel != 0) {
      if (builder_->AddParamToChannelEnum(p)) ++accepted_;
      continue;
    }
    // Light parameters are named without regard to case, as the light tables are keyed.
    const HostString name = HostStringToUpper(StringFromUtf8(ParamRecordText::Full(p).c_str()));
    if (StringEquals(name, kMain)) {
      // Version numbers arrive as floating point, so 22.0 becomes 22. They are kept here and not
      // put in a group, and a repeated one replaces the earlier.
      requestedMain_ = TruncateToInt(p.number);
      ++accepted_;
    } else if (StringEquals(name, kSub)) {
      requestedSub_ = TruncateToInt(p.number);
      ++accepted_;
    } else {
      if (builder_->AddParamToGroup(p)) ++accepted_;
      // The name is kept in addition to the grouped parameter: the group brings the parameter into
      // the tree, and the name tells ApplyParameter which file to set. It is kept even if the
      // builder refuses the record.
      if (StringEquals(name, kPhotometricFile)) photometricName_ = StringFromUtf8(ParamRecordText::Text(p).c_str());
    }
  }
}

void LightData::ResolveVersion(int32_t lightIndex) {
  lightIndex_ = lightIndex;
  requested_ = XmlMap::MakeXmlVersion(requestedMain_, requestedSub_);
  // The light mapper knows one version; every light maps with it.
  resolved_ = XmlMap::ParseXmlVersion(StringFromText("ALL"));
  if (!IsEmptyString(photometricName_) && attrib_) {
    attrib_->SceneFileNameOf(photometricName_, EmbeddedFileKind::Photometric);
    HostPath fileName;
    const bool resolved = attrib_->ResolveTextureFile(photometricName_, &fileName, EmbeddedFileKind::Photometric);
    // Writing the file may have moved the texture folder beside the project.
    values_.textureFolder = HostPathToString(attrib_->TextureFolder());
    // Left empty when the file was not resolved, which is what sends ApplyParameter to its search
    // by file name.
    if (resolved) photometricPath_ = HostPathJoin(attrib_->TextureFolder(), HostPathToString(fileName));
  }
  // Usability rests on the version name alone; a photometric file that could not be had does not
  // stop the light.
  usable_ = IsEmptyString(resolved_.name) ? 0 : 1;
}

int32_t LightData::BuildLightObject() {
  if (!usable_) return 1;
  for (const auto& group : groups_) AddToDefaultTree<HostXmlTraits>(*builder_, tree_, group.key);
  // Has to follow the loop above, which puts the channels into the tree that this one walks.
  for (auto& channel : tree_.channels) AddXmlParamToChannel<HostXmlTraits>(*builder_, tree_, channel.value);
  lightObject_ = HostObjectAlloc(HOST_OBJECT_LIGHT);
  if (!lightObject_) {
    ConsolePrint("Error: cannot allocate LightObject: %d\n", lightIndex_);
  } else {
    ApplyLightParameters();
  }
  return 1;
}

int32_t LightData::ApplyLightParameters() {
  ShaderApplier applier(converter_, &counters_, &tree_, resolved_);
  // Shader nodes are not visited here; they are reached through the channel parameters that refer
  // to them.
  for (const auto& channel : tree_.channels) {
    for (const auto& param : channel.value.params) ApplyParameter(applier, channel.value.name, param.key, param.value);
  }
  return 1;
}

// The order of the tests decides the outcome. The photometric file comes first, or its text would
// be set as a path in the scene's spelling. Values that are not text are set unchanged, and text
// is then read by its type code as an enum, a shader reference or a file.
void LightData::ApplyParameter(ShaderApplier& applier, const HostString& channel, const HostString& name,
                               const XmlParam& param) {
  const std::string c = U(channel), n = U(name);
  if (param.c4dId == 0) {
    ConsolePrint("Error: parameter without ID: %s_%s\n", c.c_str(), n.c_str());
    return;
  }
  // The photometric file named by the block is the one the texture extraction made
  // available in the import's texture folder (the converter's); one the scene does not
  // hold is looked for there under the same safe file name, so a name such as
  // "../../x.ies" never points the light outside the texture folder, nor a link in it.
  if (param.c4dId == PHOTOMETRIC_CHANNEL_FILE && IsFileParam(param.typeCode, name) && !IsEmptyString(photometricName_)) {
    HostPath file = photometricPath_;
    if (file.text.empty()) {
      const HostString fileName = Attrib::TextureFileName(photometricName_);
      if (IsEmptyString(fileName)) {
        ConsolePrint("Warning: photometric file without a file name: %s\n", U(photometricName_).c_str());
        return;
      }
      file = HostPathJoin(HostPathFromString(converter_->textureFolder, HostPathSpelling::Native), fileName);
      if (attrib_ && attrib_->RefusesLink(file)) return;
    }
    HostValue path;
    HostValueSetPath(&path, file);
    SetParameter(lightObject_, param.c4dId, path);
    return;
  }
  const int32_t type = HostXmlTraits::TypeOf(param.value);
  if (type == kXmlValueNil) return;   // nothing to set
  if (type != kXmlValueString) {
    SetParameter(lightObject_, param.c4dId, param.value);
    return;
  }
  const HostString text = param.value.GetString();
  if (IsEnumTypeCode(param.typeCode)) {
    const int32_t number = GetEnumValue(converter_, resolved_, param.typeCode, param.value);
    // Zero is a valid enum number and is set; a negative one means no match, and the light keeps
    // what it had.
    if (number < 0) {
      ConsolePrint("Error: Not found enum value: %s_%s\n", c.c_str(), n.c_str());
      return;
    }
    HostValue value;
    value.SetInt(number);
    SetParameter(lightObject_, param.c4dId, value);
  } else if (IsShaderTypeCode(param.typeCode)) {
    const Vector<HostString> parts = SplitString(text, StringFromText(","));
    // One parameter takes one root shader: "a" is applied, while "a,b" splits into two parts and
    // is reported with nothing set.
    if (parts.Count() != 1) {
      ConsolePrint("Error: Wrong root shader count: %s_%s %u\n", c.c_str(), n.c_str(),
                   static_cast<unsigned>(parts.Count()));
      return;
    }
    CreatedShader result;
    // A failure here is not tested, because the kind left in the result makes the next call return
    // false. A reference absent from the tree therefore prints three lines: not found, cannot set
    // with the reference, and cannot set with channel and parameter.
    applier.CreateShader(&result, parts[0]);
    if (!applier.SetMaterialShader(lightObject_, param.c4dId, result))
      ConsolePrint("Error: Cannot set shader: %s_%s %s\n", c.c_str(), n.c_str(), U(parts[0]).c_str());
  } else if (IsFileParam(param.typeCode, name)) {
    HostValue path;
    // A light file the scene names, in the scene's spelling.
    HostValueSetPath(&path, HostPathFromString(text, HostPathSpelling::Scene));
    SetParameter(lightObject_, param.c4dId, path);
  } else {
    ConsolePrint("Error: Unknown string parameter: %s_%s %s\n", c.c_str(), n.c_str(), U(text).c_str());
  }
}
