# Checks of the built module file and of the code inside it, run by CTest
# with `cmake -DCHECK=<name> ... -P BuildChecks.cmake`:
#   format   FILE is a PE32 (i386) DLL, or with -DBITS=64 a PE32+ (x86-64) one
#   exports  FILE exports exactly the two entry points, under their plain names
#   imports  FILE imports only system DLLs, none of the compiler's run-time DLLs
#   sse2     the disassembly of OBJECTS (a ;-list of archives and objects) has
#            double-precision SSE2 arithmetic, no x87 arithmetic and no fused
#            multiply-add but on packed singles
#   stack-vectors  the disassembly of FILE has no aligned move of a 32- or
#            64-byte vector to or from the stack (with -DEXPECT=found: has one)
#   no-native-tree  fails: the native build tree to compare with is missing
cmake_minimum_required(VERSION 3.20)

function(dump out)
  execute_process(COMMAND "${OBJDUMP}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} ${ARGN} failed: ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "format")
  dump(headers -p "${FILE}")
  if(BITS EQUAL 64)
    set(kind "PE32+ (x86-64)")
    set(format_lines "file format pei-x86-64" "Magic[ \t]+020b[ \t]+\\(PE32\\+\\)" "\n[ \t]+DLL\n")
  else()
    set(kind "PE32 (i386)")
    set(format_lines "file format pei-i386" "Magic[ \t]+010b[ \t]+\\(PE32\\)" "\n[ \t]+DLL\n" "\n[ \t]+32 bit words\n")
  endif()
  foreach(expected IN LISTS format_lines)
    if(NOT headers MATCHES "${expected}")
      message(FATAL_ERROR "${FILE} is not a ${kind} DLL: no match for '${expected}' in\n${headers}")
    endif()
  endforeach()
  message(STATUS "${FILE}: ${kind} DLL")

elseif(CHECK STREQUAL "exports")
  dump(headers -p "${FILE}")
  # Lines of the name table: "\t[   0] VirtualdubFilterModuleDeinit"
  string(REGEX MATCHALL "\n[ \t]+\\[[ 0-9]+\\] [^\n]*" rows "${headers}")
  set(names "")
  foreach(row IN LISTS rows)
    if(row MATCHES "\\+base\\[")   # the address table, not the names
      continue()
    endif()
    string(REGEX REPLACE "^\n[ \t]+\\[[ 0-9]+\\] " "" name "${row}")
    list(APPEND names "${name}")
  endforeach()
  list(SORT names)
  set(expected "VirtualdubFilterModuleDeinit;VirtualdubFilterModuleInit2")
  if(NOT names STREQUAL expected)
    message(FATAL_ERROR "${FILE} exports [${names}], expected exactly [${expected}]")
  endif()
  message(STATUS "${FILE} exports exactly: ${names}")

elseif(CHECK STREQUAL "imports")
  dump(headers -p "${FILE}")
  string(REGEX MATCHALL "DLL Name: [^\n]+" rows "${headers}")
  # DLLs that every Windows installation has; anything else (libgcc_s,
  # libstdc++, libwinpthread, ...) would have to travel with the module.
  set(system kernel32.dll user32.dll gdi32.dll msvcrt.dll advapi32.dll shell32.dll comctl32.dll
             ole32.dll comdlg32.dll)
  set(dlls "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^DLL Name: " "" dll "${row}")
    string(STRIP "${dll}" dll)
    list(APPEND dlls "${dll}")
    string(TOLOWER "${dll}" lower)
    if(NOT lower IN_LIST system)
      message(FATAL_ERROR "${FILE} imports ${dll}, which is not a system DLL (imports: ${dlls})")
    endif()
  endforeach()
  if(NOT dlls)
    message(FATAL_ERROR "${FILE}: no import table found")
  endif()
  message(STATUS "${FILE} imports only system DLLs: ${dlls}")

elseif(CHECK STREQUAL "sse2")
  # Only arithmetic counts: loads, stores, sign changes and absolute values on
  # the x87 stack are exact (the ABI returns floating results in st(0), and
  # fabs may go through it), whereas x87 arithmetic rounds to extended precision.
  set(x87_arithmetic "f(add|sub|mul|div)r?p?[slt]?|fi(add|sub|subr|mul|div|divr)[sl]?|fsqrt|fprem1?|fscale|frndint|f2xm1|fyl2xp?1?|fsin|fcos|fsincos|fptan|fpatan")
  set(sse2_seen FALSE)
  foreach(object IN LISTS OBJECTS)
    dump(code -d --no-show-raw-insn "${object}")
    string(REGEX MATCHALL "\n[ \t]*[0-9a-f]+:[ \t]+(${x87_arithmetic})[ \t\n][^\n]*" bad "${code}")
    if(bad)
      message(FATAL_ERROR "x87 arithmetic in ${object}:${bad}")
    endif()
    # A multiply and an add fused into one instruction round once instead of
    # twice, which the exact arithmetic (doubles, and the single-precision
    # roundings it is given) must never do. Only the float blocks fuse, on
    # packed singles and on purpose: their results are within a margin of
    # the exact ones, which fusing narrows, and are redone in double where
    # nearer.
    string(REGEX MATCHALL "\n[ \t]*[0-9a-f]+:[ \t]+vfn?m(add|sub)(add|sub)?[0-9]*(pd|sd|ss)[^\n]*" fused
           "${code}")
    if(fused)
      message(FATAL_ERROR "fused multiply-add on doubles or scalars in ${object}:${fused}")
    endif()
    if(code MATCHES "\n[ \t]*[0-9a-f]+:[ \t]+v?(addsd|subsd|mulsd|divsd)[ \t]")
      set(sse2_seen TRUE)
    endif()
  endforeach()
  if(NOT sse2_seen)
    message(FATAL_ERROR "no double-precision SSE2 arithmetic found in ${OBJECTS}: the check looked at the wrong code")
  endif()
  message(STATUS "SSE2 arithmetic and no x87 arithmetic in ${OBJECTS}")

elseif(CHECK STREQUAL "stack-vectors")
  # An aligned move faults on an address that is not a multiple of the
  # vector's size. GCC for Win64 does not realign the stack for 32- and
  # 64-byte vectors, and the hosts promise 16 bytes: any such move with the
  # stack or frame pointer in its address may fault on real Windows (Wine
  # may not show it). Unaligned moves (vmovups, vmovdqu) cost nothing there.
  dump(code -d --no-show-raw-insn "${FILE}")
  set(aligned_move "vmova(ps|pd)|vmovdqa(32|64)?")
  string(REGEX MATCHALL "\n[ \t]*[0-9a-f]+:[ \t]+(${aligned_move})[ \t]+[^\n]*%[yz]mm[0-9]+[^\n]*" wide "${code}")
  set(bad "")
  foreach(line IN LISTS wide)
    if(line MATCHES "\\(%(rsp|rbp)[,)]")
      string(APPEND bad "${line}")
    endif()
  endforeach()
  if(EXPECT STREQUAL "found")
    if(NOT bad)
      message(FATAL_ERROR "no aligned wide vector move to or from the stack found in ${FILE}")
    endif()
    message(STATUS "found in ${FILE}:${bad}")
    return()
  endif()
  if(bad)
    message(FATAL_ERROR "aligned 32- or 64-byte vector moves to or from the stack in ${FILE}:${bad}")
  endif()
  list(LENGTH wide count)
  if(NOT code MATCHES "%ymm")
    message(FATAL_ERROR "no 32-byte vector code in ${FILE}: the check looked at the wrong code")
  endif()
  message(STATUS "${FILE}: no aligned wide vector move to or from the stack (${count} aligned wide moves elsewhere)")

elseif(CHECK STREQUAL "no-native-tree")
  message(FATAL_ERROR "no native build tree to compare with: configure this build with "
                      "-DTONQUILL_NATIVE_BUILD_DIR=<native build tree> (tools/test.sh does)")

else()
  message(FATAL_ERROR "unknown CHECK '${CHECK}'")
endif()
