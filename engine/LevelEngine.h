// The level engine: how Tonquill corrects a frame.
//
// Every frame is corrected on its own, in three steps.
//
//  1. Measure (analyseFrame). The host counts four level histograms of the
//     frame: luma and gray, each over the whole frame and over a centre
//     rectangle (starting a third of the way in, two thirds wide and high).
//     Each histogram gives a low level (the darkest occupied level above 0),
//     a median level and a top level. mixLevels blends the four sets into a
//     shadow, a mid-tone and a highlight level:
//       - colourWeighting chooses the brightness measure, luma at 0 and gray
//         (the plain mean of red, green and blue) at 300;
//       - focus weighs the centre rectangle against the whole frame, the
//         whole frame alone at 0 and the centre alone at 300;
//       - boost says how far the mid-tone and highlight levels follow the
//         measurement: at 0 they stay at half and full scale, so the frame
//         keeps its tones; at 300 they are the measured median and top.
//  2. Decide (buildToneTable). A dithered 256-entry tone table: below the
//     shadow level brightness is kept, the mid-tone level is carried to half
//     of full scale and the highlight level to full scale, with straight
//     lines between.
//  3. Apply (remapPixels). Every pixel's brightness is measured with the same
//     blend of luma and gray, and its red, green and blue are multiplied
//     alike by the gain that the table gives for that brightness, so colours
//     keep their proportions while brightness follows the curve.
//
// Dither noise comes from the calling thread's NoiseSource, in a fixed order
// (256 draws for the table, then three per pixel), so the result is exactly
// reproducible from the source's state. All arithmetic is double precision
// with each operation rounded on its own; the values described as single
// precision are rounded to float exactly where the code stores them.
#pragma once

#include "engine/FrameAnalysis.h"
#include "engine/FrameBuffers.h"
#include "engine/NoiseSource.h"
#include "engine/remap/PixelRemap.h"
#include "engine/ToneTable.h"

struct InstanceData;

// The whole per-frame correction on plain buffers: analyse `src` into the
// record's tables, build the tone table, remap every pixel into `dst`.
void correctFrame(InstanceData& record, const SourceFrame& src, DestinationFrame dst,
                  NoiseSource& noise);
