# Tonquill.vdf: the 32-bit plug-in DLL that the host loads. It exports the two
# entry points under their plain names and nothing else, and carries libgcc
# and libstdc++ inside, so that it imports only system DLLs and works when
# copied alone into the host's plugins folder.

enable_language(RC)

add_library(Tonquill SHARED
  ${TONQUILL_MODULE_SOURCES}
  ui/SettingsDialog.cpp
  ui/HelpCommand.cpp
  ui/Tonquill.rc
  host/Tonquill.def
)
# The dialog uses only USER32 and KERNEL32: the slider class is registered by
# the host, so the module neither imports nor initialises COMCTL32.
target_link_libraries(Tonquill PRIVATE tonquill_engine user32 kernel32)
set_target_properties(Tonquill PROPERTIES PREFIX "" SUFFIX ".vdf" OUTPUT_NAME Tonquill)
target_link_options(Tonquill PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--exclude-all-symbols -s)

# What a user installs: plugins/Tonquill.vdf with its help text beside it, zipped.
set(TONQUILL_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
add_custom_target(package-plugin
  COMMAND ${CMAKE_COMMAND} -DVDF=$<TARGET_FILE:Tonquill> -DHELP=${CMAKE_SOURCE_DIR}/ui/Tonquill.txt
          -DOUT=${TONQUILL_PACKAGE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/PackagePlugin.cmake
  DEPENDS Tonquill
  COMMENT "Laying out plugins/ and zipping it into ${TONQUILL_PACKAGE_DIR}/Tonquill-plugin.zip"
  VERBATIM)
# The same layout, zipped and checked, as a test of the win32 tree.
add_test(NAME package_plugin
  COMMAND ${CMAKE_COMMAND} -DVDF=$<TARGET_FILE:Tonquill> -DHELP=${CMAKE_SOURCE_DIR}/ui/Tonquill.txt
          -DOUT=${CMAKE_BINARY_DIR}/package-test -DCHECK=ON -P ${CMAKE_SOURCE_DIR}/cmake/PackagePlugin.cmake)
