# FFmpeg's libraries for tonquill, from pkg-config (Debian's -dev packages):
# the imported target PkgConfig::FFMPEG. Versions older than FFmpeg 5.1 stop
# the configuration with one line naming the library found and the oldest
# version taken.

# Each library as FFmpeg 5.1 ships it: the oldest tonquill builds with.
set(TONQUILL_FFMPEG_OLDEST
  libavformat 59.27.100
  libavcodec 59.37.100
  libswscale 6.7.100
  libswresample 4.7.100
  libavutil 57.28.100)

function(tonquill_find_ffmpeg)
  find_package(PkgConfig REQUIRED)
  set(modules)
  set(list ${TONQUILL_FFMPEG_OLDEST})
  while(list)
    list(POP_FRONT list name)
    list(POP_FRONT list oldest)
    list(APPEND modules ${name})
    set(oldest_${name} ${oldest})
  endwhile()
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL ${modules})
  foreach(name IN LISTS modules)
    set(found "${FFMPEG_${name}_VERSION}")
    if(found VERSION_LESS oldest_${name})
      message(FATAL_ERROR " tonquill needs FFmpeg 5.1 or later (${name} ${oldest_${name}}); "
                          "found ${name} ${found}")
    endif()
  endforeach()
endfunction()
