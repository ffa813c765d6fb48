# Runs the icon generator and compares its output with the committed icon.
execute_process(COMMAND "${GENERATOR}" "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the icon generator failed (${status})")
endif()
file(SHA256 "${OUT}" generated)
file(SHA256 "${COMMITTED}" committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "${COMMITTED} differs from a fresh run of the generator (${OUT}); "
                      "regenerate it with tonquill_icon_generator")
endif()
