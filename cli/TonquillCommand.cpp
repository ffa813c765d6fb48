// A run of the filter over INPUT into OUTPUT, in four steps:
//  plan    every check that can be made before anything is written: the
//          outputs' formats, the input opened and its frames counted, the
//          module loaded with the settings;
//  open    the frames' memory, the outputs' temporary files, the sink (raw
//          frames, or a clip whose encoder and options are checked here,
//          before any frame);
//  stream  every frame through the module, the input's other streams on to
//          the output, progress, the preview's frames kept: with --threads 1
//          in turn, otherwise reading, the filter and writing side by side
//          (cli/FramePipeline.h), with the same output;
//  finish  the sink completed (a clip's trailer), the preview written, and
//          each output renamed into place.
// Each step returns false with a Failure: one line for the user and the
// exit status.
#include "cli/TonquillCommand.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "cli/Endpoints.h"
#include "cli/FilePaths.h"
#include "cli/FramePipeline.h"
#include "cli/MessageText.h"
#include "cli/Options.h"
#include "cli/OutputFile.h"
#include "cli/Preview.h"
#include "cli/Progress.h"
#include "cli/PlatformFiles.h"
#include "hostkit/StandInHost.h"

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

bool fail(Failure& failure, std::string message, int status = exitFailure) {
    failure = Failure{std::move(message), status};
    return false;
}

int report(const Failure& failure) {
    std::fprintf(stderr, "tonquill: %s\n", oneLine(failure.message).c_str());
    return failure.status;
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

// INPUT is there and is not a folder. A regular file is opened once to
// show it can be read; a pipe is not, since opening it would take what a
// writer sends.
bool checkReadable(const std::string& path, std::string& error) {
    if (isStandardStream(path)) return true;
    platform::FileStatus info{};
    if (platform::statFile(path.c_str(), &info) != 0) {
        error = "cannot read " + path + ": " + platform::lastErrorText();
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "cannot read " + path + ": it is a folder";
        return false;
    }
    if (!S_ISREG(info.st_mode)) return true;
    const int fd = platform::openFile(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = "cannot read " + path + ": " + platform::lastErrorText();
        return false;
    }
    platform::closeFile(fd);
    return true;
}

std::string sizeText(const FrameGeometry& g) { return std::to_string(g.width) + "x" + std::to_string(g.height); }

// The middle frame as it came in and as the filter left it (top-down, as
// the picture takes them), with that frame's tone table.
struct PreviewCapture {
    FrameBuffer before, after;
    int32_t toneTable[256] = {};
    int64_t frameIndex = 0;
    bool taken = false;
};

// Everything a run holds, step by step; its stages' work on each item.
struct Run : PipelineStages {
    explicit Run(const Options& o) : options(o) {}
    const Options& options;

    // plan
    bool rawIn = false, rawOut = false, imageOut = false;
    ClipOutput output, preview;
    std::unique_ptr<FrameSource> source;
    FilterSession filter;
    FrameGeometry geometry;

    // open: the frames bottom-up in memory, as the host hands them to the filter
    FramePipeline pipeline;
    PreviewCapture capture;
    OutputFile outputFile, previewFile;
    std::unique_ptr<FrameSink> sink;
    bool countAhead = false;  // the host's bitmaps count histograms

    // stream
    std::unique_ptr<Progress> progress;
    int64_t done = 0;

    FrameRows sourceRows(const PipelineSlot& slot) const { return bottomUpRows(slot.sourceFrame.get(), geometry); }
    ConstFrameRows outputRows(const PipelineSlot& slot) const {
        return bottomUpRows(static_cast<const uint8_t*>(slot.outputFrame.get()), geometry);
    }

    FrameSource::Item readItem(PipelineSlot& slot, const AVPacket*& packet, bool ahead, std::string& error) override;
    bool filterFrame(PipelineSlot& slot, Failure& failure) override;
    bool writeItem(const PipelineSlot& slot, Failure& failure) override;
};

// ---------------------------------------------------------------------------
// plan

bool checkBuild(const Run& run, Failure& failure) {
    if (clipsSupported()) return true;
    if (!run.rawIn || !run.rawOut) return fail(failure, "this build reads and writes raw .bgra frames only", exitUsage);
    if (run.options.preview)
        return fail(failure, "--preview needs the Linux build (it writes PNG through FFmpeg's libraries)", exitUsage);
    return true;
}

bool checkOutputs(Run& run, Failure& failure) {
    const Options& o = run.options;
    run.output = ClipOutput{std::string(), outputName(o.output), o.format.value_or(""), o.videoCodec.value_or(""),
                            o.videoOptions.value_or("")};
    std::string error;
    if (!run.rawOut && !checkClipOutput(run.output, error)) return fail(failure, error, exitUsage);
    run.imageOut = !run.rawOut && isImageOutput(run.output);
    if (!o.preview) return true;
    run.preview = ClipOutput{std::string(), *o.preview, std::string(), std::string(), std::string()};
    if (!checkClipOutput(run.preview, error) || !isImageOutput(run.preview))
        return fail(failure, "--preview needs an image file name such as preview.png", exitUsage);
    return true;
}

// The command writes OUTPUT and the preview's picture and nothing else: it
// refuses to begin where either is the input or the other, however named,
// and where either may not be replaced.
bool checkDistinctFiles(const Options& o, Failure& failure) {
    const bool fromStandardInput = isStandardStream(o.input);
    const bool toStandardOutput = isStandardStream(o.output);
    if (!fromStandardInput && !toStandardOutput && sameFile(o.input, o.output))
        return fail(failure, "OUTPUT " + o.output + " is the input file " + o.input + "; name another output",
                    exitUsage);
    std::string error;
    if (!OutputFile::check(o.output, o.force, error)) return fail(failure, error);
    if (!o.preview) return true;
    const std::string& picture = *o.preview;
    if (!fromStandardInput && sameFile(o.input, picture))
        return fail(failure, "--preview " + picture + " is the input file " + o.input + "; name another picture",
                    exitUsage);
    if (!toStandardOutput && sameFile(o.output, picture))
        return fail(failure, "--preview " + picture + " is also OUTPUT; name another picture", exitUsage);
    if (!OutputFile::check(picture, o.force, error)) return fail(failure, error);
    return true;
}

// Standard input and output are files too where the shell made them so
// (`< in.mkv`, `>> in.mkv`): the same refusals hold for them.
bool checkStandardStreams(const Options& o, Failure& failure) {
    const std::string picture = o.preview.value_or(std::string(standardStream));
    const auto refuse = [&](const std::string& stream, const std::string& what) {
        return fail(failure, stream + " is " + what + "; give the command another file", exitUsage);
    };
    if (isStandardStream(o.input)) {
        if (isFileOfDescriptor(0, o.output)) return refuse("standard input", "OUTPUT " + o.output);
        if (isFileOfDescriptor(0, picture)) return refuse("standard input", "the --preview picture " + picture);
    }
    if (isStandardStream(o.output)) {
        if (isFileOfDescriptor(1, o.input)) return refuse("standard output", "the input file " + o.input);
        if (isFileOfDescriptor(1, picture)) return refuse("standard output", "the --preview picture " + picture);
        if (isStandardStream(o.input) && descriptorsShareFile(0, 1))
            return refuse("standard output", "the file standard input reads");
    }
    return true;
}

bool openSource(Run& run, Failure& failure) {
    const Options& o = run.options;
    std::string error;
    if (run.rawIn)
        run.source = openRawSource(o.input, FrameGeometry{o.size->width, o.size->height}, error);
    else if (checkReadable(o.input, error))
        run.source = openClipSource(o.input, o.videoStream.value_or(defaultVideoStream), error);
    if (!run.source) return fail(failure, error);
    run.geometry = run.source->geometry();
    return true;
}

bool checkFrames(const Run& run, Failure& failure) {
    const FrameGeometry& g = run.geometry;
    if (g.width < 1 || g.height < 1 || g.width > maxFrameSide || g.height > maxFrameSide)
        return fail(failure, inputName(run.options.input) + " is " + sizeText(g) + ", outside the 1x1 to " +
                                 std::to_string(maxFrameSide) + "x" + std::to_string(maxFrameSide) +
                                 " this command handles");
    if (run.imageOut && run.source->frameCount() > 1)
        return fail(failure, run.options.output + " is a single picture but " + run.options.input + " holds " +
                                 std::to_string(run.source->frameCount()) +
                                 " frames; write a clip or raw .bgra frames instead",
                    exitUsage);
    return true;
}

bool plan(Run& run, Failure& failure) {
    run.rawIn = isRawInput(run.options);
    run.rawOut = isRawOutput(run.options);
    std::string error;
    if (!checkBuild(run, failure) || !checkOutputs(run, failure) || !checkDistinctFiles(run.options, failure) ||
        !checkStandardStreams(run.options, failure) || !openSource(run, failure) ||
        !checkFrames(run, failure))
        return false;
    if (!run.filter.open(run.options, error)) return fail(failure, error);
    return true;
}

// ---------------------------------------------------------------------------
// open

// --threads, or the machine's cores (one where the system cannot tell).
int32_t threadCount(const Options& options) {
    return options.threads ? *options.threads : FramePipeline::machineThreads();
}

bool allocateFrames(Run& run, Failure& failure) {
    const uint64_t bytes = run.geometry.bytes();
    std::string error;
    if (!run.pipeline.allocate(run.geometry, threadCount(run.options), error)) return fail(failure, error);
    if (run.options.preview) {
        run.capture.before = allocateFrame(bytes);
        run.capture.after = allocateFrame(bytes);
        if (!run.capture.before || !run.capture.after)
            return fail(failure, "cannot allocate memory for " + sizeText(run.geometry) + " frames (" +
                                     std::to_string(bytes) + " bytes each)");
    }
    const HostIdentity& host = run.filter.host.identity();
    run.countAhead = host.bitmapOperations && host.histogramsCount;
    return true;
}

void printNotices(const Run& run, const std::vector<std::string>& notices) {
    if (run.options.quiet) return;
    for (const std::string& notice : notices)
        std::fprintf(stderr, "tonquill: note: %s\n", oneLine(notice).c_str());
}

bool openSink(Run& run, Failure& failure) {
    std::string error;
    if (!run.outputFile.prepare(run.options.output, run.options.force, error)) return fail(failure, error);
    if (run.options.preview && !run.previewFile.prepare(*run.options.preview, run.options.force, error))
        return fail(failure, error);
    run.output.writePath = run.outputFile.writePath();
    run.preview.writePath = run.previewFile.writePath();
    std::vector<std::string> notices = run.source->notices();
    if (run.rawOut)
        run.sink = openRawSink(run.output.writePath, outputName(run.options.output), run.geometry, error);
    else
        run.sink = openClipSink(run.output, *run.source, run.options.frameRate.value_or(defaultFrameRate), notices,
                                error);
    if (!run.sink) return fail(failure, error);
    printNotices(run, notices);
    return true;
}

bool open(Run& run, Failure& failure) {
    std::string error;
    if (!allocateFrames(run, failure) || !openSink(run, failure)) return false;
    const int64_t count = run.source->frameCount();
    run.capture.frameIndex = count > 0 ? count / 2 : 0;
    run.progress = std::make_unique<Progress>(count, !run.options.quiet && platform::isTerminal(2) && count != 1);
    if (!run.filter.instance.start(error)) return fail(failure, error);
    return true;
}

// ---------------------------------------------------------------------------
// stream

// The preview takes its frames top-down.
void capturePreview(Run& run, const PipelineSlot& slot) {
    PreviewCapture& capture = run.capture;
    copyRows(topDownRows(capture.before.get(), run.geometry), run.sourceRows(slot), run.geometry);
    copyRows(topDownRows(capture.after.get(), run.geometry), run.outputRows(slot), run.geometry);
    std::memcpy(capture.toneTable, run.filter.instance.toneTable(), sizeof capture.toneTable);
    capture.taken = true;
}

// On the reading thread: a frame is counted as soon as it is read, so that
// the filter's requests for its histograms are answered at once.
FrameSource::Item Run::readItem(PipelineSlot& slot, const AVPacket*& packet, bool ahead, std::string& error) {
    const FrameSource::Item item = source->next(sourceRows(slot), slot.timing, packet, error);
    if (item == FrameSource::Item::frame && ahead && countAhead) slot.src.countAhead();
    return item;
}

// On the filter's thread, frame after frame in order.
bool Run::filterFrame(PipelineSlot& slot, Failure& failure) {
    // A source whose length was unknown at the start shows here that a
    // picture cannot hold it.
    if (imageOut && slot.frameIndex == 1)
        return fail(failure, options.output + " is a single picture but " + options.input +
                                 " holds several frames; write a clip or raw .bgra frames instead",
                    exitUsage);
    filter.instance.run(slot.src, slot.dst);
    if (options.preview && slot.frameIndex == capture.frameIndex) capturePreview(*this, slot);
    return true;
}

// On the writing thread, in file order.
bool Run::writeItem(const PipelineSlot& slot, Failure& failure) {
    std::string error;
    if (slot.item == FrameSource::Item::packet)
        return sink->writePacket(*slot.packet, error) || fail(failure, error);
    // The source frame carries the input's alpha for outputs that keep it.
    if (!sink->writeFrame(outputRows(slot), sourceRows(slot), slot.timing, error)) return fail(failure, error);
    progress->update(++done);
    return true;
}

bool stream(Run& run, Failure& failure) { return run.pipeline.run(run, failure); }

// ---------------------------------------------------------------------------
// finish

bool writePreview(Run& run, std::string& error) {
    // A clip shorter than its stated length: its last frame is the picture.
    if (!run.capture.taken) capturePreview(run, run.pipeline.lastFrame());
    FrameGeometry pictureGeometry;
    std::vector<uint8_t> picture = composePreview(run.capture.before.get(), run.capture.after.get(), run.geometry,
                                                  run.capture.toneTable, pictureGeometry);
    for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;  // opaque wherever alpha is kept
    return writePicture(run.preview, topDownRows(picture.data(), pictureGeometry), pictureGeometry, error);
}

bool finish(Run& run, Failure& failure) {
    std::string error;
    if (!run.filter.instance.end(error)) return fail(failure, error);
    run.progress->finish(run.done);
    if (!run.source->finish(error) || !run.sink->finish(error)) return fail(failure, error);
    if (run.options.preview && !writePreview(run, error)) return fail(failure, error);
    // Both files are whole: they are put in place together, or neither is.
    std::vector<std::string> notes;
    const bool committed = run.options.preview ? commitOutputs({&run.outputFile, &run.previewFile}, notes, error)
                                               : commitOutputs({&run.outputFile}, notes, error);
    if (!committed) return fail(failure, error);
    printNotices(run, notes);
    return true;
}

int runFilter(const Options& options) {
    Failure failure;
    try {
        Run run(options);
        if (!plan(run, failure) || !open(run, failure) || !stream(run, failure) || !finish(run, failure))
            return report(failure);
    } catch (const std::bad_alloc&) {
        // The run's files went with it, as on any other failure.
        return report(Failure{"out of memory: the run needs more memory than this system gives it"});
    }
    return 0;
}

// --version and --print-config: the module loaded, nothing read or written.
int printInformation(const Options& options) {
    std::string error;
    FilterSession filter;
    if (!filter.open(options, error)) return report(Failure{error});
    const std::string text = options.action == Options::Action::version ? filter.host.definition().name
                                                                         : filter.instance.scriptLine();
    std::printf("%s\n", text.c_str());
    return std::fflush(stdout) == 0 ? 0 : report(Failure{"cannot write to standard output"});
}

}  // namespace

int runTonquill(const std::vector<std::string>& args) {
    quietenClipLibraries();
    const ParseResult parsed = parseOptions(args);
    if (!parsed.options) return report(Failure{parsed.error, exitUsage});
    const Options& options = *parsed.options;

    switch (options.action) {
    case Options::Action::help:
        std::fputs(helpText().c_str(), stdout);
        return 0;
    case Options::Action::version:
    case Options::Action::printConfig: return printInformation(options);
    case Options::Action::run: break;
    }
    return runFilter(options);
}
