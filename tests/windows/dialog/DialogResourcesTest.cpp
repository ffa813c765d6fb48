// Reads dialog 101 and icon group 102 back out of the built Tonquill.vdf and
// checks them field by field: the template's header, every control in
// order, and the six images of the icon group.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Watchdog.h"

using namespace dialogtest;

namespace {

// A class or title field of a template: a name, or an ordinal after 0xFFFF.
struct NameOrOrdinal {
    // Filled only when the field is a string; it stays empty for a zero-length name.
    std::string name;
    // Stays -1 when the field is a string, so -1 tells the two forms apart.
    int ordinal = -1;
};

// Reads a resource's bytes in order as little-endian values; once a read would pass the end, ok()
// turns false for good and every later read yields 0.
class TemplateReader {
public:
    TemplateReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    uint16_t word() { return static_cast<uint16_t>(take(2)); }
    uint32_t dword() { return take(4); }
    int16_t shortValue() { return static_cast<int16_t>(word()); }
    uint8_t byte() { return static_cast<uint8_t>(take(1)); }

    // Reads null-terminated UTF-16 and keeps only ASCII, replacing other characters with '?'; it
    // also stops when a read fails.
    std::string text() {
        std::string s;
        for (uint16_t c = word(); ok_ && c != 0; c = word()) s += c < 128 ? char(c) : '?';
        return s;
    }

    NameOrOrdinal nameOrOrdinal() {
        NameOrOrdinal v;
        // peekWord gives 0 past the end, so a truncated field is read as text, and that read then
        // clears ok_.
        if (peekWord() == 0xFFFF) {
            word();
            v.ordinal = word();
        } else {
            v.name = text();
        }
        return v;
    }

    // Rounds up to a multiple of 4 from the start of the data, e.g. 37 becomes 40 and 40 stays 40.
    void alignToDword() { pos_ = (pos_ + 3) & ~size_t(3); }
    void skip(size_t n) { pos_ += n; }

private:
    // Looks at the next word without moving pos_.
    uint16_t peekWord() const { return pos_ + 2 <= size_ ? uint16_t(data_[pos_] | data_[pos_ + 1] << 8) : 0; }
    uint32_t take(size_t n) {
        if (pos_ + n > size_) {
            ok_ = false;
            return 0;
        }
        uint32_t v = 0;
        // Little-endian: the bytes 0x34 then 0x12 give 0x1234.
        for (size_t i = 0; i < n; ++i) v |= uint32_t(data_[pos_ + i]) << (8 * i);
        pos_ += n;
        return v;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// One control as the template must hold it; `id` is -1 for the statics that carry no id.
struct ExpectedControl {
    int id;
    const char* className;  // the predefined classes are stored as ordinals
    const char* text;       // null: the icon resource 102
    int x, y, w, h;
    uint32_t style;
};

constexpr uint32_t child = WS_CHILD | WS_VISIBLE;
constexpr uint32_t staticText = child | WS_GROUP | SS_LEFT;
constexpr uint32_t rightText = child | WS_GROUP | SS_RIGHT;
constexpr uint32_t button = child | WS_TABSTOP | BS_PUSHBUTTON;
constexpr uint32_t defaultButton = child | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON;
// The trackbar class's own style bits, used by the entries for the three sliders.
constexpr uint32_t slider = child | WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS | TBS_NOTICKS;
constexpr uint32_t valueBox = child | ES_RIGHT | ES_READONLY;

// Listed in the order the template stores its controls; checkDialog compares entry i with the i-th
// control read.
const ExpectedControl expectedControls[24] = {
    {1, "Button", "OK", 64, 181, 48, 14, defaultButton},
    {2, "Button", "Cancel", 170, 181, 47, 14, button},
    {-1, "Static", "Boost", 51, 7, 34, 8, staticText},
    {-1, "Static", "Colour Weighting", 51, 52, 55, 8, staticText},
    {-1, "Static", "Focus", 51, 95, 43, 8, staticText},
    {9, "Button", "Help", 118, 181, 47, 14, button},
    {1006, "msctls_trackbar32", "Slider1", 10, 17, 207, 12, slider},
    {1007, "msctls_trackbar32", "Slider1", 10, 63, 207, 12, slider},
    {1008, "msctls_trackbar32", "Slider1", 10, 109, 207, 12, slider},
    {-1, "Static", "none", 10, 31, 17, 10, staticText},
    {-1, "Static", "max", 197, 31, 14, 10, rightText},
    {-1, "Static", "Lumanance", 10, 77, 38, 8, staticText},
    {-1, "Static", "Gray", 200, 77, 14, 13, rightText},
    {-1, "Static", "Center", 10, 123, 22, 8, staticText},
    {-1, "Static", "None", 194, 123, 20, 10, rightText},
    {1003, "Button", "default", 99, 31, 25, 12, button | BS_BOTTOM},
    {1005, "Button", "default", 101, 123, 25, 13, button | BS_BOTTOM | BS_CENTER},
    {1004, "Button", "default", 101, 77, 25, 12, button | BS_BOTTOM | BS_CENTER},
    {3, "Button", "Show preview", 10, 181, 48, 14, defaultButton},
    {1013, "Edit", "", 182, 7, 32, 12, valueBox},
    {1014, "Edit", "", 182, 50, 32, 12, valueBox},
    {1015, "Edit", "", 182, 97, 32, 12, valueBox},
    {-1, "Static", nullptr, 21, 145, 20, 20, child | WS_DISABLED | SS_ICON | SS_REALSIZEIMAGE},
    {-1, "Static", "Vostrel software", 45, 158, 47, 8, staticText},
};

// Maps the predefined class ordinals 0x80 to 0x82 to their names and prints any other ordinal as
// "#n", so an unexpected ordinal shows up in the failure message.
std::string className(const NameOrOrdinal& v) {
    switch (v.ordinal) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case -1: return v.name;
    default: return "#" + std::to_string(v.ordinal);
    }
}

// Window class names are case-insensitive, so both sides are lowered before comparing.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Returns null when the resource is missing or cannot be loaded; `*size` is written only when the
// resource is found.
const uint8_t* resource(HMODULE module, int id, LPCSTR type, DWORD* size) {
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (!found) return nullptr;
    *size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    return loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
}

// Walks an extended dialog template in storage order: version, signature, help id, extended style,
// style, control count, position and size, menu, class, title, then the font fields that
// DS_SETFONT brings, then each control.
void checkDialog(HMODULE module) {
    SCOPED_TRACE("dialog 101");
    DWORD size = 0;
    const uint8_t* data = resource(module, 101, MAKEINTRESOURCEA(5) /* RT_DIALOG */, &size);
    EXPECT_TRUE(data != nullptr);
    if (!data) return;
    TemplateReader r(data, size);
    EXPECT_EQ(r.word(), 1);        // extended template
    EXPECT_EQ(r.word(), 0xFFFF);
    EXPECT_EQ(r.dword(), 0u);      // help id
    EXPECT_EQ(r.dword(), uint32_t(WS_EX_APPWINDOW));
    EXPECT_EQ(r.dword(), uint32_t(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU));
    // Read once and checked; the loop below also stops at 24, so a larger count cannot index past
    // expectedControls.
    const int count = r.word();
    EXPECT_EQ(count, 24);
    EXPECT_EQ(r.shortValue(), 0);
    EXPECT_EQ(r.shortValue(), 0);
    EXPECT_EQ(r.shortValue(), 228);
    EXPECT_EQ(r.shortValue(), 202);
    const NameOrOrdinal menu = r.nameOrOrdinal();
    EXPECT_TRUE(menu.ordinal == -1 && menu.name.empty());
    const NameOrOrdinal windowClass = r.nameOrOrdinal();
    EXPECT_TRUE(windowClass.ordinal == -1 && windowClass.name.empty());
    EXPECT_EQ(r.text(), std::string("filter: Tonquill"));
    EXPECT_EQ(r.word(), 8);        // points
    EXPECT_EQ(r.word(), 0);        // weight
    EXPECT_EQ(r.byte(), 0);        // not italic
    EXPECT_EQ(r.byte(), DEFAULT_CHARSET);
    EXPECT_EQ(r.text(), std::string("MS Sans Serif"));

    // Stops at the first failed read, so a truncated template gives one failure from the check
    // after the loop instead of a long run of failures.
    for (int i = 0; i < count && i < 24 && r.ok(); ++i) {
        const ExpectedControl& e = expectedControls[i];
        SCOPED_TRACE("dialog 101, control " + std::to_string(i + 1));
        // Every control record begins on a 4-byte boundary.
        r.alignToDword();
        EXPECT_EQ(r.dword(), 0u);  // help id
        EXPECT_EQ(r.dword(), 0u);  // extended style
        EXPECT_EQ(r.dword(), e.style);
        EXPECT_EQ(r.shortValue(), e.x);
        EXPECT_EQ(r.shortValue(), e.y);
        EXPECT_EQ(r.shortValue(), e.w);
        EXPECT_EQ(r.shortValue(), e.h);
        // Stored as a DWORD, so an id of -1 arrives as 0xFFFFFFFF, and the int32_t cast turns it
        // back into -1.
        EXPECT_EQ(int32_t(r.dword()), e.id);
        EXPECT_EQ(lower(className(r.nameOrOrdinal())), lower(e.className));
        const NameOrOrdinal title = r.nameOrOrdinal();
        if (e.text) {
            EXPECT_EQ(title.ordinal, -1);
            EXPECT_EQ(title.name, std::string(e.text));
        } else {
            EXPECT_EQ(title.ordinal, 102);
        }
        // A word with the byte count of the creation data, then that many bytes; a count of 0
        // skips nothing.
        r.skip(r.word());  // creation data
    }
    EXPECT_TRUE(r.ok());
}

#pragma pack(push, 2)
// Packed to 2 bytes so the entry is 14 bytes long, as the group directory stores it; 4-byte
// alignment of `bytes` would make it 16.
struct GroupIconEntry {
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

void checkIcons(HMODULE module) {
    SCOPED_TRACE("icon group 102");
    DWORD size = 0;
    const uint8_t* data = resource(module, 102, MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, &size);
    EXPECT_TRUE(data != nullptr);
    // Under 6 bytes there is not even the directory header (reserved, type, count).
    if (!data || size < 6) return;
    WORD header[3];
    std::memcpy(header, data, sizeof header);
    EXPECT_EQ(header[0], 0);
    EXPECT_EQ(header[1], 1);
    EXPECT_EQ(header[2], 6);
    // 6 header bytes plus 6 entries of 14 bytes give 90.
    EXPECT_EQ(size, DWORD(6 + 6 * sizeof(GroupIconEntry)));
    struct Expected { int size, colours, bits; };
    const Expected expected[6] = {{32, 256, 8}, {16, 256, 8}, {32, 16, 4}, {16, 16, 4}, {32, 2, 1}, {16, 2, 1}};
    // The size test keeps every memcpy inside the resource, even when the size check above has
    // failed.
    for (int i = 0; i < 6 && 6 + (i + 1) * sizeof(GroupIconEntry) <= size; ++i) {
        SCOPED_TRACE("icon group 102, image " + std::to_string(i + 1));
        GroupIconEntry entry;
        std::memcpy(&entry, data + 6 + i * sizeof entry, sizeof entry);
        EXPECT_EQ(entry.id, i + 1);
        EXPECT_EQ(entry.width, expected[i].size);
        EXPECT_EQ(entry.height, expected[i].size);
        // The format stores 0 for 256 colours, which do not fit in a byte.
        EXPECT_EQ(entry.colourCount, expected[i].colours == 256 ? 0 : expected[i].colours);
        EXPECT_EQ(entry.bitCount, expected[i].bits);

        // The image itself: a bitmap of the size and depth the group lists.
        DWORD imageSize = 0;
        const uint8_t* image = resource(module, entry.id, MAKEINTRESOURCEA(3) /* RT_ICON */, &imageSize);
        // The group's byte count must equal the size of the RT_ICON resource it names.
        EXPECT_TRUE(image != nullptr && imageSize == entry.bytes);
        if (!image || imageSize < sizeof(BITMAPINFOHEADER)) continue;
        BITMAPINFOHEADER bitmap;
        std::memcpy(&bitmap, image, sizeof bitmap);
        EXPECT_EQ(bitmap.biWidth, expected[i].size);
        // An icon's bitmap header counts the colour image and the mask stacked together, so a 32
        // pixel icon has a biHeight of 64.
        EXPECT_EQ(bitmap.biHeight, 2 * expected[i].size);
        EXPECT_EQ(bitmap.biBitCount, expected[i].bits);
        // 0x00030000 is the format version that CreateIconFromResourceEx requires; success shows
        // that the image decodes, not only that its header reads.
        HICON icon = CreateIconFromResourceEx(const_cast<uint8_t*>(image), imageSize, TRUE, 0x00030000,
                                              expected[i].size, expected[i].size, LR_DEFAULTCOLOR);
        EXPECT_TRUE(icon != nullptr);
        if (icon) DestroyIcon(icon);
    }
    // The dialog's static control asks for the group at its own size.
    EXPECT_TRUE(LookupIconIdFromDirectoryEx(const_cast<uint8_t*>(data), TRUE, 32, 32, LR_DEFAULTCOLOR) >= 1);
    // LR_DEFAULTSIZE loads the group at the system's icon size, so this picks an image through the
    // directory as a real load does.
    EXPECT_TRUE(LoadImageA(module, MAKEINTRESOURCEA(102), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE) != nullptr);
}

// Loaded once in main before the tests run, and freed after them.
HMODULE module = nullptr;

TEST(DialogResources, Dialog101HasTheTemplateAndEveryControl) { checkDialog(module); }

TEST(DialogResources, IconGroup102HasEveryImage) { checkIcons(module); }

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    startWatchdog(60);
    // Loaded as a data file, so the resources can be read without running any of the module's
    // code.
    module = LoadLibraryExA("Tonquill.vdf", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        // Exits before any test runs, since neither test can do anything without the module.
        std::printf("cannot load Tonquill.vdf (error %lu)\n", GetLastError());
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    FreeLibrary(module);
    return result;
}
