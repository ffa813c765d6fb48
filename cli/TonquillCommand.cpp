#include "cli/TonquillCommand.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "cli/Options.h"
#include "cli/OutputFile.h"
#include "cli/Preview.h"
#include "cli/Progress.h"
#include "cli/RawFrames.h"
#include "hostkit/StandInHost.h"

#if defined(TONQUILL_WITH_FFMPEG)
#include "cli/FfmpegMedia.h"
#endif

#if defined(_WIN32)
#include <io.h>
#define isTerminal(fd) (::_isatty(fd) != 0)
#else
#include <unistd.h>
#define isTerminal(fd) (::isatty(fd) != 0)
#endif

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

int fail(const std::string& message, int status = exitFailure) {
    std::fprintf(stderr, "tonquill: %s\n", message.c_str());
    return status;
}

using FrameBuffer = std::unique_ptr<uint8_t[]>;

FrameBuffer allocateFrame(uint64_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX / 2) return nullptr;
    return FrameBuffer(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
}

// The loaded module with one fresh instance carrying the command line's settings.
struct FilterSession {
    StandInHost host;
    FilterInstance instance{host};

    bool open(const Options& options, std::string& error) {
        if (!host.loadModule(error) || !instance.create(error)) return false;
        if (!hasSettings(options)) return true;
        // Settings not named keep the fresh instance's own values, read from
        // the line it would save.
        std::string ignored;
        const std::optional<ConfigValues> own = parseConfigLine(instance.scriptLine(), ignored);
        const ConfigValues values = applySettings(own.value_or(ConfigValues{}), options);
        return instance.replayConfig(values.boost, values.colourWeighting, values.focus, error);
    }
};

bool checkReadable(const std::string& path, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "cannot read " + path + ": it is a folder";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    return true;
}

// A picture of the middle frame, kept while the clip streams on.
struct PreviewCapture {
    FrameBuffer before, after;
    int32_t toneTable[256] = {};
    bool taken = false;
};

int runFilter(const Options& options) {
    std::string error;
    const bool rawIn = isRawFramesPath(options.input);
    const bool rawOut = isRawOutputPath(options.output);

    // Everything is checked before anything is allocated or started.
    FrameGeometry geometry;
    int64_t frameCount = -1;
    std::string frameRate = options.frameRate.value_or("25");
    std::unique_ptr<FrameReader> reader;
#if defined(TONQUILL_WITH_FFMPEG)
    MediaInfo media;
    const bool needsFfmpeg = !rawIn || !rawOut || options.preview;
#else
    if (!rawIn || !rawOut) return fail("this build reads and writes raw .bgra frames only", exitUsage);
    if (options.preview) return fail("--preview needs the Linux build (it writes PNG with ffmpeg)", exitUsage);
#endif
    if (rawIn) {
        geometry = FrameGeometry{options.size->width, options.size->height};
        reader = openRawReader(options.input, geometry, frameCount, error);
        if (!reader) return fail(error);
    } else if (!checkReadable(options.input, error)) {
        return fail(error);
    }
#if defined(TONQUILL_WITH_FFMPEG)
    if (needsFfmpeg && !checkFfmpegInstalled(error)) return fail(error);
    if (!rawIn) {
        if (!probeMedia(options.input, media, error)) return fail(error);
        geometry = media.geometry;
        frameCount = media.frameCount;
        frameRate = media.frameRate;
    }
    if (!rawOut && isImagePath(options.output) && frameCount != 1)
        return fail(options.output + " is a single picture but " + options.input + " holds " +
                        (frameCount > 1 ? std::to_string(frameCount) : std::string("several")) +
                        " frames; write a clip or raw .bgra frames instead",
                    exitUsage);
    if (options.preview && !isImagePath(*options.preview))
        return fail("--preview needs an image file name such as preview.png", exitUsage);
#endif

    const uint64_t frameBytes = geometry.bytes();
    const std::string sizeText = std::to_string(geometry.width) + "x" + std::to_string(geometry.height);
    FrameBuffer source = allocateFrame(frameBytes), output = allocateFrame(frameBytes);
    PreviewCapture capture;
    if (options.preview) {
        capture.before = allocateFrame(frameBytes);
        capture.after = allocateFrame(frameBytes);
    }
    if (!source || !output || (options.preview && (!capture.before || !capture.after)))
        return fail("cannot allocate memory for " + sizeText + " frames (" + std::to_string(frameBytes) +
                    " bytes each)");

    OutputFile outputFile, previewFile;
    if (!outputFile.prepare(options.output, error)) return fail(error);
    if (options.preview && !previewFile.prepare(*options.preview, error)) return fail(error);

    FilterSession filter;
    if (!filter.open(options, error)) return fail(error);

    std::unique_ptr<FrameWriter> writer;
    if (rawOut) writer = openRawWriter(outputFile.writePath(), geometry, error);
#if defined(TONQUILL_WITH_FFMPEG)
    else
        writer = openFfmpegWriter(EncodeRequest{outputFile.writePath(), options.output, geometry, frameRate,
                                                !rawIn && media.hasAudio ? options.input : std::string()},
                                  error);
    if (writer && !rawIn) reader = openFfmpegReader(options.input, geometry, error);
#endif
    if (!writer || !reader) return fail(error);

    // Both frames are bottom-up in memory, as the host hands them to the filter.
    const FrameRows sourceRows = bottomUpRows(source.get(), geometry);
    const ConstFrameRows outputRows = bottomUpRows(static_cast<const uint8_t*>(output.get()), geometry);
    HostBitmap src(source.get(), geometry.width, geometry.height, geometry.width * 4);
    HostBitmap dst(output.get(), geometry.width, geometry.height, geometry.width * 4);
    const int64_t previewIndex = frameCount > 0 ? frameCount / 2 : 0;
    Progress progress(frameCount, !options.quiet && isTerminal(2) && frameCount != 1);

    // The preview takes its frames top-down.
    const auto capturePicture = [&] {
        copyRows(topDownRows(capture.before.get(), geometry), sourceRows, geometry);
        copyRows(topDownRows(capture.after.get(), geometry), outputRows, geometry);
        std::memcpy(capture.toneTable, filter.instance.toneTable(), sizeof capture.toneTable);
        capture.taken = true;
    };

    if (!filter.instance.start(error)) return fail(error);
    int64_t done = 0;
    for (;;) {
        const FrameReader::Status status = reader->read(sourceRows, error);
        if (status == FrameReader::Status::failed) return fail(error);
        if (status == FrameReader::Status::end) break;
        filter.instance.run(src, dst);
        if (options.preview && done == previewIndex) capturePicture();
        if (!writer->write(outputRows, error)) return fail(error);
        progress.update(++done);
    }
    if (!filter.instance.end(error)) return fail(error);
    progress.finish(done);
    if (!reader->finish(error) || !writer->finish(error)) return fail(error);

#if defined(TONQUILL_WITH_FFMPEG)
    if (options.preview) {
        // A clip shorter than its stated length: its last frame is the picture.
        if (!capture.taken) capturePicture();
        FrameGeometry pictureGeometry;
        const std::vector<uint8_t> picture =
            composePreview(capture.before.get(), capture.after.get(), geometry, capture.toneTable, pictureGeometry);
        std::unique_ptr<FrameWriter> pictureWriter = openFfmpegWriter(
            EncodeRequest{previewFile.writePath(), *options.preview, pictureGeometry, "1", std::string()}, error);
        if (!pictureWriter || !pictureWriter->write(topDownRows(picture.data(), pictureGeometry), error) ||
            !pictureWriter->finish(error))
            return fail(error);
    }
#endif
    if (!outputFile.commit(error)) return fail(error);
    if (options.preview && !previewFile.commit(error)) return fail(error);
    return 0;
}

}  // namespace

int runTonquill(const std::vector<std::string>& args) {
    const ParseResult parsed = parseOptions(args);
    if (!parsed.options) return fail(parsed.error, exitUsage);
    const Options& options = *parsed.options;

    switch (options.action) {
    case Options::Action::help:
        std::fputs(helpText().c_str(), stdout);
        return 0;
    case Options::Action::version:
    case Options::Action::printConfig: {
        std::string error;
        FilterSession filter;
        if (!filter.open(options, error)) return fail(error);
        const std::string text = options.action == Options::Action::version ? filter.host.definition().name
                                                                             : filter.instance.scriptLine();
        std::printf("%s\n", text.c_str());
        return std::fflush(stdout) == 0 ? 0 : fail("cannot write to standard output");
    }
    case Options::Action::run:
        break;
    }
    return runFilter(options);
}
