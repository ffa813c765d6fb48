# host/ binds the module to the host; only the file that assembles the
# module (host/FilterModule.cpp) reaches into engine/ and ui/. Fails naming
# every other file of host/ that includes from them.
#   cmake -DHOST_DIR=<source>/host -P CheckHostIncludes.cmake
file(GLOB files "${HOST_DIR}/*.h" "${HOST_DIR}/*.cpp")
set(offenders "")
foreach(path IN LISTS files)
  get_filename_component(name "${path}" NAME)
  if(name STREQUAL "FilterModule.cpp")
    continue()
  endif()
  file(STRINGS "${path}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](engine|ui)/")
  foreach(line IN LISTS lines)
    list(APPEND offenders "host/${name}: ${line}")
  endforeach()
endforeach()
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources found in ${HOST_DIR}")
endif()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "host/ includes from engine/ or ui/ outside host/FilterModule.cpp:\n  ${text}")
endif()
