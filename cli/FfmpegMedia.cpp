#include "cli/FfmpegMedia.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "cli/Subprocess.h"

namespace {

std::string extensionOf(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// key=value lines, as ffprobe's default writer prints them without wrappers.
std::map<std::string, std::string> keyValues(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && !values.count(line.substr(0, eq)))
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

int64_t toCount(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 15)
        return -1;
    return std::stoll(text);
}

bool usableRate(const std::string& rate) {
    const size_t slash = rate.find('/');
    if (slash == std::string::npos || slash == 0) return false;
    const int64_t num = toCount(rate.substr(0, slash)), den = toCount(rate.substr(slash + 1));
    return num > 0 && den > 0;
}

const std::vector<std::string> quietFfmpeg = {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error"};

// Video encoder settings by container: H.264 at a high constant quality for
// the common clip formats, VP9 for WebM, high-quality JPEG; other formats
// take ffmpeg's own defaults.
std::vector<std::string> videoCodecArguments(const std::string& ext, const FrameGeometry& g) {
    // 4:2:0 halves both chroma sides, so odd frames keep full chroma instead
    // of being cropped or padded: the output keeps the input's size exactly.
    const bool even = g.width % 2 == 0 && g.height % 2 == 0;
    const std::string chroma = even ? "yuv420p" : "yuv444p";
    if (ext == "mp4" || ext == "m4v" || ext == "mov" || ext == "mkv")
        return {"-c:v", "libx264", "-crf", "18", "-preset", "medium", "-pix_fmt", chroma};
    if (ext == "webm") return {"-c:v", "libvpx-vp9", "-crf", "30", "-b:v", "0", "-pix_fmt", chroma};
    if (ext == "jpg" || ext == "jpeg") return {"-q:v", "2"};
    return {};
}

// How the input's audio goes into the output: copied unchanged when the
// container takes the streams as they are, else encoded with the
// container's default audio codec, else left out. Found by a trial run
// that writes the audio alone to the output's own (temporary) name.
enum class AudioPlan { copy, encode, drop };

AudioPlan planAudio(const EncodeRequest& r) {
    if (r.audioSource.empty()) return AudioPlan::drop;
    for (const AudioPlan plan : {AudioPlan::copy, AudioPlan::encode}) {
        std::vector<std::string> argv = quietFfmpeg;
        argv.insert(argv.end(), {"-y", "-i", r.audioSource, "-map", "0:a", "-t", "0.1"});
        if (plan == AudioPlan::copy) argv.insert(argv.end(), {"-c:a", "copy"});
        argv.push_back(r.writePath);  // the extension chooses the container
        std::string output, error;
        if (runAndCapture(argv, output, error) == 0) return plan;
    }
    return AudioPlan::drop;
}

// How a child that failed ended, and the last thing it said.
std::string howItEnded(int status, const Subprocess& child) {
    std::string text;
    if (status >= 0)
        text = " (exit status " + std::to_string(status) + ")";
    else if (child.killedBy() != 0)
        text = " (ffmpeg was killed by signal " + std::to_string(child.killedBy()) + ", " +
               strsignal(child.killedBy()) + ")";
    else
        text = " (ffmpeg ended abnormally)";
    const std::string message = child.errorText();
    if (!message.empty()) text += ": " + message;
    return text;
}

class FfmpegReader : public FrameReader {
public:
    FfmpegReader(std::string path, FrameGeometry geometry) : path_(std::move(path)), geometry_(geometry) {}

    bool start(std::string& error) {
        std::vector<std::string> argv = quietFfmpeg;
        // Frames come as stored: no rotation, so that the size is the probed one.
        argv.insert(argv.end(), {"-noautorotate", "-i", path_, "-map", "0:v:0", "-f", "rawvideo",
                                 "-pix_fmt", "bgra", "pipe:1"});
        return child_.start(argv, Subprocess::Pipe::read, error);
    }

    Status read(FrameRows frame, std::string& error) override {
        const size_t bytes = static_cast<size_t>(geometry_.bytes());
        int errorNumber = 0;
        const size_t got = readRows(child_.pipeFd(), frame, geometry_, errorNumber);
        if (got == bytes) {
            ++frames_;
            return Status::frame;
        }
        const int status = child_.wait();
        if (status != 0 || errorNumber != 0) {
            error = "ffmpeg failed decoding " + path_ + howItEnded(status, child_);
            return Status::failed;
        }
        if (got != 0) {
            error = "ffmpeg gave a cut frame decoding " + path_;
            return Status::failed;
        }
        if (frames_ == 0) {
            error = "ffmpeg found no frames in " + path_;
            return Status::failed;
        }
        // ffmpeg meets a damaged or cut file, says so, and still ends with 0
        // after the frames it could read. At "-v error" it says nothing
        // else, so a clip that ends with anything said is not passed off as
        // whole.
        if (!child_.allErrorText().empty()) {
            error = "ffmpeg reported an error decoding " + path_ + " after " + std::to_string(frames_) +
                    " frames: " + child_.errorText();
            return Status::failed;
        }
        ended_ = true;
        return Status::end;
    }

    bool finish(std::string& error) override {
        if (ended_) return true;
        child_.kill();
        error = "decoding of " + path_ + " stopped early";
        return false;
    }

private:
    std::string path_;
    FrameGeometry geometry_;
    Subprocess child_;
    int64_t frames_ = 0;
    bool ended_ = false;
};

class FfmpegWriter : public FrameWriter {
public:
    explicit FfmpegWriter(EncodeRequest request) : r_(std::move(request)) {}

    bool start(std::string& error) {
        const std::string ext = extensionOf(r_.formatPath);
        const AudioPlan audio = isImagePath(r_.formatPath) ? AudioPlan::drop : planAudio(r_);
        std::vector<std::string> argv = quietFfmpeg;
        // The fourth byte is unused, not opacity: bgr0 keeps it out of formats with alpha.
        argv.insert(argv.end(), {"-y", "-f", "rawvideo", "-pix_fmt", "bgr0", "-video_size",
                                 std::to_string(r_.geometry.width) + "x" + std::to_string(r_.geometry.height),
                                 "-framerate", r_.frameRate, "-i", "pipe:0"});
        if (audio != AudioPlan::drop) {
            argv.insert(argv.end(), {"-i", r_.audioSource, "-map", "0:v:0", "-map", "1:a"});
            if (audio == AudioPlan::copy) argv.insert(argv.end(), {"-c:a", "copy"});
        }
        for (const std::string& a : videoCodecArguments(ext, r_.geometry)) argv.push_back(a);
        if (isImagePath(r_.formatPath)) argv.insert(argv.end(), {"-update", "1", "-frames:v", "1"});
        argv.push_back(r_.writePath);
        return child_.start(argv, Subprocess::Pipe::write, error);
    }

    bool write(ConstFrameRows frame, std::string& error) override {
        // Straight from the frame's rows into the pipe, in image order.
        int errorNumber = 0;
        if (writeRows(child_.pipeFd(), frame, r_.geometry, errorNumber)) return true;
        const int status = child_.wait();
        error = "ffmpeg failed encoding " + r_.formatPath +
                howItEnded(status, child_);
        return false;
    }

    bool finish(std::string& error) override {
        const int status = child_.wait();
        // ffmpeg reports a failure to write the trailer or close the file
        // (a full disk or device) and still exits with 0.
        const std::string& said = child_.allErrorText();
        const size_t failed = said.find("Error ");
        if (status == 0 && failed != std::string::npos) {
            error = "ffmpeg failed encoding " + r_.formatPath + ": " + said.substr(failed, said.find('\n', failed) - failed);
            return false;
        }
        if (status == 0) return true;
        error = "ffmpeg failed encoding " + r_.formatPath + howItEnded(status, child_);
        return false;
    }

private:
    EncodeRequest r_;
    Subprocess child_;
};

}  // namespace

bool isImagePath(const std::string& path) {
    static const char* const images[] = {"png", "jpg", "jpeg", "bmp", "tif", "tiff", "webp", "ppm", "pgm", "tga"};
    const std::string ext = extensionOf(path);
    return std::find(std::begin(images), std::end(images), ext) != std::end(images);
}

bool checkFfmpegInstalled(std::string& error) {
    for (const char* program : {"ffmpeg", "ffprobe"}) {
        std::string output;
        if (runAndCapture({program, "-hide_banner", "-version"}, output, error) != 0) {
            if (error.empty()) error = std::string(program) + " does not run (\"" + program + " -version\" failed)";
            return false;
        }
    }
    return true;
}

bool probeMedia(const std::string& path, MediaInfo& info, std::string& error) {
    std::string output, message;
    const int status = runAndCapture(
        {"ffprobe", "-hide_banner", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=width,height,r_frame_rate,avg_frame_rate,nb_frames", "-of", "default=noprint_wrappers=1", path},
        output, error, &message);
    if (status < 0 && !error.empty()) return false;
    if (status != 0) {
        error = "ffmpeg cannot decode " + path + (message.empty() ? std::string() : ": " + message);
        return false;
    }
    auto values = keyValues(output);
    const int64_t width = toCount(values["width"]), height = toCount(values["height"]);
    if (width <= 0 || height <= 0) {
        error = "ffmpeg finds no video in " + path;
        return false;
    }
    if (width > 32768 || height > 32768) {
        error = path + " is " + std::to_string(width) + "x" + std::to_string(height) +
                ", larger than the 32768x32768 this command handles";
        return false;
    }
    info.geometry = FrameGeometry{static_cast<int32_t>(width), static_cast<int32_t>(height)};
    info.frameRate = usableRate(values["r_frame_rate"])     ? values["r_frame_rate"]
                     : usableRate(values["avg_frame_rate"]) ? values["avg_frame_rate"]
                                                            : "25/1";
    info.frameCount = toCount(values["nb_frames"]);
    if (info.frameCount <= 0) {
        // Containers that do not store the count: one packet per frame.
        if (runAndCapture({"ffprobe", "-hide_banner", "-v", "error", "-select_streams", "v:0", "-count_packets",
                           "-show_entries", "stream=nb_read_packets", "-of", "default=noprint_wrappers=1", path},
                          output, error) == 0)
            info.frameCount = toCount(keyValues(output)["nb_read_packets"]);
        if (info.frameCount <= 0) info.frameCount = -1;
    }
    if (runAndCapture({"ffprobe", "-hide_banner", "-v", "error", "-select_streams", "a", "-show_entries",
                       "stream=index", "-of", "csv=p=0", path},
                      output, error) == 0)
        info.hasAudio = output.find_first_of("0123456789") != std::string::npos;
    error.clear();
    return true;
}

std::unique_ptr<FrameReader> openFfmpegReader(const std::string& path, const FrameGeometry& geometry,
                                              std::string& error) {
    auto reader = std::make_unique<FfmpegReader>(path, geometry);
    if (!reader->start(error)) return nullptr;
    return reader;
}

std::unique_ptr<FrameWriter> openFfmpegWriter(const EncodeRequest& request, std::string& error) {
    auto writer = std::make_unique<FfmpegWriter>(request);
    if (!writer->start(error)) return nullptr;
    return writer;
}
