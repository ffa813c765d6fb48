// The hosts' own numbers for the records of HostInterface.h: offsets and
// sizes in bytes as the 32-bit hosts and the 64-bit hosts lay them out.
// HostLayout.cpp holds our declarations to them in every build of the
// module; a test host compiled from the same declarations could not tell a
// wrong one, the numbers can.
#pragma once

#include <cstddef>

// The number for this build's kind of host: the first in a 32-bit build,
// the second where pointers are 8 bytes (the 64-bit hosts; the native Linux
// build lays the records out as they do).
constexpr std::size_t hostBytes(std::size_t in32BitHost, std::size_t in64BitHost) {
    static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "a host with 4- or 8-byte pointers");
    return sizeof(void*) == 8 ? in64BitHost : in32BitHost;
}

// Byte offsets of the operations the module calls within their tables of
// virtual functions: VBitmap's slot 14 and IFilterPreview's slot 6.
constexpr std::size_t histogramSlotOffset = hostBytes(52, 104);
constexpr std::size_t redoFrameSlotOffset = hostBytes(20, 40);
