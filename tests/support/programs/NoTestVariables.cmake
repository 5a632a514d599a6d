# cmake -DSHIPPED="file;..." -DTEST_BUILD=file -P NoTestVariables.cmake
# Fails when `strings` finds a name of the tests' variables in a shipped file, or none in
# the test build (a look that finds nothing anywhere proves nothing).
set(names VEXAL_HOST_FAIL_SAVE_ALLOCATION VEXAL_HOST_SIGNAL_DURING_SAVE VEXAL_HOST_SIGNAL_AT_RENAME
          VEXAL_HOST_SIGNAL_DURING_LOAD VEXAL_HOST_SIGNAL_AT_PREFERENCES_RENAME VEXAL_GEN_SIGNAL_DURING_WRITE
          VEXAL_INSPECT_SIGNAL_DURING_DUMP VEXAL_PROGRAM_FILL_STDERR VEXAL_TEST_MOVE_FROM VEXAL_TEST_MOVE_ONTO
          VEXAL_HOST_TAKE_BACK_FOLDER_BEFORE_CREATE VEXAL_HOST_SWAP_FOLDER_BEFORE_REMOVAL VEXAL_KIT_SIGNAL_DURING_SAVE)
list(JOIN names "|" pattern)
find_program(STRINGS strings REQUIRED)

function(names_in file out)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is not built")
  endif()
  execute_process(COMMAND ${STRINGS} -a ${file} OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strings could not read ${file}")
  endif()
  string(REGEX MATCHALL "${pattern}" found "${text}")
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

foreach(file IN LISTS SHIPPED)
  names_in(${file} found)
  if(found)
    message(SEND_ERROR "${file} holds ${found}")
  endif()
endforeach()
names_in(${TEST_BUILD} found)
if(NOT found)
  message(SEND_ERROR "the look finds no test variable even in ${TEST_BUILD}")
endif()
