# cmake -DNM=nm -DMODULE=VEXAL_import_2026.so -DFLOOR=libvexal_floor.so -P PluginReachesNoFloor.cmake
#
# The plug-in module reaches the host's interface only, never the programs' floor (the
# objects of vexal_floor, which the host library holds for the programs): no symbol the
# module leaves for the process to resolve may be one the floor defines. Fails with the
# list of those that are.
cmake_minimum_required(VERSION 3.22)

include(${CMAKE_CURRENT_LIST_DIR}/NmNames.cmake)

# The floor's exported definitions: code and data (T, D, B, R). Weak ones (W, V) are
# inline functions and templates of the headers, which every user defines itself.
nm_names(floor "^[0-9a-f]+ [TDBR] ([^@]+)" -D --defined-only ${FLOOR})
if(NOT floor)
  message(FATAL_ERROR "no definition found in the floor library: ${FLOOR}")
endif()
get_filename_component(floor_name ${FLOOR} NAME)
find_program(READELF readelf)
if(READELF)
  execute_process(COMMAND ${READELF} -d ${MODULE} OUTPUT_VARIABLE dynamic)
  string(FIND "${dynamic}" "[${floor_name}]" needed)
  if(NOT needed EQUAL -1)
    message(FATAL_ERROR "the plug-in module ${MODULE} links the programs' floor ${floor_name}")
  endif()
endif()
# What the module leaves open, without the version a symbol asks for.
nm_names(open "^ +[Uw] ([^@]+)" -D --undefined-only ${MODULE})

set(reached)
foreach(symbol IN LISTS open)
  if(symbol IN_LIST floor)
    list(APPEND reached "${symbol}")
  endif()
endforeach()

if(reached)
  find_program(CXXFILT c++filt)
  set(names "")
  foreach(symbol IN LISTS reached)
    set(name "${symbol}")
    if(CXXFILT)
      execute_process(COMMAND ${CXXFILT} ${symbol} OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    string(APPEND names "\n  ${name}")
  endforeach()
  message(FATAL_ERROR "the plug-in module ${MODULE} reaches the programs' floor:${names}")
endif()
