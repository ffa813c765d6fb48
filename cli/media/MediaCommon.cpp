/*
 * Shared helpers: FFmpeg error codes as text, paths as file or pipe URLs, and a colour matrix by
 * frame height.
 */
#include "cli/media/MediaCommon.h"

#include "cli/FilePaths.h"

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string inputUrl(const std::string& path) { return isStandardStream(path) ? "pipe:0" : "file:" + path; }
std::string outputUrl(const std::string& path) { return isStandardStream(path) ? "pipe:1" : "file:" + path; }

// Below 720 lines (576, say) BT.601; 720 and above BT.709.
int matrixForHeight(int height) { return height < 720 ? SWS_CS_ITU601 : SWS_CS_ITU709; }
