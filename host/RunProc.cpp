#include "host/RunProc.h"

#include "engine/HostHistogram.h"
#include "engine/LevelEngine.h"
#include "host/HostProfile.h"
#include "host/InstanceData.h"

namespace {

// The histograms from the bitmap's own operation (slot 14)...
void bitmapHistogram(const void* bitmap, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table,
                     int type) {
    static_cast<const VBitmap*>(bitmap)->Histogram(x, y, dx, dy, table, type);
}

// ...or, for a host whose bitmaps have no operations, counted here with the
// host's definition from the fields alone.
void ownHistogram(const void* frame, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t* table,
                  int type) {
    const SourceFrame& src = *static_cast<const SourceFrame*>(frame);
    countHostHistogram(src.data, src.w, src.h, src.pitch, x, y, dx, dy, table, type);
}

}  // namespace

int TQ_CDECL runProc(const FilterActivation* fa, const FilterFunctions*) {
    const VFBitmap& source = *fa->src;
    // Width and height are read once; analysis and remapping both use them,
    // and the destination has the source's geometry and pitch.
    SourceFrame src{reinterpret_cast<const uint8_t*>(source.data), source.w, source.h, source.pitch,
                    bitmapHistogram, &source};
    if (!hostBitmapsCountHistograms()) {
        src.histogram = ownHistogram;
        src.histogramContext = &src;
    }
    const DestinationFrame dst{reinterpret_cast<uint8_t*>(fa->dst->data)};
    correctFrame(instanceOf(fa), src, dst, NoiseSource::forThisThread());
    return 0;
}
