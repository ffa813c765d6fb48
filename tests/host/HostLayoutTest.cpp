// The operations of the host's objects that the module calls, at the byte
// offsets the host gives them in its tables of virtual functions, 32-bit
// and 64-bit (host/HostLayout.h; host/HostLayout.cpp holds the records'
// fields). Built natively and into the Windows test hosts of both trees.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "host/HostInterface.h"
#include "host/HostLayout.h"

namespace {

// The byte offset of a virtual operation within its class's table: in the
// C++ ABI of both g++ targets, a pointer to a virtual member function holds
// one more than that offset in its first word.
template <class Member>
std::ptrdiff_t slotOffset(Member member) {
    static_assert(sizeof member == 2 * sizeof(std::ptrdiff_t), "a pointer to member function is two words");
    std::ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof words);
    return words[0] - 1;
}

TEST(HostLayout, TheOperationsTheModuleCallsSitInTheHostsSlots) {
    const struct {
        const char* operation;
        std::ptrdiff_t offset;
        std::size_t expected;
    } operations[] = {
        {"VBitmap::Histogram (slot 14)", slotOffset(&VBitmap::Histogram), histogramSlotOffset},
        {"IFilterPreview::Toggle (slot 4)", slotOffset(&IFilterPreview::Toggle), hostBytes(12, 24)},
        {"IFilterPreview::RedoFrame (slot 6)", slotOffset(&IFilterPreview::RedoFrame), redoFrameSlotOffset},
        {"IFilterPreview::InitButton (slot 9)", slotOffset(&IFilterPreview::InitButton), hostBytes(32, 64)},
    };
    for (const auto& o : operations)
        EXPECT_EQ(o.offset, static_cast<std::ptrdiff_t>(o.expected)) << o.operation;
}

}  // namespace
