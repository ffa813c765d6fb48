# Lays out the files as a user installs them, both modules each with its
# help text beside it:
#   OUT/plugins/Tonquill.vdf, OUT/plugins/Tonquill.txt      (32-bit hosts)
#   OUT/plugins64/Tonquill.vdf, OUT/plugins64/Tonquill.txt  (64-bit hosts)
# and zips both folders into OUT/Tonquill-plugin.zip. Each module's file
# header must name its machine (i386, x86-64): a module in the wrong folder
# is refused.
#   cmake -DVDF32=... -DVDF64=... -DHELP=... -DOUT=... [-DCHECK=ON] -P PackagePlugin.cmake
# With CHECK=ON a missing module says "package-plugin skipped" (the test of
# one Windows tree runs before the other tree is built).
foreach(var VDF32 VDF64 HELP OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "PackagePlugin.cmake needs -D${var}=...")
  endif()
endforeach()
foreach(file "${VDF32}" "${VDF64}" "${HELP}")
  if(NOT EXISTS "${file}")
    if(CHECK AND NOT file STREQUAL "${HELP}")
      message(FATAL_ERROR "package-plugin skipped: ${file} is not built (build both Windows trees)")
    endif()
    message(FATAL_ERROR "missing ${file}: build both Windows trees, win32 and win64")
  endif()
endforeach()

# The machine field of a PE file's header, as 4 hex digits (little-endian bytes).
function(pe_machine file out)
  file(READ "${file}" pe_offset OFFSET 60 LIMIT 4 HEX)
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "\\4\\3\\2\\1" pe_offset "${pe_offset}")
  math(EXPR pe_offset "0x${pe_offset} + 4")
  file(READ "${file}" machine OFFSET ${pe_offset} LIMIT 2 HEX)
  set(${out} "${machine}" PARENT_SCOPE)
endfunction()
pe_machine("${VDF32}" machine32)
pe_machine("${VDF64}" machine64)
if(NOT machine32 STREQUAL "4c01")
  message(FATAL_ERROR "${VDF32} is not a 32-bit (i386) module (machine bytes ${machine32})")
endif()
if(NOT machine64 STREQUAL "6486")
  message(FATAL_ERROR "${VDF64} is not a 64-bit (x86-64) module (machine bytes ${machine64})")
endif()

set(layout plugins/Tonquill.txt plugins/Tonquill.vdf plugins64/Tonquill.txt plugins64/Tonquill.vdf)
file(REMOVE_RECURSE "${OUT}/plugins" "${OUT}/plugins64")
file(MAKE_DIRECTORY "${OUT}/plugins" "${OUT}/plugins64")
configure_file("${VDF32}" "${OUT}/plugins/Tonquill.vdf" COPYONLY)
configure_file("${VDF64}" "${OUT}/plugins64/Tonquill.vdf" COPYONLY)
configure_file("${HELP}" "${OUT}/plugins/Tonquill.txt" COPYONLY)
configure_file("${HELP}" "${OUT}/plugins64/Tonquill.txt" COPYONLY)
file(REMOVE "${OUT}/Tonquill-plugin.zip")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf Tonquill-plugin.zip --format=zip ${layout}
  WORKING_DIRECTORY "${OUT}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zipping ${OUT}/plugins and plugins64 failed")
endif()

# With -DCHECK=ON: the zip holds exactly the four files, and each module is
# the built one.
if(CHECK)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf Tonquill-plugin.zip
    WORKING_DIRECTORY "${OUT}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  list(SORT listing)
  if(NOT status EQUAL 0 OR NOT listing STREQUAL "${layout}")
    message(FATAL_ERROR "Tonquill-plugin.zip holds: ${listing}")
  endif()
  foreach(pair "plugins;${VDF32}" "plugins64;${VDF64}")
    list(GET pair 0 folder)
    list(GET pair 1 built)
    file(SHA256 "${OUT}/${folder}/Tonquill.vdf" packed)
    file(SHA256 "${built}" expected)
    if(NOT packed STREQUAL expected)
      message(FATAL_ERROR "${folder}/Tonquill.vdf differs from the built module ${built}")
    endif()
  endforeach()
endif()
