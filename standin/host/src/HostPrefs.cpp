// The containers the host keeps for plug-ins, by plug-in id.
#include <map>
#include <memory>

#include "HostInternal.h"
#include "host/HostData.h"

namespace {

std::map<int32_t, std::unique_ptr<HostContainer>>& Prefs() {
  static std::map<int32_t, std::unique_ptr<HostContainer>> prefs;
  return prefs;
}

}  // namespace

void HostPrefsReset() { Prefs().clear(); }

HostContainer* HostGetPluginPrefs(int32_t pluginId) {
  auto it = Prefs().find(pluginId);
  return it == Prefs().end() ? nullptr : it->second.get();
}

void HostSetPluginPrefs(int32_t pluginId, const HostContainer* prefs) {
  if (!prefs) {
    Prefs().erase(pluginId);
    return;
  }
  // Copy before replacing: prefs may be the container stored now.
  auto copy = std::make_unique<HostContainer>(*prefs);
  Prefs()[pluginId] = std::move(copy);
}
