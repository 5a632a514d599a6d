// Each test program compiles this file with the paths its tests use (tests/CMakeLists.txt);
// a path the program was not given is not defined, and a test that asks for it does not link.
#include "TestPaths.h"

namespace test_paths {

#ifdef VEXAL_SOURCE_DIR
const char* SourceDir() { return VEXAL_SOURCE_DIR; }
#endif
#ifdef VEXAL_BIN_DIR
const char* BinDir() { return VEXAL_BIN_DIR; }
#endif
#ifdef VEXAL_PLUGIN_DIR
const char* PluginDir() { return VEXAL_PLUGIN_DIR; }
#endif
#ifdef VEXAL_PRELOAD_DIR
const char* PreloadDir() { return VEXAL_PRELOAD_DIR; }
#endif
#ifdef VEXAL_TEST_PLUGINS
const char* TestPlugins() { return VEXAL_TEST_PLUGINS; }
#endif
#ifdef VEXAL_FAKE_LIBRARY_DIR
const char* FakeLibraryDir() { return VEXAL_FAKE_LIBRARY_DIR; }
#endif
#ifdef VEXAL_MATERIAL_LIBRARY
const char* MaterialLibrary() { return VEXAL_MATERIAL_LIBRARY; }
#endif
#ifdef VEXAL_NODE
const char* Node() { return VEXAL_NODE; }
#endif

}  // namespace test_paths
