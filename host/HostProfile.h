// What the module knows of the host that loaded it. Decided afresh each
// time the module registers its filter (a host may unload and load it
// again), and read by the run callback.
#pragma once

#include "host/HostInterface.h"

// The host's x64 builds have a Histogram that counts only on 32-bit x86: on
// x64 it returns true and leaves the table as it was. The 64-bit module
// therefore never asks it, and counts the four tables itself, as it does
// for a host without bitmap operations.
#if defined(_WIN64)
constexpr bool bitmapHistogramsCanCount = false;
#else
constexpr bool bitmapHistogramsCanCount = true;
#endif

// Whether the host's bitmaps carry the host's operations. A host that hands
// over bitmaps without them (its table of virtual functions unset) is known
// by its version text: for it the module counts the four histograms itself,
// with the host's own definition, and never calls a bitmap operation; so
// does the 64-bit module under every host.
bool hostBitmapsCountHistograms();

// The decision, from the interface version the host announced on entry to
// VirtualdubFilterModuleInit2 and its function table. A host of version 7
// or later is asked for its version text; one whose text starts with
// "Avisynth" has no bitmap operations. A text that is empty, cut short or
// not terminated within the buffer names no such host.
bool hostHasBitmapOperations(int hostInterfaceVersion, const FilterFunctions* ff);
