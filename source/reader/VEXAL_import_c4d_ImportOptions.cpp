/*
 * Sets, stores, loads and settles the options of one import. Defaults, saving and loading all go
 * through ForEachKeyedOption, which hands key, field and default to one of three small visitors,
 * so an option listed there takes part in all three without further code here. Overload resolution
 * on the field's type picks the matching host call. Presets live as sub-containers of the
 * plug-in's preferences. ApplyImportScales then turns the loaded or edited scales into the factors
 * derived from them.
 */
#include "VEXAL_import_c4d_ImportOptions.h"

#include <cmath>
#include <utility>

namespace {

// Gives each keyed field its default.
struct DefaultSetter {
  // The default's type may differ from the field's, hence the second template parameter and the
  // cast. Text defaults cannot be cast this way, so strings and paths have their own overloads,
  // which win over the template.
  template <class T, class D>
  void operator()(int32_t, T& field, D def) const {
    field = static_cast<T>(def);
  }
  void operator()(int32_t, HostString& field, const char* def) const { field = HostStringFromCString(def, HOST_ENC_UTF8); }
  void operator()(int32_t, HostPath& field, const char* def) const { field = HostPath::Native(def); }
};

// Writes each keyed field into a preset container, with the setter of its type.
struct PresetWriter {
  HostContainer* preset;
  // The default is ignored: a field that equals its default is written too, so a later change of
  // defaults leaves stored presets as they were.
  void operator()(int32_t key, bool field, bool) const { HostContainerSetBool(preset, key, field); }
  void operator()(int32_t key, int32_t field, int32_t) const { HostContainerSetInt(preset, key, field); }
  void operator()(int32_t key, double field, double) const { HostContainerSetFloat(preset, key, field); }
  void operator()(int32_t key, const HostString& field, const char*) const { HostContainerSetString(preset, key, field); }
  void operator()(int32_t key, const HostPath& field, const char*) const { HostContainerSetPath(preset, key, field); }
};

// Reads each keyed field from a preset container; a missing key gives the default.
struct PresetReader {
  const HostContainer* preset;
  void operator()(int32_t key, bool& field, bool def) const { field = HostContainerGetBool(preset, key, def); }
  void operator()(int32_t key, int32_t& field, int32_t def) const { field = HostContainerGetInt(preset, key, def); }
  void operator()(int32_t key, double& field, double def) const { field = HostContainerGetFloat(preset, key, def); }
  void operator()(int32_t key, HostString& field, const char* def) const {
    field = HostContainerGetString(preset, key, HostStringFromCString(def, HOST_ENC_UTF8));
  }
  void operator()(int32_t key, HostPath& field, const char* def) const {
    // The type is checked as well as the presence, so a value of another type under this key also
    // gives the default.
    const HostValue* value = HostContainerGetValue(preset, key);
    field = (value && value->Type() == HostValueType::Path) ? value->GetPath() : HostPath::Native(def);
  }
};

}  // namespace

ImportOptions::ImportOptions() { SetDefaultOptions(); }

void ImportOptions::SetDefaultOptions() {
  ForEachKeyedOption(*this, DefaultSetter{});
  // These two have no key, so the visitor does not reach them.
  lengthScale = 1.0;
  unitScale = 1.0;
}

bool ImportOptions::SaveOptionsPreset(int32_t presetId, bool visible, const HostString& name) {
  HostContainer* prefs = HostGetPluginPrefs(LOADER_COMMAND_ID);
  if (!prefs) {
    // A fresh host: the counters start as if the dialog's start preset were listed.
    HostContainer fresh;
    HostContainerSetInt(&fresh, PREFS_PRESET_FIRST, PRESET_LAST_USED);
    HostContainerSetInt(&fresh, PREFS_PRESET_LAST, PRESET_DIALOG_START);
    HostContainerSetInt(&fresh, PREFS_PRESET_COUNT, 1);
    HostSetPluginPrefs(LOADER_COMMAND_ID, &fresh);
    // The pointer is still null from the first request, so the host is asked again.
    prefs = HostGetPluginPrefs(LOADER_COMMAND_ID);
    if (!prefs) return false;
  }

  // Work on a copy: an existing preset keeps the entries it has beyond ours.
  HostContainer preset;
  if (const HostContainer* existing = HostContainerGetWritableContainer(prefs, presetId)) preset = *existing;
  HostContainerSetString(&preset, PRESET_NAME, name);
  HostContainerSetInt(&preset, PRESET_ID, presetId);
  HostContainerSetBool(&preset, PRESET_VISIBLE, visible);
  ForEachKeyedOption(std::as_const(*this), PresetWriter{&preset});
  HostContainerSetContainer(prefs, presetId, &preset);

  if (!visible) return true;
  presetCount = HostContainerGetInt(prefs, PREFS_PRESET_COUNT, 0);
  presetFirst = HostContainerGetInt(prefs, PREFS_PRESET_FIRST, 0);
  presetLast = HostContainerGetInt(prefs, PREFS_PRESET_LAST, 0);
  // Only an id above the highest listed one counts as new, so saving a listed preset again does
  // not raise the count. From fresh counters (last 1003, count 1), saving 1010 gives count 2 and
  // last 1010; saving 1010 again stops here.
  if (presetLast >= presetId) return true;
  presetCount += 1;
  presetFirst = PRESET_LAST_USED;
  presetLast = presetId;
  HostContainerSetInt(prefs, PREFS_PRESET_COUNT, presetCount);
  HostContainerSetInt(prefs, PREFS_PRESET_FIRST, presetFirst);
  HostContainerSetInt(prefs, PREFS_PRESET_LAST, presetLast);
  HostSetPluginPrefs(LOADER_COMMAND_ID, prefs);
  return true;
}

bool ImportOptions::LoadOptionsPreset(int32_t presetId) {
  const HostContainer* prefs = HostGetPluginPrefs(LOADER_COMMAND_ID);
  if (!prefs) return false;
  const HostContainer* preset = HostContainerGetContainerRef(prefs, presetId);
  if (!preset) {
    SetDefaultOptions();
    return false;
  }
  ForEachKeyedOption(*this, PresetReader{preset});
  // Presets hold no unitScale, so a value derived from the previous unit options must not survive
  // the load.
  unitScale = 1.0;
  return true;
}

void ImportOptions::ApplyImportScales(double fileUnitFactor) {
  // This comes before the minimum, so that the unit's scale is held to it too.
  if (useUnit) scale = unitScale;
  // Written as "not at least" so that a NaN from a damaged preset is raised as well.
  if (!(scale >= kMinImportScale)) scale = kMinImportScale;
  if (!(uvScale >= kMinImportScale)) uvScale = kMinImportScale;
  lengthScale = fileUnitFactor * scale;
  // The raised scale keeps this divisor above zero. With a file factor of 0.01 and a scale of 2,
  // lengthScale is 0.02 and this is 0.01.
  materialSizeFactor = lengthScale / scale;
}

double UsableFileUnitFactor(double fileUnitFactor) {
  // NaN compares unequal to 0.0, so it takes isfinite to catch it. Negative factors pass
  // unchanged.
  return fileUnitFactor != 0.0 && std::isfinite(fileUnitFactor) ? fileUnitFactor : 1.0;
}
