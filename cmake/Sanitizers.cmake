# The instrumented builds, each in a build tree of its own:
#  - TONQUILL_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer over
#    the whole test suite;
#  - TONQUILL_SANITIZE_THREAD: ThreadSanitizer, for the tests that run
#    instances on several threads at once;
#  - TONQUILL_FUZZ: the libFuzzer targets (clang only), with AddressSanitizer
#    and UndefinedBehaviorSanitizer, built instead of the tests.
# Any sanitizer finding ends the program with a failure.

option(TONQUILL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TONQUILL_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
option(TONQUILL_FUZZ "Build the libFuzzer targets (needs clang) instead of the tests" OFF)

if(TONQUILL_SANITIZE AND TONQUILL_SANITIZE_THREAD)
  message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer: use separate build trees")
endif()

# Not the check of objects' dynamic types: the host's bitmaps are foreign
# objects, and a host may hand them over with no valid table of operations,
# which the module must then never use (nor have checked).
if(TONQUILL_SANITIZE OR TONQUILL_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(TONQUILL_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(TONQUILL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TONQUILL_FUZZ needs clang's libFuzzer: configure with CC=clang CXX=clang++")
  endif()
  # Coverage feedback for every library; each fuzz target links the fuzzer's
  # own main (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
