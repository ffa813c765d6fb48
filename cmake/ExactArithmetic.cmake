# Compiler settings that keep the engine's arithmetic exact and identical on
# every build: IEEE double precision with each operation rounded on its own.
#  - no contraction of a multiply and an add into one fused operation;
#  - on 32-bit x86, SSE2 arithmetic instead of the x87's extended precision,
#    and a realigned stack on entry, since the host promises only 4 bytes;
#  - never -ffast-math or -Ofast.

set(TONQUILL_EXACT_FLAGS -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR CMAKE_CXX_COMPILER MATCHES "i686")
  list(APPEND TONQUILL_EXACT_FLAGS -msse2 -mfpmath=sse -mstackrealign)
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra)
endif()

# Every target of the project, tests and tools included, computes alike.
add_compile_options(${TONQUILL_EXACT_FLAGS})
