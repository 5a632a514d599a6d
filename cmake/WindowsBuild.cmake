# The Windows build, cross-compiled with mingw-w64: the material library as the DLL the
# Windows plug-in loads (plugins/VEXAL_import_2026/melange/VEXAL_melange_v22_vc17_x64.dll)
# over the document kit, and tests/windows, which runs the plug-in's Windows binding on
# that DLL through the real Windows loader under Wine. The host stand-in and the plug-in
# module are not built for Windows.

# The Windows programs carry their C and C++ run times, so that Wine (or Windows) needs
# nothing beside them but system DLLs.
set(VEXAL_WINDOWS_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

# nlohmann-json is header only and the same for every target; the build takes the
# system's copy through a folder that holds nothing else, so that no other header of the
# build machine shadows mingw-w64's own.
find_path(VEXAL_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(VEXAL_JSON_ONLY ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${VEXAL_JSON_ONLY})
file(CREATE_LINK ${VEXAL_JSON_INCLUDE}/nlohmann ${VEXAL_JSON_ONLY}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VEXAL_JSON_ONLY})

add_subdirectory(standin/vocabulary)
add_subdirectory(standin/docfile)
add_subdirectory(standin/kit)
add_subdirectory(Common)
add_subdirectory(material-exchange)
add_subdirectory(material-library)

if(VEXAL_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
