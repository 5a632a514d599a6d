# cmake -DNM=nm -DMODULE=VEXAL_import_2026.so -DFLOOR=a.o|b.o|... -P PluginReachesNoFloor.cmake
#
# The plug-in module reaches the host's interface only, never the programs' floor (the
# objects of vexal_programs, which the host library holds for the programs): no symbol the
# module leaves for the process to resolve may be one the floor defines. Fails with the
# list of those that are.
cmake_minimum_required(VERSION 3.22)

# The symbols of nm's lines (nm ARGN) that match `pattern`, its first group each.
function(symbols_of out pattern)
  execute_process(COMMAND ${NM} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} cannot read ${ARGN}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(symbols)
  foreach(line IN LISTS lines)
    if(line MATCHES "${pattern}")
      list(APPEND symbols "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()

# The floor's own definitions: code and data (T, D, B, R). Weak ones (W, V) are inline
# functions and templates of the headers, which every user defines itself.
string(REPLACE "|" ";" objects "${FLOOR}")
symbols_of(floor "^[0-9a-f]+ [TDBR] (.+)$" --defined-only --extern-only ${objects})
if(NOT floor)
  message(FATAL_ERROR "no definition found in the floor's objects: ${FLOOR}")
endif()
# What the module leaves open, without the version a symbol asks for.
symbols_of(open "^ +[Uw] ([^@]+)" -D --undefined-only ${MODULE})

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
