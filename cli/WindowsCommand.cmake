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
