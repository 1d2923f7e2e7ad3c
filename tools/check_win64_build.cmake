# Stops the packing of a two-platform FMU when the win64 build's DLL is
# missing or its model description differs from the one packed.
#
#   cmake -DEXPECTED=xml -DACTUAL=xml -DDLL=dll -P check_win64_build.cmake
if(NOT EXISTS "${DLL}")
  message(FATAL_ERROR "The win64 build has no ${DLL}: build it first (bash scripts/win64.sh)")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${EXPECTED}" "${ACTUAL}"
                RESULT_VARIABLE _different)
if(_different)
  message(FATAL_ERROR "${ACTUAL} differs from ${EXPECTED}: the two builds describe different models")
endif()
