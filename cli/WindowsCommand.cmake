# tonquill.exe: the same command for Windows. It reaches the module only by
# loading Tonquill.vdf, so it links the stand-in host (hostkit/) but
# none of the module's code, and it sits beside Tonquill.vdf in the build.

add_executable(tonquill ${TONQUILL_CLI_SOURCES} main.cpp TonquillCommand.rc)
set_property(SOURCE TonquillCommand.rc APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tonquill.manifest)
target_include_directories(tonquill PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(tonquill PRIVATE tonquill_hostkit)
target_link_options(tonquill PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(tonquill PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(tonquill Tonquill)

# Under Wine, tonquill.exe must give the native command's output byte for byte.
add_test(NAME tonquill_exe_matches_native_command
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/compare-with-native.sh
          "${TONQUILL_NATIVE_BUILD_DIR}" $<TARGET_FILE:tonquill> ${CMAKE_CURRENT_BINARY_DIR}/compare-with-native)
set_tests_properties(tonquill_exe_matches_native_command PROPERTIES TIMEOUT 300)

# Under Wine, the files of the user's that tonquill.exe must never lose:
# names in any script, the input and outputs kept apart, write-protected
# outputs, the standard streams.
add_test(NAME tonquill_exe_keeps_the_users_files
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/file-safety-under-wine.sh
          "${TONQUILL_NATIVE_BUILD_DIR}" $<TARGET_FILE:tonquill> ${CMAKE_CURRENT_BINARY_DIR}/file-safety)
set_tests_properties(tonquill_exe_keeps_the_users_files PROPERTIES TIMEOUT 300)
