// The built command on real clips made by ffmpeg: what it keeps of a clip
// (colour, geometry, timestamps, alpha, bit depth, streams), what it refuses
// before any work, how it fails on damaged clips, and its progress line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "ColourTagFilter.h"
#include "CommandRunner.h"

namespace {

// A dim moving picture, so that the filter visibly changes it at boost 300.
std::string dimSource(const std::string& size, int rate, const std::string& duration = "") {
    return "testsrc2=size=" + size + ":rate=" + std::to_string(rate) + (duration.empty() ? "" : ":duration=" + duration) +
           ",eq=contrast=0.4:brightness=-0.3";
}

CommandResult ffmpeg(std::vector<std::string> args) {
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == ','))
        text.pop_back();
    return text;
}

// One entry of the first matching stream, e.g. probe(f, "v:0", "stream=width").
std::string probe(const std::string& file, const std::string& stream, const std::string& entries) {
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    if (!stream.empty()) argv.insert(argv.end(), {"-select_streams", stream});
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "csv=p=0", file});
    return trimmed(runProgram(argv).out);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!trimmed(line).empty()) result.push_back(trimmed(line));
    return result;
}

// The presentation time of every decoded frame of the first video stream,
// in seconds.
std::vector<double> frameTimes(const std::string& file) {
    const CommandResult r = runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "frame=best_effort_timestamp_time", "-of", "csv=p=0", file});
    std::vector<double> times;
    for (const std::string& line : lines(r.out)) times.push_back(std::atof(line.c_str()));
    return times;
}

// The frames of a file's first video stream as packed pixels of `pixelFormat`,
// after `filter` (empty: none).
std::string decode(const std::string& file, const std::string& pixelFormat, const std::string& filter = "") {
    std::vector<std::string> args{"-i", file, "-map", "0:v:0"};
    if (!filter.empty()) args.insert(args.end(), {"-vf", filter});
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", pixelFormat, "pipe:1"});
    const CommandResult r = ffmpeg(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The MD5 of one stream's packets as they are stored.
std::string packetHash(const std::string& file, const std::string& stream) {
    const CommandResult r =
        ffmpeg({"-i", file, "-map", "0:" + stream, "-c", "copy", "-f", "hash", "-hash", "md5", "pipe:1"});
    EXPECT_EQ(r.status, 0) << r.err;
    return trimmed(r.out);
}

// Mean of each of the first three channels of packed pixels of `channels`
// bytes, in the order they are stored.
std::vector<double> channelMeans(const std::string& pixels, int channels) {
    std::vector<double> sums(3, 0.0);
    const size_t count = pixels.size() / size_t(channels);
    for (size_t p = 0; p < count; ++p)
        for (int c = 0; c < 3; ++c) sums[c] += static_cast<uint8_t>(pixels[p * channels + c]);
    for (double& s : sums) s /= count ? double(count) : 1.0;
    return sums;
}

// The command with its stderr on a terminal, so that it draws its progress
// line: everything it wrote there.
CommandResult runOnTerminal(const std::vector<std::string>& args) {
    CommandResult result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
    const std::string terminal = ptsname(master);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int slave = open(terminal.c_str(), O_RDWR);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(slave, 2);
        close(master);
        std::vector<std::string> argv{TONQUILL_COMMAND};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) result.err.append(buffer, size_t(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the command and its terminal are gone
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// ---------------------------------------------------------------------------
// Clips, each made once for all tests in one folder.

class Clips {
public:
    // The clip's path, made on first use; empty with `why` set when ffmpeg
    // cannot make it.
    static std::string get(const std::string& name, std::string& why) {
        static ScratchFolder folder;
        static std::map<std::string, std::string> failures;
        const std::string path = folder.file(name);
        if (fileExists(path)) return path;
        if (failures.count(name)) {
            why = failures[name];
            return {};
        }
        const auto recipe = recipes().find(name);
        if (recipe == recipes().end()) {
            why = "no recipe for " + name;
            return {};
        }
        const std::string error = recipe->second(folder, path);
        if (!error.empty() || !fileExists(path)) {
            unlink(path.c_str());
            why = failures[name] = "ffmpeg cannot make " + name + ": " + error;
            return {};
        }
        return path;
    }

private:
    using Recipe = std::function<std::string(const ScratchFolder&, const std::string&)>;

    static std::string make(std::vector<std::string> args, const std::string& path) {
        args.push_back(path);
        const CommandResult r = ffmpeg(args);
        return r.status == 0 ? std::string() : r.err + " (status " + std::to_string(r.status) + ")";
    }

    // A flat colour (R 90, G 160, B 40: far apart under the BT.601 and
    // BT.709 matrices) encoded with `matrix` and `range`, tagged with
    // `tags` or not at all.
    static Recipe flat(const std::string& size, const std::string& matrix, const std::string& range,
                       std::vector<std::string> tags) {
        return [=](const ScratchFolder&, const std::string& path) {
            std::vector<std::string> args{"-f", "lavfi", "-i", "color=c=0x5AA028:size=" + size + ":rate=10,format=rgb24",
                                          "-frames:v", "3", "-vf",
                                          "scale=out_color_matrix=" + matrix + ":out_range=" + range +
                                              ",format=yuv420p," + colourTagFilter(tags),
                                          "-c:v", "libx264", "-preset", "ultrafast", "-crf", "4"};
            args.insert(args.end(), tags.begin(), tags.end());
            return make(args, path);
        };
    }

    // `whole` (made first, by its own recipe) cut to `percent` of its
    // bytes, or with `count` bytes inverted every seventh byte from its
    // middle on.
    static Recipe cutFrom(const std::string& whole, size_t percent) {
        return [=](const ScratchFolder&, const std::string& path) {
            std::string why;
            const std::string from = get(whole, why);
            if (from.empty()) return why;
            std::vector<uint8_t> bytes = readFile(from);
            bytes.resize(bytes.size() * percent / 100 + 100);
            writeFile(path, bytes);
            return std::string();
        };
    }
    static Recipe damagedFrom(const std::string& whole, size_t count) {
        return [=](const ScratchFolder&, const std::string& path) {
            std::string why;
            const std::string from = get(whole, why);
            if (from.empty()) return why;
            std::vector<uint8_t> bytes = readFile(from);
            for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + count && i < bytes.size(); i += 7) bytes[i] ^= 0x5a;
            writeFile(path, bytes);
            return std::string();
        };
    }

    // 50 frames of 160x120 at 25 fps, and `extra` arguments (codecs, audio).
    static Recipe fifty(std::vector<std::string> extra) {
        return [=](const ScratchFolder&, const std::string& path) {
            std::vector<std::string> args{"-f", "lavfi", "-i", dimSource("160x120", 25)};
            args.insert(args.end(), extra.begin(), extra.end());
            args.insert(args.end(), {"-frames:v", "50"});
            return make(args, path);
        };
    }

    // One second of 64x48 video with a second of audio coded as `audio`.
    static Recipe withAudio(std::vector<std::string> audio) {
        return [=](const ScratchFolder&, const std::string& path) {
            std::vector<std::string> args{"-f", "lavfi", "-i", dimSource("64x48", 25), "-f", "lavfi",
                                          "-i", "sine=frequency=330:duration=1", "-frames:v", "25", "-c:v",
                                          "libx264", "-preset", "ultrafast"};
            args.insert(args.end(), audio.begin(), audio.end());
            return make(args, path);
        };
    }

    // Transparent on the left, graded opacity on the right, over the test
    // picture's colours (which show if alpha is lost).
    static std::string alphaFilter() {
        return "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(X,W/2),0,255*Y/H)'";
    }

    static const std::map<std::string, Recipe>& recipes() {
        static const std::map<std::string, Recipe> table = {
            {"bt709.mp4", flat("1280x720", "bt709", "tv",
                               {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                                "-color_range", "tv"})},
            {"bt2020-full.mkv", flat("320x240", "bt2020", "pc",
                                     {"-colorspace", "bt2020nc", "-color_primaries", "bt2020", "-color_trc",
                                      "bt2020-10", "-color_range", "pc"})},
            {"untagged-hd.mp4", flat("1280x720", "bt709", "tv", {})},
            {"untagged-sd.mp4", flat("320x240", "bt601", "tv", {})},
            {"rotated.mp4",
             [](const ScratchFolder& folder, const std::string& path) {
                 // The rotation tag becomes display-rotation side data when
                 // the stream is copied.
                 const std::string plain = folder.file("unrotated.mp4");
                 const std::string error = make({"-f", "lavfi", "-i", dimSource("64x48", 10), "-frames:v", "5",
                                                 "-c:v", "libx264", "-preset", "ultrafast"},
                                                plain);
                 if (!error.empty()) return error;
                 // ffmpeg from 6.0 sets it as an option of the input; before,
                 // as the stream's "rotate" tag.
                 if (make({"-display_rotation", "90", "-i", plain, "-c", "copy"}, path).empty()) return error;
                 return make({"-i", plain, "-c", "copy", "-metadata:s:v", "rotate=90"}, path);
             }},
            {"anamorphic.mp4",
             [](const ScratchFolder&, const std::string& path) {
                 return make({"-f", "lavfi", "-i", dimSource("720x576", 25), "-frames:v", "3", "-vf",
                              "setsar=64/45", "-c:v", "libx264", "-preset", "ultrafast"},
                             path);
             }},
            // 39 of 64 frames at 25 fps kept: three in every five.
            {"vfr.mp4",
             [](const ScratchFolder&, const std::string& path) {
                 return make({"-f", "lavfi", "-i", dimSource("64x48", 25, "2.56"), "-vf",
                              "select=lt(mod(n\\,5)\\,3)", "-fps_mode", "vfr", "-c:v", "libx264", "-preset",
                              "ultrafast"},
                             path);
             }},
            {"vfr.mkv",
             [](const ScratchFolder&, const std::string& path) {
                 return make({"-f", "lavfi", "-i", dimSource("64x48", 25, "2.56"), "-vf",
                              "select=lt(mod(n\\,5)\\,3)", "-fps_mode", "vfr", "-c:v", "libx264", "-preset",
                              "ultrafast"},
                             path);
             }},
            // The audio starts before the video.
            {"audio-first.mkv",
             [](const ScratchFolder&, const std::string& path) {
                 return make({"-itsoffset", "0.023", "-f", "lavfi", "-i", dimSource("64x48", 25), "-f", "lavfi",
                              "-i", "sine=frequency=330:duration=5", "-frames:v", "100", "-c:v", "libx264",
                              "-preset", "ultrafast", "-c:a", "libvorbis", "-shortest"},
                             path);
             }},
            {"alpha.png",
             [](const ScratchFolder&, const std::string& path) {
                 return make({"-f", "lavfi", "-i", dimSource("64x48", 1), "-frames:v", "1", "-vf", alphaFilter()},
                             path);
             }},
            {"alpha.mov",
             [](const ScratchFolder&, const std::string& path) {
                 return make({"-f", "lavfi", "-i", dimSource("64x48", 10), "-frames:v", "4", "-vf",
                              alphaFilter(), "-c:v", "qtrle", "-pix_fmt", "argb"},
                             path);
             }},
            {"10bit.mkv",
             [](const ScratchFolder&, const std::string& path) {
                 return make({"-f", "lavfi", "-i", dimSource("64x48", 10), "-frames:v", "4", "-c:v", "libx264",
                              "-preset", "ultrafast", "-pix_fmt", "yuv420p10le"},
                             path);
             }},
            {"444.mkv",
             [](const ScratchFolder&, const std::string& path) {
                 return make({"-f", "lavfi", "-i", dimSource("64x48", 10), "-frames:v", "4", "-c:v", "libx264",
                              "-preset", "ultrafast", "-pix_fmt", "yuv444p"},
                             path);
             }},
            {"subtitled.mkv",
             [](const ScratchFolder& folder, const std::string& path) {
                 const std::string subtitles = "1\n00:00:00,100 --> 00:00:00,600\nFirst line\n\n"
                                               "2\n00:00:01,000 --> 00:00:01,500\nSecond line\n";
                 const std::string chapters = ";FFMETADATA1\ntitle=Clip with chapters\n"
                                              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Opening\n"
                                              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Closing\n";
                 writeFile(folder.file("subtitles.srt"), std::vector<uint8_t>(subtitles.begin(), subtitles.end()));
                 writeFile(folder.file("chapters.txt"), std::vector<uint8_t>(chapters.begin(), chapters.end()));
                 return make({"-f", "lavfi", "-i", dimSource("64x48", 10), "-i", folder.file("subtitles.srt"),
                              "-f", "ffmetadata", "-i", folder.file("chapters.txt"), "-map", "0:v", "-map", "1:s",
                              "-map_metadata", "2", "-map_chapters", "2", "-frames:v", "20", "-c:v", "libx264",
                              "-preset", "ultrafast", "-c:s", "srt"},
                             path);
             }},
            {"two-videos.mkv",
             [](const ScratchFolder&, const std::string& path) {
                 return make({"-f", "lavfi", "-i", dimSource("64x48", 10, "0.5"), "-f", "lavfi", "-i",
                              "smptebars=size=96x64:rate=10:duration=0.5,eq=contrast=0.4:brightness=-0.3", "-map",
                              "0:v", "-map", "1:v", "-c:v", "libx264", "-preset", "ultrafast"},
                             path);
             }},
            // Cut to 60% of its bytes, in the middle of its frames.
            {"cut.mkv",
             [](const ScratchFolder& folder, const std::string& path) {
                 const std::string whole = folder.file("whole.mkv");
                 const std::string error = make({"-f", "lavfi", "-i", dimSource("160x120", 25), "-frames:v",
                                                 "50", "-c:v", "libx264", "-preset", "ultrafast", "-g", "1000"},
                                                whole);
                 std::vector<uint8_t> bytes = readFile(whole);
                 bytes.resize(bytes.size() * 6 / 10);
                 writeFile(path, bytes);
                 return error;
             }},
            {"cut.mp4",
             [](const ScratchFolder& folder, const std::string& path) {
                 const std::string whole = folder.file("whole.mp4");
                 const std::string error =
                     make({"-f", "lavfi", "-i", dimSource("160x120", 25), "-frames:v", "50", "-c:v", "libx264",
                           "-preset", "ultrafast", "-g", "1000", "-movflags", "+faststart"},
                          whole);
                 std::vector<uint8_t> bytes = readFile(whole);
                 bytes.resize(bytes.size() * 6 / 10);
                 writeFile(path, bytes);
                 return error;
             }},
            // 250 frames of 64x48, then five of 96x64, in one raw H.264
            // stream. The first part is long enough that the stream's
            // parameters, found by reading its start, are those of its first
            // frames. (Transport stream segments joined the same way would
            // break the packets' continuity at the seam: a damaged clip.)
            {"size-change.h264",
             [](const ScratchFolder& folder, const std::string& path) {
                 std::string error;
                 std::vector<uint8_t> joined;
                 for (const char* size : {"64x48", "96x64"}) {
                     const std::string part = folder.file(std::string("part-") + size + ".h264");
                     const std::string frames = std::string(size) == "64x48" ? "250" : "5";
                     error += make({"-f", "lavfi", "-i", dimSource(size, 25), "-frames:v", frames, "-c:v",
                                    "libx264", "-preset", "ultrafast"},
                                   part);
                     const std::vector<uint8_t> bytes = readFile(part);
                     joined.insert(joined.end(), bytes.begin(), bytes.end());
                 }
                 writeFile(path, joined);
                 return error;
             }},
            {"twelve.mp4",
             [](const ScratchFolder&, const std::string& path) {
                 return make({"-f", "lavfi", "-i", dimSource("64x48", 12), "-frames:v", "12", "-c:v", "libx264",
                              "-preset", "ultrafast"},
                             path);
             }},
            {"twelve.mkv",
             [](const ScratchFolder&, const std::string& path) {
                 return make({"-f", "lavfi", "-i", dimSource("64x48", 12), "-frames:v", "12", "-c:v", "libx264",
                              "-preset", "ultrafast"},
                             path);
             }},
            {"fifty.mp4", fifty({"-c:v", "libx264", "-preset", "ultrafast"})},
            {"fifty-audio.mp4", fifty({"-f", "lavfi", "-i", "sine=frequency=330:duration=2", "-c:v", "libx264",
                                       "-preset", "ultrafast", "-c:a", "aac"})},
            {"fifty.ts", fifty({"-c:v", "libx264", "-preset", "ultrafast"})},
            {"fifty.flv", fifty({"-c:v", "libx264", "-preset", "ultrafast"})},
            {"fifty.y4m", fifty({"-pix_fmt", "yuv420p"})},
            {"large.mp4",
             [](const ScratchFolder&, const std::string& path) {
                 return make({"-f", "lavfi", "-i", dimSource("640x480", 25), "-frames:v", "50", "-c:v", "libx264",
                              "-preset", "ultrafast"},
                             path);
             }},
            {"pal.mp4",
             [](const ScratchFolder&, const std::string& path) {
                 return make({"-f", "lavfi", "-i", dimSource("720x576", 25), "-frames:v", "5", "-c:v", "libx264",
                              "-preset", "ultrafast"},
                             path);
             }},
            // Matroska written as a stream, as a live recording is: no
            // duration anywhere.
            {"live.mkv",
             [](const ScratchFolder&, const std::string& path) {
                 const CommandResult r = ffmpeg({"-f", "lavfi", "-i", dimSource("160x120", 25), "-frames:v", "50",
                                                 "-c:v", "libx264", "-preset", "ultrafast", "-f", "matroska",
                                                 "pipe:1"});
                 writeFile(path, std::vector<uint8_t>(r.out.begin(), r.out.end()));
                 return r.status == 0 ? std::string() : r.err;
             }},
            {"live-cut.mkv", cutFrom("live.mkv", 60)},
            {"cut.ts", cutFrom("fifty.ts", 60)},
            {"cut.y4m", cutFrom("fifty.y4m", 60)},
            {"damaged.flv", damagedFrom("fifty.flv", 2000)},
            {"font.mkv",
             [](const ScratchFolder& folder, const std::string& path) {
                 const std::string font = folder.file("caption.ttf");
                 writeFile(font, std::vector<uint8_t>(300, 0x42));
                 return make({"-f", "lavfi", "-i", dimSource("64x48", 10), "-frames:v", "5", "-c:v", "libx264",
                              "-preset", "ultrafast", "-attach", font, "-metadata:s:t",
                              "mimetype=application/x-truetype-font"},
                             path);
             }},
            {"timecode.mov",
             [](const ScratchFolder&, const std::string& path) {
                 return make({"-f", "lavfi", "-i", dimSource("64x48", 25), "-frames:v", "5", "-c:v", "libx264",
                              "-preset", "ultrafast", "-timecode", "01:00:00:00"},
                             path);
             }},
            {"flac.mkv", withAudio({"-c:a", "flac"})},
            {"opus.mkv", withAudio({"-c:a", "libopus"})},
            {"pcm24.mkv", withAudio({"-c:a", "pcm_s24le"})},
            // Four seconds with a keyframe every two, copied from 0.32 s on:
            // MP4 keeps the frames from the keyframe before, and an edit
            // list that leaves them out.
            {"editlist.mp4",
             [](const ScratchFolder& folder, const std::string& path) {
                 const std::string whole = folder.file("uncut.mp4");
                 const std::string error =
                     make({"-f", "lavfi", "-i", dimSource("64x48", 25), "-f", "lavfi", "-i",
                           "sine=frequency=330:duration=4", "-frames:v", "100", "-c:v", "libx264", "-preset",
                           "ultrafast", "-g", "50", "-c:a", "aac", "-shortest"},
                          whole);
                 if (!error.empty()) return error;
                 return make({"-ss", "0.32", "-i", whole, "-c", "copy"}, path);
             }},
            // A header that claims frames of 16000x16000 (a gigabyte each as
            // the filter's frames) over a few bytes of picture.
            {"huge.y4m",
             [](const ScratchFolder&, const std::string& path) {
                 const std::string text = "YUV4MPEG2 W16000 H16000 F25:1 Ip A1:1 C420jpeg\nFRAME\n" +
                                          std::string(4096, '\x50');
                 writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
                 return std::string();
             }},
        };
        return table;
    }
};

#define CLIP(var, name)                                \
    std::string var;                                   \
    {                                                  \
        std::string why_;                              \
        var = Clips::get(name, why_);                  \
        if (var.empty()) GTEST_SKIP() << why_;         \
    }

class ClipTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (findProgram("ffmpeg").empty() || findProgram("ffprobe").empty())
            GTEST_SKIP() << "the ffmpeg and ffprobe programs make and inspect the clips; they are not installed";
    }

    // Runs the command; expects it to succeed and returns its stderr.
    std::string succeed(const std::vector<std::string>& args) {
        const CommandResult r = runTonquillCommand(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.err;
    }

    // Runs the command; expects it to fail (not die), write nothing into
    // the scratch folder and say why after the command's name. Returns
    // what it said.
    std::string refuse(const std::vector<std::string>& args) {
        const CommandResult r = runTonquillCommand(args);
        EXPECT_TRUE(r.status > 0) << "status " << r.status << ", stderr: " << r.err;
        EXPECT_TRUE(dir.entries().empty()) << "left behind: " << dir.entries().front();
        EXPECT_EQ(r.err.rfind("tonquill: ", 0), 0u) << r.err;
        return r.err;
    }

    ScratchFolder dir;
};

// ---------------------------------------------------------------------------
// Colour

TEST_F(ClipTest, FlatColourComesBackReadWithItsMatrixAndKeepsItsTags) {
    const struct {
        const char* clip;
        const char* matrix;  // how players read it: the tagged matrix, or the one assumed for its size
        const char* range;
    } cases[] = {
        {"bt709.mp4", "bt709", "tv"},
        {"bt2020-full.mkv", "bt2020", "pc"},
        {"untagged-hd.mp4", "bt709", "tv"},
        {"untagged-sd.mp4", "bt601", "tv"},
    };
    const std::string tagEntries = "stream=color_space,color_primaries,color_transfer,color_range";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        CLIP(in, c.clip);
        const std::string read = std::string("scale=in_color_matrix=") + c.matrix + ":in_range=" + c.range;
        const std::vector<double> expected = channelMeans(decode(in, "rgb24", read), 3);

        // What the filter sees and gives back at boost 0, as raw frames.
        const std::string raw = dir.file("out.bgra");
        succeed({"--quiet", "--boost", "0", in, raw});
        const std::vector<uint8_t> frames = readFile(raw);
        std::vector<double> filtered = channelMeans(std::string(frames.begin(), frames.end()), 4);
        std::swap(filtered[0], filtered[2]);  // blue, green, red
        // And written back as a clip, read the way players read it.
        const std::string out = dir.file("out.mkv");
        succeed({"--quiet", "--boost", "0", in, out});
        const std::vector<double> written = channelMeans(decode(out, "rgb24", read), 3);
        // At boost 0 the filter itself moves a flat colour by up to about
        // a level and a half (it darkens slightly, with dither), so each
        // step is held to 2 levels on its own: into the filter's RGB, and
        // back out of it.
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(filtered[ch], expected[ch], 2.0) << "channel " << "RGB"[ch] << " as the filter gave it";
            EXPECT_NEAR(written[ch], filtered[ch], 2.0) << "channel " << "RGB"[ch] << " as written";
        }
        EXPECT_EQ(probe(out, "v:0", tagEntries), probe(in, "v:0", tagEntries));
        unlink(raw.c_str());
        unlink(out.c_str());
    }
    // The tags compared above are what the clips were made with.
    std::string why;
    const std::string tagged = Clips::get("bt709.mp4", why), untagged = Clips::get("untagged-sd.mp4", why);
    if (!tagged.empty()) {
        EXPECT_EQ(probe(tagged, "v:0", tagEntries), "tv,bt709,bt709,bt709");
    }
    if (!untagged.empty()) {
        EXPECT_EQ(probe(untagged, "v:0", tagEntries), "unknown,unknown,unknown,unknown");
    }
}

// ---------------------------------------------------------------------------
// Geometry and time

TEST_F(ClipTest, KeepsDisplayRotationAndSampleAspect) {
    CLIP(rotated, "rotated.mp4");
    CLIP(anamorphic, "anamorphic.mp4");
    const std::string rotation = probe(rotated, "v:0", "stream_side_data=rotation");
    ASSERT_TRUE(rotation == "90" || rotation == "-90") << rotation;
    succeed({"--quiet", "--boost", "300", rotated, dir.file("rotated.mp4")});
    EXPECT_EQ(probe(dir.file("rotated.mp4"), "v:0", "stream_side_data=rotation"), rotation);
    EXPECT_EQ(probe(dir.file("rotated.mp4"), "v:0", "stream=width,height"), "64,48") << "the pixels are not turned";

    ASSERT_EQ(probe(anamorphic, "v:0", "stream=sample_aspect_ratio"), "64:45");
    for (const char* name : {"anamorphic.mp4", "anamorphic.mkv"}) {
        succeed({"--quiet", "--boost", "300", anamorphic, dir.file(name)});
        EXPECT_EQ(probe(dir.file(name), "v:0", "stream=width,height,sample_aspect_ratio,display_aspect_ratio"),
                  "720,576,64:45,16:9")
            << name;
    }
}

TEST_F(ClipTest, KeepsEveryFrameWithItsOwnTimestamp) {
    const struct {
        const char* clip;
        const char* out;
    } cases[] = {
        {"vfr.mp4", "out.mp4"},
        {"vfr.mkv", "out.mkv"},
        {"vfr.mp4", "out.mkv"},
        {"audio-first.mkv", "out.mkv"},
        {"audio-first.mkv", "out.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " -> " + c.out);
        CLIP(in, c.clip);
        const std::vector<double> before = frameTimes(in);
        ASSERT_EQ(before.size(), std::string(c.clip) == "audio-first.mkv" ? 100u : 39u);
        succeed({"--quiet", "--boost", "300", in, dir.file(c.out)});
        const std::vector<double> after = frameTimes(dir.file(c.out));
        EXPECT_EQ(after.size(), before.size());
        // Within a millisecond: Matroska's time base.
        for (size_t i = 0; i < before.size() && i < after.size(); ++i)
            if (std::fabs(after[i] - before[i]) > 0.0011) {
                ADD_FAILURE() << "frame " << i << " at " << after[i] << " s, not " << before[i] << " s";
                break;
            }
        unlink(dir.file(c.out).c_str());
    }
    // The gaps are there to keep: 40 ms and 120 ms.
    std::string why;
    const std::string vfr = Clips::get("vfr.mp4", why);
    if (!vfr.empty()) {
        const std::vector<double> t = frameTimes(vfr);
        ASSERT_GE(t.size(), 4u);
        EXPECT_NEAR(t[3] - t[2], 0.12, 0.001);
        EXPECT_NEAR(t[1] - t[0], 0.04, 0.001);
    }
}

// ---------------------------------------------------------------------------
// Alpha, bit depth and chroma

TEST_F(ClipTest, KeepsAlphaPixelForPixelWhereTheOutputHoldsIt) {
    const struct {
        const char* clip;
        const char* out;
        std::vector<std::string> codec;
    } cases[] = {
        {"alpha.png", "out.png", {}},
        {"alpha.mov", "out.mov", {"--video-codec", "qtrle"}},
        {"alpha.mov", "out.mkv", {"--video-codec", "ffv1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " -> " + c.out);
        CLIP(in, c.clip);
        std::vector<std::string> args{"--quiet", "--boost", "300"};
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        args.insert(args.end(), {in, dir.file(c.out)});
        EXPECT_EQ(succeed(args), "");
        const std::string before = decode(in, "rgba"), after = decode(dir.file(c.out), "rgba");
        ASSERT_EQ(after.size(), before.size());
        size_t transparent = 0, differing = 0;
        for (size_t i = 3; i < before.size(); i += 4) {
            transparent += before[i] == 0;
            if (after[i] != before[i] && differing++ == 0)
                ADD_FAILURE() << "alpha of pixel " << i / 4 << ": " << int(uint8_t(after[i])) << " for "
                              << int(uint8_t(before[i]));
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(transparent, before.size() / 4 / 3);
        EXPECT_NE(channelMeans(after, 4), channelMeans(before, 4)) << "the colours are corrected";
        unlink(dir.file(c.out).c_str());
    }
}

TEST_F(ClipTest, OneNoticeWhereTheOutputCannotHoldAlpha) {
    CLIP(in, "alpha.mov");
    // Without --quiet, which silences notices too; off a terminal there is
    // no progress line.
    const std::string err = succeed({"--boost", "300", in, dir.file("out.mp4")});
    // (Another notice may name the pixel format the encoder writes instead.)
    int alphaNotices = 0;
    for (const std::string& line : lines(err)) alphaNotices += line.find("alpha") != std::string::npos;
    EXPECT_EQ(alphaNotices, 1) << err;
}

TEST_F(ClipTest, KeepsBitDepthAndChromaWhereTheEncoderHasThem) {
    const struct {
        const char* clip;
        const char* format;
        bool deep;  // above 8 bits per channel: a notice
    } cases[] = {
        {"10bit.mkv", "yuv420p10le", true},
        {"444.mkv", "yuv444p", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        CLIP(in, c.clip);
        ASSERT_EQ(probe(in, "v:0", "stream=pix_fmt"), c.format);
        const std::string err = succeed({"--boost", "300", in, dir.file("out.mkv")});
        EXPECT_EQ(probe(dir.file("out.mkv"), "v:0", "stream=pix_fmt"), c.format);
        if (c.deep) {
            EXPECT_EQ(lines(err).size(), 1u) << err;
            EXPECT_NE(err.find("8 bits"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
        unlink(dir.file("out.mkv").c_str());
    }
}

// ---------------------------------------------------------------------------
// Other streams

TEST_F(ClipTest, KeepsSubtitlesChaptersAndMetadata) {
    CLIP(in, "subtitled.mkv");
    const std::string out = dir.file("out.mkv");
    EXPECT_EQ(succeed({"--quiet", "--boost", "300", in, out}), "");
    EXPECT_EQ(probe(out, "s", "stream=codec_name"), "subrip");
    EXPECT_EQ(packetHash(out, "s:0"), packetHash(in, "s:0"));
    const std::string chapters = "chapter=start_time,end_time:chapter_tags=title";
    EXPECT_EQ(probe(out, "", chapters), probe(in, "", chapters));
    EXPECT_EQ(lines(probe(out, "", chapters)).size(), 2u);
    EXPECT_EQ(probe(out, "", "format_tags=title"), "Clip with chapters");
}

TEST_F(ClipTest, FiltersTheChosenVideoStreamAndCopiesTheOther) {
    CLIP(in, "two-videos.mkv");
    // The streams differ in size: 64x48 first, 96x64 second.
    const struct {
        std::vector<std::string> choice;
        const char* filtered;
        const char* copied;
    } cases[] = {
        {{}, "v:0", "v:1"},
        {{"--video-stream", "1"}, "v:1", "v:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filtered);
        const std::string out = dir.file("out.mkv");
        std::vector<std::string> args{"--quiet", "--boost", "300"};
        args.insert(args.end(), c.choice.begin(), c.choice.end());
        args.insert(args.end(), {in, out});
        EXPECT_EQ(succeed(args), "");
        ASSERT_EQ(lines(probe(out, "v", "stream=width,height")).size(), 2u);
        // Each output stream is found by its size.
        std::map<std::string, std::string> outByInput;
        for (const char* stream : {"v:0", "v:1"}) outByInput[probe(in, stream, "stream=width,height")] = stream;
        std::string outFiltered, outCopied;
        for (const char* stream : {"v:0", "v:1"}) {
            const std::string size = probe(out, stream, "stream=width,height");
            ASSERT_TRUE(outByInput.count(size)) << size;
            (outByInput[size] == c.filtered ? outFiltered : outCopied) = stream;
        }
        ASSERT_FALSE(outFiltered.empty());
        ASSERT_FALSE(outCopied.empty());
        EXPECT_EQ(packetHash(out, outCopied), packetHash(in, c.copied)) << "copied as it was";
        const CommandResult a = ffmpeg({"-i", in, "-map", "0:" + std::string(c.filtered), "-f", "rawvideo",
                                        "-pix_fmt", "rgb24", "pipe:1"});
        const CommandResult b = ffmpeg({"-i", out, "-map", "0:" + outFiltered, "-f", "rawvideo", "-pix_fmt",
                                        "rgb24", "pipe:1"});
        EXPECT_EQ(a.out.size(), b.out.size());
        const std::vector<double> meanIn = channelMeans(a.out, 3), meanOut = channelMeans(b.out, 3);
        EXPECT_GT(meanOut[1], meanIn[1] + 5) << "the chosen stream is corrected (brighter at boost 300)";
        unlink(out.c_str());
    }
}

// ---------------------------------------------------------------------------
// Refused before any work

TEST_F(ClipTest, RefusesOutputsWithoutVideoOrOfUnknownFormat) {
    CLIP(in, "twelve.mp4");
    for (const char* name : {"out.mp3", "out.wav", "out.flac"}) {
        SCOPED_TRACE(name);
        const std::string err = refuse({"--quiet", in, dir.file(name)});
        EXPECT_NE(err.find(name), std::string::npos) << err;
        EXPECT_NE(err.find("video"), std::string::npos) << err;
    }
    const std::string err = refuse({"--quiet", in, dir.file("out.nosuchformat")});
    EXPECT_NE(err.find("out.nosuchformat"), std::string::npos) << err;
    EXPECT_NE(err.find("--format"), std::string::npos) << err;
    // Named, the format is known.
    EXPECT_EQ(succeed({"--quiet", "--format", "matroska", in, dir.file("out.nosuchformat")}), "");
    EXPECT_NE(probe(dir.file("out.nosuchformat"), "", "format=format_name").find("matroska"), std::string::npos);
}

TEST_F(ClipTest, RefusesAnUnknownEncoderOrEncoderOption) {
    CLIP(in, "twelve.mp4");
    const struct {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"--video-options", "nosuchoption=1"}, "nosuchoption"},
        {{"--video-options", "crf=20:nosuchoption=1"}, "nosuchoption"},
        {{"--video-codec", "nosuchcodec"}, "nosuchcodec"},
        {{"--video-codec", "aac"}, "aac"},  // not a video encoder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        std::vector<std::string> args{"--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {in, dir.file("out.mkv")});
        const std::string err = refuse(args);
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
    }
    // Known ones reach the encoder.
    EXPECT_EQ(succeed({"--quiet", "--video-codec", "mpeg4", "--video-options", "g=3:bf=0", in, dir.file("a.mkv")}),
              "");
    EXPECT_EQ(probe(dir.file("a.mkv"), "v:0", "stream=codec_name"), "mpeg4");
    EXPECT_EQ(succeed({"--quiet", "--video-options", "crf=45:preset=ultrafast", in, dir.file("b.mkv")}), "");
    EXPECT_EQ(succeed({"--quiet", "--video-options", "crf=5:preset=ultrafast", in, dir.file("c.mkv")}), "");
    EXPECT_LT(readFile(dir.file("b.mkv")).size() * 2, readFile(dir.file("c.mkv")).size()) << "crf reaches the encoder";
}

// ---------------------------------------------------------------------------
// Bad input

TEST_F(ClipTest, ACutClipFailsNamingTheFrameAndWritesNothing) {
    for (const char* name : {"cut.mkv", "cut.mp4"}) {
        SCOPED_TRACE(name);
        CLIP(in, name);
        const std::string err = refuse({"--quiet", "--boost", "300", in, dir.file("out.mkv")});
        EXPECT_NE(err.find(in), std::string::npos) << err;
        EXPECT_TRUE(std::regex_search(err, std::regex("frame [0-9]+"))) << err;
        EXPECT_EQ(lines(err).size(), 1u) << err;
    }
}

TEST_F(ClipTest, AFrameOfANewSizeIsRefusedWhereItComes) {
    CLIP(in, "size-change.h264");
    ASSERT_EQ(lines(probe(in, "v:0", "stream=width,height")).front(), "64,48") << "the stream's parameters";
    const std::string err = refuse({"--quiet", "--boost", "300", in, dir.file("out.mkv")});
    EXPECT_NE(err.find(in), std::string::npos) << err;
    EXPECT_NE(err.find("64x48"), std::string::npos) << err;
    EXPECT_NE(err.find("96x64"), std::string::npos) << err;
    // The first of the new size, counted from 1 as the progress line counts.
    EXPECT_TRUE(std::regex_search(err, std::regex("frame 251\\b"))) << err;
    EXPECT_EQ(lines(err).size(), 1u) << err;
}

// AddressSanitizer's shadow memory cannot live under a memory limit, so
// the instrumented build leaves this one out.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(ClipTest, AHugeFrameSizeIsAClearErrorNotACrash) {
    CLIP(in, "huge.y4m");
    // A gigabyte for each of the filter's frames: more than the command may
    // take here.
    const CommandResult r = runTonquillCommand({"--quiet", in, dir.file("out.mkv")},
                                               CommandEnvironment::withAddressSpaceLimit(uint64_t{768} << 20));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(dir.entries().empty());
    EXPECT_EQ(r.err.rfind("tonquill: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("16000x16000"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
}
#endif


// ---------------------------------------------------------------------------
// Every frame, or a failure

// A frame count and the time from the first frame to the last, as ffprobe
// reads them.
struct Span {
    size_t frames = 0;
    double seconds = 0;
};

Span spanOf(const std::string& file) {
    std::vector<double> t = frameTimes(file);
    Span span;
    span.frames = t.size();
    if (!t.empty()) span.seconds = *std::max_element(t.begin(), t.end()) - *std::min_element(t.begin(), t.end());
    return span;
}

TEST_F(ClipTest, EveryOutputFormatHoldsEveryFrameOrIsRefusedSayingWhy) {
    const struct {
        const char* clip;
        const char* out;
        const char* codec;    // of the output's video, or empty where refused
        const char* refusal;  // what the refusal names
    } cases[] = {
        {"fifty-audio.mp4", "out.ogv", "theora", ""},
        {"fifty.mp4", "out.ts", "h264", ""},
        {"fifty.mp4", "out.mpg", "mpeg2video", ""},
        {"fifty.mp4", "out.mxf", "mpeg2video", ""},
        {"fifty.mp4", "out.3gp", "h264", ""},
        {"fifty-audio.mp4", "out.ts", "h264", ""},
        {"fifty-audio.mp4", "out.mkv", "h264", ""},
        {"fifty-audio.mp4", "out.webm", "vp9", ""},
        {"fifty-audio.mp4", "out.avi", "mpeg4", ""},
        {"pal.mp4", "out.dv", "dvvideo", ""},
        {"fifty.mp4", "out.dv", "", "720x576"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " -> " + c.out);
        CLIP(in, c.clip);
        const std::string out = dir.file(c.out);
        if (!*c.codec) {
            const std::string err = refuse({"--quiet", in, out});
            EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
            EXPECT_NE(err.find(c.out), std::string::npos) << err;
            EXPECT_EQ(lines(err).size(), 1u) << err;
            continue;
        }
        succeed({"--quiet", "--boost", "300", in, out});
        const std::vector<std::string> codecs = lines(probe(out, "v:0", "stream=codec_name"));  // MPEG-TS: per program too
        EXPECT_EQ(codecs.empty() ? "" : codecs.front(), c.codec);
        const Span before = spanOf(in), after = spanOf(out);
        EXPECT_EQ(after.frames, before.frames);
        EXPECT_NEAR(after.seconds, before.seconds, 0.0011);
        unlink(out.c_str());
    }
}

TEST_F(ClipTest, CutOrDamagedClipsFailAtTheSameFrameOnEveryRun) {
    for (const char* name : {"live-cut.mkv", "cut.ts", "cut.y4m", "damaged.flv"}) {
        SCOPED_TRACE(name);
        CLIP(in, name);
        const std::string first = refuse({"--quiet", "--boost", "300", in, dir.file("out.mkv")});
        EXPECT_NE(first.find(in), std::string::npos) << first;
        EXPECT_TRUE(std::regex_search(first, std::regex("frame [0-9]+"))) << first;
        EXPECT_EQ(lines(first).size(), 1u) << first;
        for (int run = 0; run < 2; ++run)
            EXPECT_EQ(refuse({"--quiet", "--boost", "300", in, dir.file("out.mkv")}), first);
    }
}

TEST_F(ClipTest, AClipThatStatesNoLengthIsReadToItsEndWithANote) {
    CLIP(in, "live.mkv");
    ASSERT_EQ(probe(in, "", "format=duration"), "N/A");
    const std::string err = succeed({"--boost", "300", in, dir.file("out.mkv")});
    EXPECT_EQ(lines(err).size(), 1u) << err;
    EXPECT_NE(err.find("does not state its length"), std::string::npos) << err;
    EXPECT_EQ(spanOf(dir.file("out.mkv")).frames, 50u);
}

// ---------------------------------------------------------------------------
// Streams as they are, or a note

TEST_F(ClipTest, StreamsKeptAsTheyAreOrANoteNamesTheReencoding) {
    const struct {
        const char* clip;
        const char* out;
        const char* stream;   // the stream looked at
        const char* entries;  // what is read of it
        std::vector<std::string> accepted;  // what it may read: the input's value, or a lossless re-encoding
        const char* note;     // the one line of a re-encoding, where the value is not the input's
    } cases[] = {
        {"font.mkv", "out.mkv", "t:0", "stream_tags=filename,mimetype", {"caption.ttf,application/x-truetype-font"}, ""},
        {"timecode.mov", "out.mov", "v:0", "stream_tags=timecode", {"01:00:00:00"}, ""},
        {"flac.mkv", "out.mp4", "a:0", "stream=codec_name", {"flac"}, ""},
        {"flac.mkv", "out.mov", "a:0", "stream=codec_name", {"alac"}, "re-encoded stream 1 (audio, flac) of the input as alac"},
        {"opus.mkv", "out.mov", "a:0", "stream=codec_name", {"aac"}, "re-encoded stream 1 (audio, opus) of the input as aac"},
        // MP4 takes PCM from FFmpeg 7.0 on.
        {"pcm24.mkv", "out.mp4", "a:0", "stream=codec_name", {"pcm_s24le", "flac"},
         "re-encoded stream 1 (audio, pcm_s24le) of the input as flac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " -> " + c.out);
        CLIP(in, c.clip);
        const std::string out = dir.file(c.out);
        const std::string err = succeed({"--boost", "300", in, out});
        const std::string found = probe(out, c.stream, c.entries);
        ASSERT_NE(std::find(c.accepted.begin(), c.accepted.end(), found), c.accepted.end()) << found;
        const bool asItWas = found == probe(in, c.stream, c.entries);
        EXPECT_EQ(err.empty(), asItWas) << err;
        if (!asItWas) {
            EXPECT_EQ(lines(err).size(), 1u) << err;
            EXPECT_NE(err.find(c.note), std::string::npos) << err;
        }
        unlink(out.c_str());
    }
}

// ---------------------------------------------------------------------------
// Timing

// How long a file's packets last, in seconds, as ffprobe reads them: from
// the first to the end of the last, over every stream, leaving out packets
// marked to be discarded (those an edit list cuts).
double packetsSpan(const std::string& file) {
    const CommandResult r = runProgram({"ffprobe", "-v", "error", "-show_entries",
                                        "packet=pts_time,duration_time,flags", "-of", "csv=p=0", file});
    double start = 1e9, end = -1e9;
    for (const std::string& line : lines(r.out)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos || line.find('D', comma) != std::string::npos) continue;
        const double pts = std::atof(line.c_str());
        start = std::min(start, pts);
        end = std::max(end, pts + std::atof(line.c_str() + comma + 1));
    }
    return end - start;
}

TEST_F(ClipTest, WhatAnEditListCutsStaysCut) {
    CLIP(in, "editlist.mp4");
    const double presented = std::atof(probe(in, "", "format=duration").c_str());
    ASSERT_NEAR(presented, 3.68, 0.03) << "the clip's edit list leaves out its first 0.32 s";
    const std::string out = dir.file("out.mkv");
    succeed({"--quiet", "--boost", "300", in, out});
    // The packets span what the input's do, the cut left out, within an
    // audio packet (AAC's 1024 samples). (The duration Matroska states is
    // not what is compared: from FFmpeg 9.0 its writer adds to it the codec
    // delay that the reader reports for the cut, as a plain stream copy
    // shows.)
    EXPECT_NEAR(packetsSpan(out), packetsSpan(in), 0.03);
    EXPECT_EQ(spanOf(out).frames, spanOf(in).frames);
}

// ---------------------------------------------------------------------------
// Pipes

TEST_F(ClipTest, AnMp4ThroughAPipeSaysWhatItCannotDo) {
    // Its index after its frames, which are more than a pipe's reader
    // holds.
    CLIP(in, "large.mp4");
    const CommandResult out = runTonquillCommand({"--quiet", "--format", "mp4", in, "-"});
    EXPECT_EQ(out.status, 1) << out.err;
    EXPECT_EQ(lines(out.err).size(), 1u) << out.err;
    EXPECT_NE(out.err.find("pipe"), std::string::npos) << out.err;
    EXPECT_NE(out.err.find("matroska"), std::string::npos) << out.err;
    EXPECT_TRUE(out.out.empty());

    // Through a pipe, which cannot go back to the frames.
    const CommandResult r = runProgram(
        {"sh", "-c", "cat \"$0\" | \"$1\" --quiet - \"$2\"", in, TONQUILL_COMMAND, dir.file("out.mkv")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("faststart"), std::string::npos) << r.err;
    EXPECT_TRUE(dir.entries().empty());
}

// ---------------------------------------------------------------------------
// Quiet

TEST_F(ClipTest, QuietIsQuietWithEveryEncoder) {
    CLIP(in, "fifty.mp4");
    for (const char* encoder : {"libx264", "libx265", "libsvtav1", "libvpx-vp9", "libtheora"}) {
        SCOPED_TRACE(encoder);
        const std::string out = dir.file(std::string(encoder) == "libtheora" ? "out.ogv" : "out.mkv");
        const CommandResult r = runTonquillCommand({"--quiet", "--video-codec", encoder, in, out});
        if (r.err.find("no such encoder") != std::string::npos) continue;  // not in this FFmpeg
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        unlink(out.c_str());
    }
}

// ---------------------------------------------------------------------------
// Progress

TEST_F(ClipTest, ProgressShowsTheContainersTotalOrACountWithout) {
    const struct {
        const char* clip;
        const char* last;  // the line once done
    } cases[] = {
        {"twelve.mp4", "12/12 frames"},
        {"vfr.mp4", "39/39 frames"},
        {"twelve.mkv", "12 frames"},  // Matroska stores no frame count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        CLIP(in, c.clip);
        const CommandResult r = runOnTerminal({"--boost", "300", in, dir.file("out.mkv")});
        EXPECT_EQ(r.status, 0) << r.err;
        // The last drawing of the line: after the last carriage return
        // before the final newline.
        std::string text = r.err;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const std::string last = text.substr(text.find_last_of('\r') + 1);
        EXPECT_EQ(last.rfind(c.last, 0), 0u) << "progress line: " << last;
        EXPECT_FALSE(std::regex_search(r.err, std::regex("[0-9]+/[0-9]+ frames")) && std::strchr(c.last, '/') == nullptr)
            << r.err;
        unlink(dir.file("out.mkv").c_str());
    }
}

}  // namespace
