# Tonquill.vdf: the 32-bit plug-in DLL that the host loads. It exports the two
# entry points under their plain names and nothing else, and carries libgcc
# and libstdc++ inside, so that it imports only system DLLs and works when
# copied alone into the host's plugins folder.

add_library(Tonquill SHARED
  ${TONQUILL_MODULE_SOURCES}
  ui/ConfigProcUnavailable.cpp
  host/Tonquill.def
)
target_link_libraries(Tonquill PRIVATE tonquill_engine)
set_target_properties(Tonquill PROPERTIES PREFIX "" SUFFIX ".vdf" OUTPUT_NAME Tonquill)
target_link_options(Tonquill PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--exclude-all-symbols -s)
