# cmake -DNM=nm -DHOST=libhoststandin.so -DGLTF=libvexal_gltf.so -P HostCarriesNoGlbSave.cmake
#
# The GLB save is a library of its own: the host library, which every plug-in run loads,
# defines nothing of what the save is built from (tinygltf, stb, meshoptimizer) and needs
# none of those libraries; the GLB library exports what its header declares and nothing
# else. Fails with what it found.
cmake_minimum_required(VERSION 3.22)

include(${CMAKE_CURRENT_LIST_DIR}/NmNames.cmake)

set(faults "")
nm_names(host "^[0-9a-f]+ [A-Za-z] (.*)$" -DC --defined-only ${HOST})
if(NOT host)
  message(FATAL_ERROR "no definition found in the host library: ${HOST}")
endif()
foreach(name IN LISTS host)
  if(name MATCHES "tinygltf|^stbi|^stbiw|^meshopt_")
    string(APPEND faults "\n  the host library defines ${name}")
  endif()
endforeach()
find_program(READELF readelf)
if(READELF)
  execute_process(COMMAND ${READELF} -d ${HOST} OUTPUT_VARIABLE dynamic)
  foreach(library tinygltf stb meshoptimizer)
    if(dynamic MATCHES "\\[lib${library}\\.so")
      string(APPEND faults "\n  the host library needs lib${library}")
    endif()
  endforeach()
endif()

# The GLB library's code and data (weak ones are the inline functions of the headers it
# includes, which every user defines itself).
nm_names(gltf "^[0-9a-f]+ [TDBR] ([^(]+)" -DC --defined-only ${GLTF})
set(declared vxgltf::IsGlbPath vxgltf::SaveGlbFile)
foreach(name IN LISTS gltf)
  if(NOT name IN_LIST declared)
    string(APPEND faults "\n  the GLB library exports ${name}, which its header does not declare")
  endif()
endforeach()
foreach(name IN LISTS declared)
  if(NOT name IN_LIST gltf)
    string(APPEND faults "\n  the GLB library does not export ${name}")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "the GLB save is not a library of its own:${faults}")
endif()
