// Our declarations of the video host's plug-in records and operations.
//
// The module is loaded by Windows hosts built with another compiler, 32-bit
// and 64-bit ones, so every record here keeps the host's binary layout field
// for field, and every virtual table keeps its slot order. The same
// declarations serve both: pointers and the host's pointer-sized integers
// (ptrdiff_t) grow to 8 bytes in the 64-bit hosts, while the host's `long`
// stays 32 bits in both and is written int32_t/uint32_t, so that the same
// declarations also build natively on 64-bit Linux, where the tests run.
// host/HostLayout.cpp holds every offset and size to the hosts' numbers.
//
// Rules that keep the layouts compatible:
//  - callbacks are plain C-convention functions (cdecl on 32-bit Windows);
//  - the classes with virtual operations declare no virtual destructor, since
//    compilers disagree on where destructor slots go;
//  - operations that the module never calls are still declared, so that the
//    ones it does call land in their slots.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define TQ_CDECL __cdecl
#else
#define TQ_CDECL
#endif

#if defined(_WIN32)
struct HWND__;
using HostWindow = HWND__*;
using HostModuleHandle = struct HINSTANCE__*;
#else
using HostWindow = void*;
using HostModuleHandle = void*;
#endif

struct FilterDefinition;
struct FilterActivation;
struct FilterFunctions;
struct FilterModule;
class IScriptInterpreter;

// ---------------------------------------------------------------------------
// Bitmaps

using Pixel32 = uint32_t;

// The host's bitmap object. Slots 1 to 13 are host bitmap operations that the
// module never calls; they are declared (with empty bodies, so that our own
// stand-in hosts need only override what they use) so that `Histogram` is
// slot 14.
class VBitmap {
public:
    virtual void reservedInit1() {}
    virtual void reservedInit2() {}
    virtual void reservedMakeHeader() {}
    virtual void reservedAlignTo4() {}
    virtual void reservedAlignTo8() {}
    virtual void reservedBlit() {}
    virtual void reservedBlitDither() {}
    virtual void reservedBlit565() {}
    virtual void reservedBlitTable8() {}
    virtual void reservedBlitTable32() {}
    virtual void reservedStretchNearest() {}
    virtual void reservedStretchBilinear() {}
    virtual void reservedRectFill() {}

    // Counts the levels of the rectangle (x, y, dx, dy) into `table`, which
    // the caller has zeroed: type 0 luma, 1 gray. The result is not examined.
    virtual bool Histogram(int32_t x, int32_t y, int32_t dx, int32_t dy,
                           int32_t* table, int type) const {
        (void)x; (void)y; (void)dx; (void)dy; (void)table; (void)type;
        return false;
    }

    Pixel32* data = nullptr;    // first pixel of the first row in memory
    uint32_t* palette = nullptr;
    int32_t depth = 32;         // bits per pixel
    int32_t w = 0;
    int32_t h = 0;
    // Pointer-sized in the host: 4 bytes in its 32-bit builds, 8 in its x64 ones.
    ptrdiff_t pitch = 0;        // bytes from the start of one row to the next
    ptrdiff_t modulo = 0;
    ptrdiff_t size = 0;
    ptrdiff_t offset = 0;
};

class VFBitmap : public VBitmap {
public:
    uint32_t dwFlags = 0;
    void* hdc = nullptr;
};

// The `type` of Histogram; the module asks for luma and gray.
enum HistogramType : int {
    histogramLuma = 0,
    histogramGray = 1,
    histogramRed = 2,
    histogramGreen = 3,
    histogramBlue = 4,
};

// ---------------------------------------------------------------------------
// Preview interface of the settings dialog (host-owned, 12 slots)

class IFilterPreview {
public:
    virtual void SetButtonCallback(void* callback, void* context) = 0;
    virtual void SetSampleCallback(void* callback, void* context) = 0;
    virtual bool isPreviewEnabled() = 0;
    virtual void Toggle(HostWindow window) = 0;
    virtual void Display(HostWindow window, bool show) = 0;
    virtual void RedoFrame() = 0;
    virtual void RedoSystem() = 0;
    virtual void UndoSystem() = 0;
    virtual void InitButton(HostWindow button) = 0;
    virtual void Close() = 0;
    virtual bool SampleCurrentFrame() = 0;
    virtual int32_t SampleFrames() = 0;
};

// ---------------------------------------------------------------------------
// Script records

// A script value as the later hosts declare it: an 8-byte union after the
// type and `thisPtr`. Earlier 32-bit hosts had a 4-byte union and a pointer
// in the same 8 bytes, with `i` in the same place, so one declaration reads
// both: 16 bytes in a 32-bit host, 24 in a 64-bit one.
struct CScriptValue {
    int32_t type;              // 0 void, 1 int, 9 64-bit int
    void* thisPtr;
    union {
        int32_t i;             // type 1; the low 32 bits of a type 9 value
        int64_t l;             // type 9
        double d;
        char* s;
    } u;
};

// Later hosts pass a script's integers as 64-bit values (type 9), whose low
// 32 bits lie where `u.i` is.
enum : int32_t { scriptValueVoid = 0, scriptValueInt = 1, scriptValueLong = 9 };

using ScriptFunction = void(TQ_CDECL*)(IScriptInterpreter* interpreter, void* activation,
                                       CScriptValue* argv, int argc);

struct ScriptFunctionDef {
    ScriptFunction func_ptr;
    const char* name;
    const char* arg_list;
};

struct CScriptObject {
    void* Lookup;              // no lookup function: null
    ScriptFunctionDef* func_list;
    void* obj_list;            // no sub-objects: null
};

// ---------------------------------------------------------------------------
// Filter definition and activation

using FilterInitProc = int(TQ_CDECL*)(FilterActivation*, const FilterFunctions*);
using FilterDeinitProc = void(TQ_CDECL*)(FilterActivation*, const FilterFunctions*);
using FilterRunProc = int(TQ_CDECL*)(const FilterActivation*, const FilterFunctions*);
using FilterParamProc = int32_t(TQ_CDECL*)(FilterActivation*, const FilterFunctions*);
using FilterConfigProc = int(TQ_CDECL*)(FilterActivation*, const FilterFunctions*, HostWindow owner);
using FilterStringProc = void(TQ_CDECL*)(const FilterActivation*, const FilterFunctions*, char* buffer);
using FilterStartProc = int(TQ_CDECL*)(FilterActivation*, const FilterFunctions*);
using FilterEndProc = int(TQ_CDECL*)(FilterActivation*, const FilterFunctions*);
using FilterScriptStrProc = bool(TQ_CDECL*)(FilterActivation*, const FilterFunctions*,
                                            char* buffer, int length);

struct FilterModule {
    FilterModule* next;
    FilterModule* prev;
    HostModuleHandle hInstModule;
    void* initProc;
    void* deinitProc;
};

struct FilterDefinition {
    FilterDefinition* next;
    FilterDefinition* prev;
    FilterModule* module;

    const char* name;
    const char* desc;
    const char* maker;
    void* private_data;
    int inst_data_size;

    FilterInitProc initProc;
    FilterDeinitProc deinitProc;
    FilterRunProc runProc;
    FilterParamProc paramProc;
    FilterConfigProc configProc;
    FilterStringProc stringProc;
    FilterStartProc startProc;
    FilterEndProc endProc;

    CScriptObject* script_obj;
    FilterScriptStrProc fssProc;

    // Four further fields that the record's size covers; the module leaves them null.
    void* reserved[4];
};

struct FilterActivation {
    FilterDefinition* filter;
    void* filter_data;         // the instance's InstanceData
    VFBitmap* dst;             // a reference in the host: the same bytes
    VFBitmap* src;
    VFBitmap* rsrc;
    VFBitmap* last;
    uint32_t x1, y1, x2, y2;
    void* pfsi;
    IFilterPreview* ifp;
};

// Host-owned table of plain functions.
struct FilterFunctions {
    FilterDefinition*(TQ_CDECL* addFilter)(FilterModule* module, FilterDefinition* definition,
                                           int size);
    void(TQ_CDECL* removeFilter)(FilterDefinition* handle);
    bool(TQ_CDECL* isFPUEnabled)();
    bool(TQ_CDECL* isMMXEnabled)();
    void(TQ_CDECL* InitVTables)(void* vtables);
    // Entries that a host of interface version 7 or later provides; an
    // earlier host's table ends above, and they must not be read there.
    void(TQ_CDECL* ExceptOutOfMemory)();
    void(TQ_CDECL* Except)(const char* format, ...);
    int32_t(TQ_CDECL* getCPUFlags)();
    // Writes the host's name and version into `buffer` (at most `length`
    // bytes) and returns its version number.
    int32_t(TQ_CDECL* getHostVersionInfo)(char* buffer, int length);
};

// The first interface version whose FilterFunctions has the entries from
// ExceptOutOfMemory on.
constexpr int hostVersionWithVersionInfo = 7;

// The entry points that the host looks up by name.
using FilterModuleInitProc = int(TQ_CDECL*)(FilterModule*, const FilterFunctions*, int& version,
                                            int& compatibleVersion);
using FilterModuleDeinitProc = void(TQ_CDECL*)(FilterModule*, const FilterFunctions*);

extern "C" {
int TQ_CDECL VirtualdubFilterModuleInit2(FilterModule* module, const FilterFunctions* functions,
                                         int& version, int& compatibleVersion);
void TQ_CDECL VirtualdubFilterModuleDeinit(FilterModule* module, const FilterFunctions* functions);
}
