/*
 * Gives each thread its own NoiseSource, created on that thread's first call.
 */
#include "engine/NoiseSource.h"

NoiseSource& NoiseSource::forThisThread() {
    static thread_local NoiseSource source;
    return source;
}
