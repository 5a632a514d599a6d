// Member definitions of XmlMapT. Included once per deliverable, by the source file
// that instantiates the database for its traits.
#pragma once

#include <new>
#include <utility>

#include "VEXAL_import_XmlMapCore.h"
#include "VEXAL_import_XmlText.h"

namespace xmlmap_detail {

// The word that the messages put before "Channel", "ChannelMap" and "Param" of a channel.
template <class T>
constexpr const char* ChannelWord() {
  return T::kDialect == XmlDialect::Plugin ? "Light" : "Mat";
}
// AddParamTo gets this word whole, as its kind, while FindChannelParam builds the same one from
// ChannelWord and "Param"; a change here has to be made there too, or registration and lookup
// messages drift apart.
template <class T>
constexpr const char* ChannelParamWord() {
  return T::kDialect == XmlDialect::Plugin ? "LightParam" : "MatParam";
}

// Find or insert a key; *existed tells which. Null when the map could not take it.
template <class M, class K>
auto* Insert(M& map, const K& key, bool* existed) {
  bool inserted = false;
  // A failed insert gives a null node and leaves *existed false, so "was there already" and "could
  // not be stored" never mix. Callers may therefore test the two in either order, and do:
  // CreateVersionEntry looks at existed first, AddChannel at the node.
  auto* node = map.FindOrInsert(key, &inserted);
  *existed = node && !inserted;
  return node;
}

// The new map of a version in a top-level map; a version already there is refused
// ("EnumMap", "ShaderMap", "DefaultMap" name the map in the messages).
template <class T, class TopMap>
auto* CreateVersionEntry(TopMap& top, const typename T::String& key, const char* what) {
  bool existed = false;
  auto* node = Insert(top, key, &existed);
  // The value type differs with each top-level map, so it is taken from the node. decltype does
  // not evaluate its operand, so a null node does no harm here.
  decltype(&node->value) created = nullptr;
  // The refused caller gets null rather than the map already there, so what it registers through
  // that handle is dropped and the first map stays as it was. CreateChannelMap differs in this.
  if (existed) {
    XmlPrint<T>("Error: Duplicated %s: %s\n", what, T::ToUtf8(key).c_str());
  } else if (!node) {
    XmlPrint<T>("Fatal: in %s creation: %s\n", what, T::ToUtf8(key).c_str());
  } else {
    created = &node->value;
  }
  return created;
}

}  // namespace xmlmap_detail

// The scale is multiplied into values as they are registered and not at lookup, so it has to be
// known before the first registration.
template <class T>
XmlMapT<T>::XmlMapT(double lengthScale) : lengthScale_(lengthScale) {}

template <class T>
XmlMapT<T>::~XmlMapT() {
  versions_.FreeAll();
  // Default sets hold bare pointers to channels and shader types, and the shader maps hold bare
  // pointers to the types. Whatever points goes before what it points to, which is why types_
  // comes last.
  defaultChannelMaps_.Clear();
  defaultMaps_.Clear();
  shaderMapsStr_.Clear();
  shaderMapsInt_.Clear();
  channelMaps_.Clear();
  enumMaps_.Clear();
  types_.clear();
}

template <class T>
typename XmlMapT<T>::String XmlMapT<T>::LabelKey(const char* label) {
  // Null, "all" and "ALL" all give the key "ALL", so creating a map for two of them in the same
  // top-level map counts as a duplicate version.
  return XmlText<T>::Upper(T::FromText(label ? label : "ALL"));
}

// key_ points into this object's own made_, so a copy would point into the object it was copied
// from; hence the deleted copy operations. text_ only refers to the caller's String, which must
// outlive the name: a temporary passed as an argument lasts until the end of the full call
// expression, which is long enough.
template <class T>
XmlNameT<T>::XmlNameT(const String& text) : text_(text), made_(XmlText<T>::Upper(text)), key_(&made_) {}

template <class T>
const typename XmlMapT<T>::TableText& XmlMapT<T>::TableTextOf(const char* text) {
  // The key is the pointer itself, so equal texts at two addresses get two entries. An
  // unordered_map does not move its elements when it grows, so the references that TableName puts
  // into a Name stay valid while further texts are added.
  auto [entry, added] = tableTexts_.try_emplace(text);
  TableText& made = entry->second;
  // A fresh entry is still empty and has to be filled. An old one is compared with the text now at
  // that address, since a buffer may have been reused for another name. Both Strings are remade
  // together so that key always belongs to text.
  if (added || !XmlText<T>::Is(made.text, text)) {
    made.text = T::FromText(text);
    made.key = XmlText<T>::Upper(made.text);
  }
  return made;
}

template <class T>
typename XmlMapT<T>::XmlVersion XmlMapT<T>::ParseXmlVersion(const String& label) {
  XmlVersion out;
  out.name = label;
  const std::vector<String> parts = XmlText<T>::Split(label, U'_');
  // "7_2" splits into two parts and gives main 7, sub 2. "7" or "7_2_1" does not give two parts,
  // so both numbers stay 0 while the name still holds the whole label.
  if (parts.size() == 2) {
    out.main = XmlText<T>::Atol(parts[0]);
    out.sub = XmlText<T>::Atol(parts[1]);
  } else if constexpr (T::kDialect == XmlDialect::Library) {
    XmlPrint<T>("Error: Cannot Convert to XmlVersion: %s\n", T::ToUtf8(label).c_str());
  }
  return out;
}

template <class T>
void XmlMapT<T>::AppendVersion(const String& label) {
  // Nothing checks for a label listed twice. ResolveVersion then takes the earlier entry, as it
  // stops at the first exact match.
  versions_.Append(ParseXmlVersion(label));
}

template <class T>
typename XmlMapT<T>::XmlVersion XmlMapT<T>::MakeXmlVersion(int32_t main, int32_t sub) {
  XmlVersion out;
  out.main = main;
  out.sub = sub;
  out.name = T::FromText((std::to_string(main) + "_" + std::to_string(sub)).c_str());
  return out;
}

template <class T>
typename XmlMapT<T>::XmlVersion XmlMapT<T>::ResolveVersion(int32_t main, int32_t sub) const {
  const XmlVersion requested = MakeXmlVersion(main, sub);
  // Versions compare as pairs, not as decimals: 3_9 is below 4_0, and 3_9 is below 3_10.
  const auto below = [](const XmlVersion& a, int32_t m, int32_t s) { return a.main < m || (a.main == m && a.sub < s); };
  const XmlVersion* best = nullptr;
  for (int32_t i = 0; i < versions_.Count(); ++i) {
    const XmlVersion& v = versions_[i];
    if (v.main == main && v.sub == sub) {
      XmlPrint<T>("Info: version found: %s\n", T::ToUtf8(v.name).c_str());
      return v;
    }
    // Keeps the highest version below the request, so the list need not be sorted. With 1_0, 3_0
    // and 2_5 listed and 2_7 asked for, 1_0 is taken first, 3_0 is skipped as not below 2_7, and
    // 2_5 replaces 1_0. An exact match further on still wins, because it returns from inside the
    // loop.
    if (below(v, main, sub) && (!best || below(*best, v.main, v.sub))) best = &v;
  }
  // This has to come before the fallback, which reads element 0. No message is printed for an
  // empty list; the caller can tell by the empty name.
  if (versions_.Count() == 0) return XmlVersion();
  // Every listed version lies above the request. The fallback is the first one in list order,
  // which is the lowest only if the versions were appended in ascending order.
  if (!best) best = &versions_[0];
  XmlPrint<T>("Warning: version remap: %s->%s\n", T::ToUtf8(requested.name).c_str(), T::ToUtf8(best->name).c_str());
  return *best;
}

// --- enumerations ---------------------------------------------------------------------------

template <class T>
typename XmlMapT<T>::EnumMap* XmlMapT<T>::CreateEnumMap(const char* label) {
  return xmlmap_detail::CreateVersionEntry<T>(enumMaps_, LabelKey(label), "EnumMap");
}

template <class T>
typename XmlMapT<T>::EnumValueMap* XmlMapT<T>::GetEnumValueMap(EnumMap* map, int32_t id) {
  if (!map) return nullptr;
  bool existed = false;
  auto* node = xmlmap_detail::Insert(*map, id, &existed);
  if (!node) {
    if constexpr (T::kDialect == XmlDialect::Plugin) XmlPrint<T>("Fatal: in EnumValueMap creation: %d\n", id);
    return nullptr;
  }
  // Both dialects hand back the map already there, so values registered under a repeated id join
  // the earlier ones. Only the plug-in reports it.
  if constexpr (T::kDialect == XmlDialect::Plugin) {
    if (existed) XmlPrint<T>("Error: Duplicated EnumValueMap: %d\n", id);
  }
  return &node->value;
}

template <class T>
int32_t XmlMapT<T>::AddEnumValueWithPreset(EnumValueMap* map, const Name& name, int32_t value, Value preset) {
  if (!map) return 0;
  bool existed = false;
  auto* node = xmlmap_detail::Insert(*map, name.Key(), &existed);
  // The first registration wins: number and preset of the value already there are left alone.
  if (existed) {
    XmlPrint<T>("Error: Duplicated EnumValue: %s\n", T::ToUtf8(name.Text()).c_str());
    return 0;
  }
  if (!node) {
    XmlPrint<T>("Fatal: Missing EnumValue: %s\n", T::ToUtf8(name.Text()).c_str());
    return 0;
  }
  node->value.value = value;
  node->value.preset = std::move(preset);
  // "Linear Knot" is also found as "LinearKnot"; the alias carries no preset.
  if (XmlText<T>::HasBlank(name.Text())) AddEnumValue(map, XmlText<T>::StripWhite(name.Text()), value);
  // The result speaks for the name as written only. If the alias is already taken, its duplicate
  // message is printed and the call still returns 1.
  return 1;
}

template <class T>
int32_t XmlMapT<T>::AddEnumValue(EnumValueMap* map, const Name& name, int32_t value) {
  return AddEnumValueWithPreset(map, name, value, Value());
}

// --- channels -----------------------------------------------------------------------------------

template <class T>
typename XmlMapT<T>::ChannelMap* XmlMapT<T>::CreateChannelMap(const char* label) {
  const String key = LabelKey(label);
  const char* word = xmlmap_detail::ChannelWord<T>();
  bool existed = false;
  auto* node = xmlmap_detail::Insert(channelMaps_, key, &existed);
  if (!node) {
    XmlPrint<T>("Fatal: in %sChannelMap creation: %s\n", word, T::ToUtf8(key).c_str());
    return nullptr;
  }
  // Unlike the maps made through CreateVersionEntry, a version registered twice is reported but
  // its existing map is returned, so later channels are added to it.
  if (existed) XmlPrint<T>("Error: Duplicated %sChannelMap: %s\n", word, T::ToUtf8(key).c_str());
  return &node->value;
}

template <class T>
typename XmlMapT<T>::Channel* XmlMapT<T>::AddChannel(ChannelMap* map, int32_t channelNumber, const Name& name,
                                                     const int32_t* pluginId) {
  if (!map) return nullptr;
  const char* word = xmlmap_detail::ChannelWord<T>();
  const String& key = name.Key();
  bool existed = false;
  auto* node = xmlmap_detail::Insert(*map, key, &existed);
  if (!node) {
    XmlPrint<T>("Fatal: in %sChannel creation: %s\n", word, T::ToUtf8(name.Text()).c_str());
    return nullptr;
  }
  // The existing channel keeps its own number and plug-in id, and the arguments of this call are
  // dropped. Because the channel is returned rather than null, parameters added next still land in
  // it.
  if (existed) {
    XmlPrint<T>("Error: Duplicated %sChannel: %s\n", word, T::ToUtf8(name.Text()).c_str());
    return &node->value;
  }
  node->value.pluginId = pluginId ? *pluginId : 0;
  node->value.channelNumber = channelNumber;
  node->value.name = key;
  return &node->value;
}

template <class T>
int32_t XmlMapT<T>::AddChannelParam(Channel* channel, const Name& name, int32_t c4dId, int32_t typeCode,
                                    Value defaultValue) {
  if (!channel) return 0;
  return AddParamTo(channel->params, xmlmap_detail::ChannelParamWord<T>(), name, c4dId, typeCode, std::move(defaultValue));
}

// The shared path for channel and shader parameters; kind only chooses the word in the messages.
// The default is prepared before the insert, so a duplicate can print a type warning first and
// then its own error, and its default is thrown away.
template <class T>
int32_t XmlMapT<T>::AddParamTo(XmlParamMapT<T>& params, const char* kind, const Name& name, int32_t c4dId,
                               int32_t typeCode, Value defaultValue) {
  // A parameter without a default skips this step. Otherwise each length or position registered
  // with a nil default, as AddShaderParam does, would print the wrong-type warning.
  if (T::TypeOf(defaultValue) != kXmlValueNil) {
    XmlText<T>::UpperValue(defaultValue);
    ScaleDefaultValue(name.Text(), typeCode, defaultValue);
  }
  bool existed = false;
  auto* node = xmlmap_detail::Insert(params, name.Key(), &existed);
  if (existed) {
    XmlPrint<T>("Error: Duplicated %s: %s\n", kind, T::ToUtf8(name.Text()).c_str());
    return 0;
  }
  if (!node) {
    XmlPrint<T>("Fatal: Missing %s: %s\n", kind, T::ToUtf8(name.Text()).c_str());
    return 0;
  }
  node->value.c4dId = c4dId;
  node->value.typeCode = typeCode;
  node->value.defaultValue = std::move(defaultValue);
  return 1;
}

// The type code decides whether to scale and the value's kind decides how. With a scale of 100,
// code 4 turns 2.5 into 250 and code 11 turns (1, 0, 2) into (100, 0, 200). An integer 2 under
// code 4 stays 2 and prints the warning, so lengths have to be registered as Float.
template <class T>
void XmlMapT<T>::ScaleDefaultValue(const String& name, int32_t typeCode, Value& value) const {
  if (typeCode != 4 && typeCode != 11) return;
  const int32_t type = T::TypeOf(value);
  if (typeCode == 4 && type == kXmlValueFloat) {
    value = T::MakeFloat(T::GetFloat(value) * lengthScale_);
  } else if (typeCode == 11 && type == kXmlValueVector) {
    const XmlTriple v = T::GetVector(value);
    value = T::MakeVector(v.x * lengthScale_, v.y * lengthScale_, v.z * lengthScale_);
  } else {
    XmlPrint<T>("Warning: wrong default type: %s\n", T::ToUtf8(name).c_str());
  }
}

// --- shader and structure types ----------------------------------------------------------------------

template <class T>
void XmlMapT<T>::CreateShaderMap(ShaderMap* out, const char* label) {
  if (!out) return;
  const String key = LabelKey(label);
  // Each half is refused on its own; maps already there are not touched.
  out->byId = xmlmap_detail::CreateVersionEntry<T>(shaderMapsInt_, key, "ShaderMap");
  // If the version exists in both maps, the same message appears twice and both handles become
  // null. One null handle is enough for AddShaderType to refuse the pair.
  out->byName = xmlmap_detail::CreateVersionEntry<T>(shaderMapsStr_, key, "ShaderMap");
}

template <class T>
typename XmlMapT<T>::ShaderType* XmlMapT<T>::AddShaderType(const ShaderMap* pair, const Name& name, int32_t typeId,
                                                           int32_t parentTypeId, int32_t c4dShaderId) {
  if (!pair) return nullptr;
  if (!pair->byId || !pair->byName) {
    if constexpr (T::kDialect == XmlDialect::Plugin) {
      XmlPrint<T>(!pair->byId ? "Fatal: Missing ShaderMapsInt:\n" : "Fatal: Missing ShaderMapsStr:\n");
    }
    return nullptr;
  }
  const String& key = name.Key();
  // Checked before anything is allocated, so a refused duplicate leaves no trace, and the
  // FindOrInsert by name further down cannot overwrite another type's pointer.
  if (pair->byName->Find(key)) {
    // The text names the id map although the name map was searched.
    XmlPrint<T>("Error: Duplicated ShaderMapInt: %s\n", T::ToUtf8(name.Text()).c_str());
    return nullptr;
  }
  std::unique_ptr<ShaderType> type(new (std::nothrow) ShaderType());
  if (!type) {
    if constexpr (T::kDialect == XmlDialect::Plugin) {
      XmlPrint<T>("Fatal: Cannot allocate ShaderMap: %s\n", T::ToUtf8(name.Text()).c_str());
    }
    return nullptr;
  }
  type->name = key;
  type->typeId = typeId;
  // The parent id is stored without a check, so a parent may be registered after its children.
  type->parentTypeId = parentTypeId;
  type->c4dShaderId = c4dShaderId;
  ShaderType* raw = type.get();
  // Ownership passes to types_ before either map sees the pointer. If an insert below fails, the
  // type is still freed with the database, and no map ever holds a type that nobody owns.
  types_.push_back(std::move(type));
  auto* byName = pair->byName->FindOrInsert(key, nullptr);
  if (!byName) {
    XmlPrint<T>("Fatal: in ShaderMapStr creation: %s\n", T::ToUtf8(name.Text()).c_str());
    return nullptr;
  }
  byName->value = raw;
  // A second type with the same id takes the id over; both stay reachable by name.
  auto* byId = pair->byId->FindOrInsert(typeId, nullptr);
  if (!byId) {
    XmlPrint<T>("Fatal: in ShaderMapInt creation: %s\n", T::ToUtf8(name.Text()).c_str());
    return nullptr;
  }
  // If types A and B are both registered with id 1001, in this order, the id now leads to B.
  // Default sets made before B keep pointing to A, because AddDefaultValues resolves the id once,
  // when the set is made.
  byId->value = raw;
  return raw;
}

template <class T>
int32_t XmlMapT<T>::AddShaderParamWithDefault(ShaderType* type, const Name& name, int32_t c4dId, int32_t typeCode,
                                              Value defaultValue) {
  if (!type) return 0;
  return AddParamTo(type->params, "ShaderParam", name, c4dId, typeCode, std::move(defaultValue));
}

template <class T>
int32_t XmlMapT<T>::AddShaderParam(ShaderType* type, const Name& name, int32_t c4dId, int32_t typeCode) {
  return AddShaderParamWithDefault(type, name, c4dId, typeCode, Value());
}

// --- default sets ------------------------------------------------------------------------------

template <class T>
typename XmlMapT<T>::DefaultSetMap* XmlMapT<T>::CreateDefaultMapAt(XmlNameMap<T, DefaultSetMap>& top,
                                                                   const char* label) {
  const String key = LabelKey(label);
  DefaultSetMap* created = xmlmap_detail::CreateVersionEntry<T>(top, key, "DefaultMap");
  // The set map carries its key so that AddDefaultValues and AddChannelDefaultValues can look up
  // shader types and channels of the same version without being given it again.
  if (created) created->label = key;
  return created;
}

// Tells the two callers through existed whether the set is new, since only a new set may be bound
// to a shader type or channel. With a null handle the result is null and existed is false.
template <class T>
typename XmlMapT<T>::DefaultValues* XmlMapT<T>::NewSet(DefaultSetMap* handle, const Name& setName, bool* existed) {
  *existed = false;
  if (!handle) {
    if constexpr (T::kDialect == XmlDialect::Plugin) XmlPrint<T>("Error: Missing DefaultMap:\n");
    return nullptr;
  }
  auto* node = xmlmap_detail::Insert(handle->sets, setName.Key(), existed);
  if (*existed) {
    // The values registered next are appended to the first set.
    XmlPrint<T>("Error: Duplicated DefaultValues: %s\n", T::ToUtf8(setName.Text()).c_str());
    return &node->value;
  }
  if (!node) {
    XmlPrint<T>("Fatal: in DefaultValues creation: %s\n", T::ToUtf8(setName.Text()).c_str());
    return nullptr;
  }
  return &node->value;
}

template <class T>
typename XmlMapT<T>::DefaultValues* XmlMapT<T>::AddDefaultValues(DefaultSetMap* handle, const Name& setName,
                                                                 int32_t shaderTypeId) {
  bool existed = false;
  DefaultValues* set = NewSet(handle, setName, &existed);
  // A set that was there keeps its first binding even if this call names another type, so values
  // added next are checked against the first type's parameters. Past this line the handle is known
  // not to be null.
  if (!set || existed) return set;
  set->shaderTypeId = shaderTypeId;
  // Binds the set now and for good, so the version's shader types have to be registered before its
  // default sets. An unknown id leaves shaderType null, and AddDefaultParam then refuses each
  // value with a message.
  set->shaderType = FindShaderTypeById(handle->label, shaderTypeId);
  return set;
}

template <class T>
typename XmlMapT<T>::DefaultValues* XmlMapT<T>::AddChannelDefaultValues(DefaultSetMap* handle, const Name& setName,
                                                                        const String& channelName) {
  bool existed = false;
  DefaultValues* set = NewSet(handle, setName, &existed);
  if (!set || existed) return set;
  // The channel must be registered already, and its name is looked up as passed, so it has to be
  // in the upper-cased form of the key. A miss prints two messages: FindChannel's own and the one
  // below.
  set->channel = FindChannel(handle->label, channelName);
  if (!set->channel) {
    // The set stays registered, bound to nothing.
    XmlPrint<T>("Error: Cannot found DefaultChannelMap channel: %s\n", T::ToUtf8(channelName).c_str());
    return nullptr;
  }
  return set;
}

template <class T>
int32_t XmlMapT<T>::AddDefaultParam(DefaultValues* set, const Name& name, Value value) {
  if (!set) return 0;
  if (!set->shaderType || set->shaderTypeId < 1) {
    XmlPrint<T>("Error: Cannot found ShaderRoot: %s\n", T::ToUtf8(name.Text()).c_str());
    return 0;
  }
  const String& key = name.Key();
  // Only the type's own parameters count, not its ancestors'.
  const auto* definition = set->shaderType->params.Find(key);
  // A name the type does not define is dropped without a message, whereas AddChannelDefaultParam
  // reports the same case.
  if (!definition) return 0;
  return AppendDefaultParam(set, key, definition->value, std::move(value));
}

template <class T>
int32_t XmlMapT<T>::AddChannelDefaultParam(DefaultValues* set, const Name& name, Value value) {
  // A set bound to no channel takes no values and prints nothing here; the failed binding was
  // reported when the set was made.
  if (!set || !set->channel) return 0;
  const String& key = name.Key();
  const auto* definition = set->channel->params.Find(key);
  if (!definition) {
    XmlPrint<T>("Error: Cannot find %s: %s\n", xmlmap_detail::ChannelParamWord<T>(), T::ToUtf8(name.Text()).c_str());
    return 0;
  }
  // A parameter registered with type code 0 has no value type to read a preset value by, so it is
  // refused.
  if (definition->value.typeCode < 1) {
    XmlPrint<T>("Error: Cannot found Parent: %s\n", T::ToUtf8(name.Text()).c_str());
    return 0;
  }
  return AppendDefaultParam(set, key, definition->value, std::move(value));
}

template <class T>
int32_t XmlMapT<T>::AppendDefaultParam(DefaultValues* set, const String& upperName, const Param& definition,
                                       Value value) {
  // A preset value is stored with the Cinema 4D id it is to be written to, so a parameter
  // registered with a negative id cannot take one.
  if (definition.c4dId < 0) {
    XmlPrint<T>("Error: Cannot found DefaultParam c4dId: %s\n", T::ToUtf8(upperName).c_str());
    return 0;
  }
  XmlText<T>::UpperValue(value);
  // The definition's type code is used, so preset values are scaled just as the parameter's own
  // default was and must be passed in unscaled. There is no nil check as in AddParamTo: a nil
  // value for a length or position prints the warning and is kept.
  ScaleDefaultValue(upperName, definition.typeCode, value);
  DefaultParam param;
  param.name = upperName;
  param.c4dId = definition.c4dId;
  param.typeCode = definition.typeCode;
  param.value = std::move(value);
  // Values are appended in call order without a search for the name, so a parameter given twice is
  // in the set twice.
  return set->values.Append(std::move(param)) ? 1 : 0;
}

// --- lookups -------------------------------------------------------------------------------------

template <class T>
const typename XmlMapT<T>::EnumValue* XmlMapT<T>::FindEnumValue(const String& version, int32_t id,
                                                                 const String& name) const {
  const auto* enums = enumMaps_.Find(version);
  if (!enums) {
    XmlPrint<T>("Fatal: Missing EnumMap: %s\n", T::ToUtf8(version).c_str());
    return nullptr;
  }
  const auto* values = enums->value.Find(id);
  // An unknown enumeration id and an unknown value name end in the same message, which prints both
  // so that they can be told apart.
  const auto* value = values ? values->value.Find(XmlText<T>::Upper(name)) : nullptr;
  if (!value) {
    XmlPrint<T>("Error: Cannot find Channel Enum: %d %s\n", id, T::ToUtf8(name).c_str());
    return nullptr;
  }
  return &value->value;
}

template <class T>
const typename XmlMapT<T>::ShaderType* XmlMapT<T>::FindShaderTypeByName(const String& version,
                                                                        const String& name) const {
  const auto* types = shaderMapsStr_.Find(version);
  if (!types) {
    XmlPrint<T>("Fatal: Missing ShaderMapStr: %s\n", T::ToUtf8(version).c_str());
    return nullptr;
  }
  const auto* type = types->value.Find(XmlText<T>::Upper(name));
  if (!type) {
    XmlPrint<T>("Error: Cannot find Shader ID: %s\n", T::ToUtf8(name).c_str());
    return nullptr;
  }
  return type->value;
}

template <class T>
const typename XmlMapT<T>::ShaderType* XmlMapT<T>::FindShaderTypeById(const String& version, int32_t typeId) const {
  const auto* types = shaderMapsInt_.Find(version);
  if (!types) {
    XmlPrint<T>("Fatal: Missing ShaderMapInt: %s\n", T::ToUtf8(version).c_str());
    return nullptr;
  }
  const auto* type = types->value.Find(typeId);
  if (!type) {
    // The library returns null without a word here, so a caller there that needs a message has to
    // print its own.
    if constexpr (T::kDialect == XmlDialect::Plugin) XmlPrint<T>("Error: Cannot find Shader ID: %d\n", typeId);
    return nullptr;
  }
  return type->value;
}

namespace xmlmap_detail {

// Serves shader sets and channel sets alike, with the same messages for both, so the console text
// does not tell which of the two was searched. T cannot be deduced from the arguments and has to
// be named in the call.
template <class T, class TopMap>
const DefaultValuesT<T>* FindSet(const TopMap& top, const typename T::String& version,
                                 const typename T::String& setName) {
  const auto* sets = top.Find(version);
  if (!sets) {
    XmlPrint<T>("Fatal: Missing DefaultMap: %s\n", T::ToUtf8(version).c_str());
    return nullptr;
  }
  const auto* set = sets->value.sets.Find(XmlText<T>::Upper(setName));
  if (!set) {
    XmlPrint<T>("Error: Cannot find Default: %s\n", T::ToUtf8(setName).c_str());
    return nullptr;
  }
  return &set->value;
}

}  // namespace xmlmap_detail

template <class T>
const typename XmlMapT<T>::DefaultValues* XmlMapT<T>::FindDefaultValues(const String& version,
                                                                        const String& setName) const {
  return xmlmap_detail::FindSet<T>(defaultMaps_, version, setName);
}

template <class T>
const typename XmlMapT<T>::DefaultValues* XmlMapT<T>::FindChannelDefaultValues(const String& version,
                                                                               const String& setName) const {
  return xmlmap_detail::FindSet<T>(defaultChannelMaps_, version, setName);
}

template <class T>
const typename XmlMapT<T>::Channel* XmlMapT<T>::FindChannel(const String& version, const String& channelName) const {
  const char* word = xmlmap_detail::ChannelWord<T>();
  const auto* channels = channelMaps_.Find(version);
  if (!channels) {
    XmlPrint<T>("Fatal: Missing %sChannelMap: %s\n", word, T::ToUtf8(version).c_str());
    return nullptr;
  }
  // The name is not upper-cased on the way in, unlike in FindEnumValue or FindShaderTypeByName:
  // "color" misses a channel registered under the key "COLOR".
  const auto* channel = channels->value.Find(channelName);
  if (!channel) {
    XmlPrint<T>("Error: Cannot find %sChannel: %s\n", word, T::ToUtf8(channelName).c_str());
    return nullptr;
  }
  return &channel->value;
}

template <class T>
const typename XmlMapT<T>::Param* XmlMapT<T>::FindChannelParam(const String& version, const String& channelName,
                                                               const String& paramName) const {
  const char* word = xmlmap_detail::ChannelWord<T>();
  const auto* channels = channelMaps_.Find(version);
  if (!channels) {
    // The version and channel steps are repeated here instead of calling FindChannel because the
    // plug-in's message for a missing version differs: it carries no label.
    if constexpr (T::kDialect == XmlDialect::Plugin) {
      XmlPrint<T>("Fatal: Missing LightChannelMap:\n");
    } else {
      XmlPrint<T>("Fatal: Missing MatChannelMap: %s\n", T::ToUtf8(version).c_str());
    }
    return nullptr;
  }
  const auto* channel = channels->value.Find(channelName);
  if (!channel) {
    XmlPrint<T>("Error: Cannot find %sChannel: %s\n", word, T::ToUtf8(channelName).c_str());
    return nullptr;
  }
  // Like the channel name, the parameter name must already be in key form. Each of the three steps
  // has its own message, so the console shows whether version, channel or parameter was missing.
  const auto* param = channel->value.params.Find(paramName);
  if (!param) {
    XmlPrint<T>("Error: Cannot find %sParam: %s\n", word, T::ToUtf8(paramName).c_str());
    return nullptr;
  }
  return &param->value;
}
