#include "cli/media/SideFileOptions.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <cstring>

namespace {

// Settings, by their names in the encoders' own parameter strings and as
// the encoders' options, that write a file: two-pass statistics, dumps of
// the reconstructed pictures, logs of each frame.
constexpr const char* fileWriters[] = {"pass", "stats", "passlogfile", "dump-yuv", "dump_yuv", "csv",
                                       "analysis-save", "stat-file", "recon", "fpf", "output-stat"};

bool writesFiles(const char* key) {
    for (const char* writer : fileWriters)
        if (std::strcmp(key, writer) == 0) return true;
    return false;
}

// The encoders' own parameter strings ("x264-params", "x265-params",
// "svtav1-params", "x264opts"), each "key=value:key=value" in turn.
bool isParameterString(const char* key) {
    const size_t length = std::strlen(key);
    return std::strcmp(key, "x264opts") == 0 || (length > 7 && std::strcmp(key + length - 7, "-params") == 0);
}

// AVCodecContext's flags: +pass1 has libx264 write its statistics file.
bool asksForPasses(const char* key, const char* value) {
    return std::strcmp(key, "flags") == 0 && (std::strstr(value, "pass1") || std::strstr(value, "pass2"));
}

std::string findIn(const std::string& options, const char* pairSeparators, int depth) {
    AVDictionary* parsed = nullptr;
    std::string found;
    if (av_dict_parse_string(&parsed, options.c_str(), "=", pairSeparators, 0) >= 0) {
        for (const AVDictionaryEntry* e = nullptr; found.empty() && (e = av_dict_get(parsed, "", e, AV_DICT_IGNORE_SUFFIX));) {
            if (writesFiles(e->key) || asksForPasses(e->key, e->value))
                found = std::string(e->key) + "=" + e->value;
            else if (depth == 0 && isParameterString(e->key) && !findIn(e->value, ":,", 1).empty())
                found = std::string(e->key) + "=" + e->value;
        }
    }
    av_dict_free(&parsed);
    return found;
}

}  // namespace

std::string sideFileOption(const std::string& options) { return findIn(options, ":", 0); }
