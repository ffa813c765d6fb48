// Every record the module shares with its host, held to the host's offsets
// and sizes (HostLayout.h) in the build of the module itself: a declaration
// that the 32-bit or the 64-bit host lays out otherwise fails to compile.
// The places of the two virtual operations the module calls are checked by
// the tests (tests/host/HostLayoutTest.cpp), since no constant expression
// can read a table of virtual functions.
#include "host/HostLayout.h"

#include "host/HostInterface.h"
#include "host/InstanceData.h"

static_assert(sizeof(FilterModule) == hostBytes(20, 40), "FilterModule size");

static_assert(offsetof(FilterFunctions, getHostVersionInfo) == hostBytes(32, 64),
              "FilterFunctions entry 9, getHostVersionInfo");

static_assert(sizeof(FilterDefinition) == hostBytes(88, 176), "FilterDefinition size as registered");
static_assert(offsetof(FilterDefinition, inst_data_size) == hostBytes(28, 56), "FilterDefinition::inst_data_size");
static_assert(offsetof(FilterDefinition, initProc) == hostBytes(32, 64), "FilterDefinition::initProc");
static_assert(offsetof(FilterDefinition, script_obj) == hostBytes(64, 128), "FilterDefinition::script_obj");
static_assert(offsetof(FilterDefinition, fssProc) == hostBytes(68, 136), "FilterDefinition::fssProc");

static_assert(offsetof(FilterActivation, dst) == hostBytes(8, 16), "FilterActivation::dst");
static_assert(offsetof(FilterActivation, src) == hostBytes(12, 24), "FilterActivation::src");
static_assert(offsetof(FilterActivation, x1) == hostBytes(24, 48), "FilterActivation::x1");
static_assert(offsetof(FilterActivation, pfsi) == hostBytes(40, 64), "FilterActivation::pfsi");
static_assert(offsetof(FilterActivation, ifp) == hostBytes(44, 72), "FilterActivation::ifp");

// The bitmap classes are not standard-layout (they have virtual functions),
// but both compilers lay out a single chain of them alike: the table
// pointer first, then the fields in order.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(VBitmap, data) == hostBytes(4, 8), "VBitmap::data");
static_assert(offsetof(VBitmap, depth) == hostBytes(12, 24), "VBitmap::depth");
static_assert(offsetof(VBitmap, w) == hostBytes(16, 28), "VBitmap::w");
static_assert(offsetof(VBitmap, h) == hostBytes(20, 32), "VBitmap::h");
static_assert(offsetof(VBitmap, pitch) == hostBytes(24, 40), "VBitmap::pitch");
static_assert(offsetof(VBitmap, modulo) == hostBytes(28, 48), "VBitmap::modulo");
static_assert(offsetof(VBitmap, size) == hostBytes(32, 56), "VBitmap::size");
static_assert(offsetof(VBitmap, offset) == hostBytes(36, 64), "VBitmap::offset");
static_assert(sizeof(VBitmap) == hostBytes(40, 72), "VBitmap size");
static_assert(offsetof(VFBitmap, dwFlags) == hostBytes(40, 72), "VFBitmap::dwFlags");
static_assert(offsetof(VFBitmap, hdc) == hostBytes(44, 80), "VFBitmap::hdc");
static_assert(sizeof(VFBitmap) == hostBytes(48, 88), "VFBitmap size");
#pragma GCC diagnostic pop

static_assert(offsetof(CScriptValue, thisPtr) == hostBytes(4, 8), "CScriptValue::thisPtr");
static_assert(offsetof(CScriptValue, u) == hostBytes(8, 16), "CScriptValue::u");
static_assert(offsetof(CScriptValue, u.i) == offsetof(CScriptValue, u.l), "u.i is the low half of u.l");
static_assert(sizeof(CScriptValue) == hostBytes(16, 24), "CScriptValue size");
static_assert(sizeof(ScriptFunctionDef) == hostBytes(12, 24), "ScriptFunctionDef size");
static_assert(sizeof(CScriptObject) == hostBytes(12, 24), "CScriptObject size");

// Our own record, which the host allocates from inst_data_size: the preview
// pointer, the three settings and the four tables.
static_assert(sizeof(InstanceData) == hostBytes(4112, 4120), "InstanceData size");
