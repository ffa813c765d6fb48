# Lays out the files as a user installs them, OUT/plugins/Tonquill.vdf and
# OUT/plugins/Tonquill.txt, and zips that folder into OUT/Tonquill-plugin.zip.
#   cmake -DVDF=... -DHELP=... -DOUT=... -P PackagePlugin.cmake
foreach(var VDF HELP OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "PackagePlugin.cmake needs -D${var}=...")
  endif()
endforeach()
foreach(file "${VDF}" "${HELP}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "missing ${file}")
  endif()
endforeach()

file(REMOVE_RECURSE "${OUT}/plugins")
file(MAKE_DIRECTORY "${OUT}/plugins")
configure_file("${VDF}" "${OUT}/plugins/Tonquill.vdf" COPYONLY)
configure_file("${HELP}" "${OUT}/plugins/Tonquill.txt" COPYONLY)
file(REMOVE "${OUT}/Tonquill-plugin.zip")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf Tonquill-plugin.zip --format=zip plugins/Tonquill.vdf plugins/Tonquill.txt
  WORKING_DIRECTORY "${OUT}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zipping ${OUT}/plugins failed")
endif()

# With -DCHECK=ON: the zip holds exactly the two files, under plugins/.
if(CHECK)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf Tonquill-plugin.zip
    WORKING_DIRECTORY "${OUT}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  list(SORT listing)
  if(NOT status EQUAL 0 OR NOT listing STREQUAL "plugins/Tonquill.txt;plugins/Tonquill.vdf")
    message(FATAL_ERROR "Tonquill-plugin.zip holds: ${listing}")
  endif()
  file(SIZE "${OUT}/plugins/Tonquill.vdf" vdfSize)
  file(SIZE "${VDF}" builtSize)
  if(NOT vdfSize EQUAL builtSize)
    message(FATAL_ERROR "plugins/Tonquill.vdf differs from the built module")
  endif()
endif()
