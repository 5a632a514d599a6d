// Small scenes whose pictures are known before they are drawn, for the page's browser
// tests: what each fixture holds is said beside its name in ViewFixtures.cpp.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "SceneWriter.h"

namespace scenewriter {

// The scene of that fixture name; nothing for a name that is none.
std::optional<Scene> ViewFixture(std::string_view name);
// The fixture names, in the order the usage lists them.
std::vector<std::string_view> ViewFixtureNames();

}  // namespace scenewriter
