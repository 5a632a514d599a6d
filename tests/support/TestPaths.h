// The build's own folders and files, as the tests find them.
//
// Only TestPaths.cpp is compiled with the build's absolute paths: every other test file
// compiles to the same object in any checkout, so that a compiler cache warmed by one
// clone serves the next.
#pragma once

namespace test_paths {

const char* SourceDir();        // the checkout
const char* BinDir();           // the built programs
const char* PluginDir();        // the built plug-in folder
const char* PreloadDir();       // the libraries preloaded into the programs' runs
const char* TestPlugins();      // the plug-in folder of the tests' own builds
const char* FakeLibraryDir();   // the fake material libraries
const char* MaterialLibrary();  // the built material library
const char* Node();             // Node.js, for the page's maker

}  // namespace test_paths
