# cmake -DNM=nm -DHOST=libhoststandin.so -DGLTF=libvexal_gltf.so -P HostCarriesNoGlbSave.cmake
#
# The GLB save is a library of its own: the host library, which every plug-in run loads,
# defines nothing of what the save is built from (tinygltf, stb, meshoptimizer) and needs
# none of those libraries; the GLB library exports what its header declares and nothing
# else. Fails with what it found.
cmake_minimum_required(VERSION 3.22)

# The demangled names of nm's lines (nm -DC ARGN) that match `pattern`, its first group each.
function(names_of out pattern)
  execute_process(COMMAND ${NM} -DC ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} cannot read ${ARGN}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "${pattern}")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(faults "")
names_of(host "^[0-9a-f]+ [A-Za-z] (.*)$" --defined-only ${HOST})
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
names_of(gltf "^[0-9a-f]+ [TDBR] ([^(]+)" --defined-only ${GLTF})
set(declared HostIsGlbPath HostSaveGlbFile)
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
