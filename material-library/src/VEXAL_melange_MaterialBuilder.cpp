/*
 * Sorts one record's parameters into groups, merges them into default trees and applies each tree
 * to a newly allocated material. The constructor does the collecting and the version lookup, so a
 * caller can test Resolved() before BuildMaterials() and fetch the results with the Take methods
 * afterwards. Control then runs from BuildTree through CreateMaterial and ApplyChannelTree to
 * ApplyChannelParam, which picks between a plain value, an enum number, a file and a shader. The
 * main and the grass pass share the collected groups, the resolved version and one work budget.
 */
#include "VEXAL_melange_MaterialBuilder.h"

#include <cstring>
#include <string>

#include "VEXAL_import_XmlNumber.h"
#include "VEXAL_melange_Console.h"
#include "VEXAL_melange_ShaderBuilder.h"

namespace {

// Used only to recognise the grass channel's STATE, which has no id and must not be reported as an
// error.
constexpr int32_t kGrassChannelNumber = 21;

// The record's name: UTF-8 within its field, even when the field holds no NUL.
KitString RecordName(const MaterialRecord& record) {
  return KitXmlTraits::FromUtf8(ParamRecordText::Field(record.name, sizeof record.name).c_str());
}

}  // namespace

// The index must be valid for records, since the record is read already in the initializer list.
// context_ keeps pointers to counters_, groups_ and shaderGroups_, which the class declares before
// it.
MaterialBuilder::MaterialBuilder(const SharedValueContext* values, const MaterialRecord* records, int32_t index)
    : values_(values),
      context_(values, &counters_, &groups_, &shaderGroups_),
      budget_(WorkBudget::ForRecord(records[index])) {
  const MaterialRecord& record = records[index];
  ConsoleDiscard("Process material: '%s'\n", ParamRecordText::Field(record.name, sizeof record.name).c_str());
  // Has to run before ResolveVersion, because it fills the requested main and sub version that the
  // lookup uses.
  CollectParams(record);
  ResolveVersion(record, index);
  context_.SetXmlVersionName(resolvedVersion_.name);
}

MaterialBuilder::~MaterialBuilder() {
  if (mainMaterial_) MaterialFree(mainMaterial_);
  if (grassMaterial_) MaterialFree(grassMaterial_);
}

// Clearing the member passes ownership on: the destructor no longer frees the material, and a
// second call returns null.
BaseMaterial* MaterialBuilder::TakeMainMaterial() {
  BaseMaterial* taken = mainMaterial_;
  mainMaterial_ = nullptr;
  return taken;
}

BaseMaterial* MaterialBuilder::TakeGrassMaterial() {
  BaseMaterial* taken = grassMaterial_;
  grassMaterial_ = nullptr;
  return taken;
}

void MaterialBuilder::CollectParams(const MaterialRecord& record) {
  // A record from the C interface may carry no array, or a count below zero.
  if (!record.params || record.paramCount <= 0) return;
  for (int32_t i = 0; i < record.paramCount; ++i) {
    const ParamRecord& param = record.params[i];
    if (param.kind == PARAM_NONE || param.parsed.valid == 0) {
      ConsoleDiscard("Warning: Parameter not valid: %s\n",
                   ParamRecordText::Field(param.rawName, sizeof param.rawName).c_str());
      continue;
    }
    // A parameter with a channel number goes to the channel enums and skips the name checks below.
    if (param.parsed.channel != 0) {
      context_.AddParamToChannelEnum(param);
      continue;
    }
    const std::string full = ParamRecordText::Full(param);
    // The version numbers steer the lookup and are kept out of the groups. If a name occurs twice,
    // the later record wins.
    if (full == "C4D_VER_MAIN") {
      requestedMain_ = XmlNumberToInt32(param.number);
    } else if (full == "C4D_VER_SUB") {
      requestedSub_ = XmlNumberToInt32(param.number);
    } else if (full == "C4D_CHSIZE_HORSIZE" || full == "C4D_CHSIZE_VERSIZE" || full == "C4D_CHSIZE_DEPSIZE" ||
               full == "C4D_CHSIZE_ANGLE" || full == "C4D_CHSIZE_KEEPPROP" || full == "C4D_CHSIZE_RANDORIG") {
      // Texture sizes are the plug-in's business; the library takes them out.
    } else if (full == "C4D_CHGRA_STATE") {
      // A state that is not a number leaves grassState_ as it was, which is 0 and so no grass
      // material unless an earlier record set it.
      if (param.kind == PARAM_NUMBER) grassState_ = XmlNumberToInt32(param.number);
    } else {
      context_.AddParamToGroup(param);
    }
  }
}

// Keeps the index and name for the material's name and the messages. An empty resolved name means
// failure, which callers see through Resolved().
bool MaterialBuilder::ResolveVersion(const MaterialRecord& record, int32_t index) {
  index_ = index;
  recordName_ = RecordName(record);
  requestedVersion_ = XmlMap::MakeXmlVersion(requestedMain_, requestedSub_);
  // An empty version list (its build ran out of memory) resolves nothing.
  resolvedVersion_ = values_->map->ResolveVersion(requestedMain_, requestedSub_);
  resolved_ = !KitText::IsEmpty(resolvedVersion_.name);
  return resolved_;
}

// Splits the groups between the two trees: the grass tree takes CHGRA alone, the main tree every
// group except CHGRA.
void MaterialBuilder::BuildTree(DefaultTree& tree, bool grass) {
  const KitString grassGroup = KitXmlTraits::FromText("CHGRA");
  if (grass) {
    AddToDefaultTree(context_, tree, grassGroup);
  } else {
    for (const auto& group : groups_) {
      if (!KitText::Equals(group.key, grassGroup)) AddToDefaultTree(context_, tree, group.key);
    }
  }
  // Runs after the loop above, so it also reaches channels that merging the groups brought into
  // the tree.
  for (auto& channel : tree.channels) AddXmlParamToChannel(context_, tree, channel.value);
}

// Call once per builder, as a second run would overwrite the material pointers without freeing
// them. A failed allocation does not change the result; it shows as null from the Take methods.
// The main material spends from the budget first and the grass material gets what is left.
int32_t MaterialBuilder::BuildMaterials() {
  BuildTree(mainTree_, false);
  CreateMaterial(mainTree_, false);
  if (grassState_ == 0) return 1;
  BuildTree(grassTree_, true);
  CreateMaterial(grassTree_, true);
  return 1;
}

int32_t MaterialBuilder::CreateMaterial(DefaultTree& tree, bool grass) {
  BaseMaterial* material = MaterialAlloc(grass ? kGrassMaterialType : kStandardMaterialType);
  if (!material) {
    ConsoleDiscard("Error: cannot allocate material: %s\n", U(recordName_).c_str());
    return 0;
  }
  // The record at index 3 gives "3" and, for grass, "3_grass".
  std::string name = std::to_string(index_);
  if (grass) name += "_grass";
  NodeSetName(material, KitXmlTraits::FromText(name.c_str()));
  (grass ? grassMaterial_ : mainMaterial_) = material;
  // The material is stored in its member before this step, so the destructor frees it if applying
  // the tree throws.
  return ApplyChannelTree(tree, material);
}

int32_t MaterialBuilder::ApplyChannelTree(DefaultTree& tree, BaseMaterial* material) {
  // Each material gets its own context, while budget_ carries over from one to the next.
  ShaderBuildContext context(*values_, tree, resolvedVersion_, budget_);
  for (const auto& channel : tree.channels) {
    for (const auto& param : channel.value.params) {
      ApplyChannelParam(context, channel.value, param.key, param.value, material);
    }
  }
  if (context.Cut()) {
    ConsoleDiscard("Warning: Material cut short, its shader tree asks more than its record allows: %s '%s'\n",
                 U(NodeGetName(material)).c_str(), U(recordName_).c_str());
  }
  return 1;
}

void MaterialBuilder::ApplyChannelParam(ShaderBuildContext& context, const VexChannel& channel, const KitString& name,
                                        const XmlParam& param, BaseMaterial* material) {
  const std::string channelText = U(channel.name);
  const std::string nameText = U(name);
  const bool text = KitXmlTraits::TypeOf(param.value) == kXmlValueString;
  // With an id, the type code decides how a text is read. Enums and files are tested before the
  // 1000 limit, so neither can end up reported as an unknown string.
  if (param.c4dId != 0) {
    if (!text) {
      SetNodeValue(material, param.c4dId, param.value);
      return;
    }
    const KitString value = KitXmlTraits::GetString(param.value);
    if (IsEnumTypeCode(param.typeCode)) {
      const int32_t number = EnumNumber(context, param);
      // Zero is a valid enum number; only a negative one means not found.
      if (number >= 0) {
        SetNodeValue(material, param.c4dId, KitXmlTraits::MakeInt(number));
      } else {
        ConsoleDiscard("Error: Not found enum value: %s_%s\n", channelText.c_str(), nameText.c_str());
      }
    } else if (IsFileParam<KitXmlTraits>(param.typeCode, name)) {
      SetNodeValue(material, param.c4dId, param.value);
    } else if (param.typeCode <= 1000) {
      ConsoleDiscard("Error: Unknown string parameter: %s_%s %s\n", channelText.c_str(), nameText.c_str(),
                   U(value).c_str());
    } else {
      const auto parts = KitText::Split(value, U',');
      // A root parameter takes exactly one shader: "a,b" splits into two parts, is reported and
      // sets nothing.
      if (parts.size() != 1) {
        ConsoleDiscard("Error: Wrong root shader count: %s_%s %u\n", channelText.c_str(), nameText.c_str(),
                     static_cast<unsigned>(parts.size()));
        return;
      }
      CreatedShader created;
      CreateShader(context, created, parts[0], false, KitString(), nullptr);
      if (!SetMaterialShader(context, material, param.c4dId, created)) {
        ConsoleDiscard("Error: Cannot set shader: %s_%s %s\n", channelText.c_str(), nameText.c_str(),
                     U(parts[0]).c_str());
      }
    }
    return;
  }
  if (IsReflectionStructureCode(param.typeCode)) {
    if (!text) return;
    const auto parts = KitText::Split(KitXmlTraits::GetString(param.value), U',');
    if (parts.size() != 1) {
      ConsoleDiscard("Error: Wrong shader count: %s_%s %u\n", channelText.c_str(), nameText.c_str(),
                   static_cast<unsigned>(parts.size()));
      return;
    }
    CreatedShader created;
    // Unlike the call above, this one passes the parameter name and the material, because
    // reflectance layers are built on the material itself. There is no id to link at, hence the 0
    // below.
    CreateShader(context, created, parts[0], false, name, material);
    if (!SetMaterialShader(context, material, 0, created)) {
      ConsoleDiscard("Error: Cannot set shader: %s_%s %s\n", channelText.c_str(), nameText.c_str(),
                   U(parts[0]).c_str());
    }
    return;
  }
  // The grass channel's switch decides whether the grass material exists at all.
  if (channel.channelNumber == kGrassChannelNumber && KitText::Is(name, "STATE")) return;
  ConsoleDiscard("Error: parameter without ID: %s_%s\n", channelText.c_str(), nameText.c_str());
}
