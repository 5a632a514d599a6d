// What both bindings of the material library share beyond their own loaders: the same
// members, a load of its own that is made once, and the path checks before the held handle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingFixture.h"
#include "VEXAL_import_c4d_MaterialLibraryBinding.h"
#include "VEXAL_import_c4d_MaterialLibraryBindingMac.h"
#include "VEXAL_import_c4d_MaterialLibraryExports.h"

namespace {

using namespace binding_test;

struct MacShape {
  using Binding = MacBinding::MaterialLibraryBinding;
  static std::string LibraryName() { return std::string("VEXAL_melange_v22") + kMaterialLibrarySuffix; }
};
struct WindowsShape {
  using Binding = WinBinding::MaterialLibraryBinding;
  static std::string LibraryName() { return std::string("VEXAL_melange_v22_vc17_x64") + kMaterialLibrarySuffix; }
};

template <class Shape>
class BindingShape : public BindingTest {};
using Shapes = ::testing::Types<MacShape, WindowsShape>;
TYPED_TEST_SUITE(BindingShape, Shapes);

TYPED_TEST(BindingShape, LoadsOnceAndRepeatsOnlyThePathChecks) {
  const fs::path library = this->Install("good", TypeParam::LibraryName());
  typename TypeParam::Binding binding(this->scene->loader.get(), this->scene->options.get(), 22);
  ASSERT_TRUE(binding.LoadMaterialLibrary());
  void* first = binding.Library();
  HostTestClearConsole();
  EXPECT_TRUE(binding.LoadMaterialLibrary());
  EXPECT_EQ(binding.Library(), first);
  EXPECT_TRUE(Console().empty());
  EXPECT_FALSE(this->CreateWasCalled()) << "loading calls nothing in the library";

  fs::remove(library);   // the checks come before the held handle
  EXPECT_FALSE(binding.LoadMaterialLibrary());
  EXPECT_EQ(Console(), std::vector<std::string>{"Error: Dll file not exist"});
  EXPECT_EQ(binding.Library(), first);
}

}  // namespace
