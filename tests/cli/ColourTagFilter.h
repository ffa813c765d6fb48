// Clips tagged as a test means them, with every version of the ffmpeg
// program: from 7.1 it takes a clip's colour tags from its frames, not from
// the encoder options, and an untagged clip comes out tagged with the matrix
// and range its scale filter or encoder settled on. So the options are also
// set on the frames, and what they leave out is set to unknown.
#pragma once

#include <string>
#include <vector>

// A setparams filter giving the frames the tags of ffmpeg options
// ("-colorspace", "-color_primaries", "-color_trc", "-color_range", each
// followed by its value); every tag not named is unknown.
inline std::string colourTagFilter(const std::vector<std::string>& options) {
    struct Tag {
        const char* option;
        const char* parameter;
        std::string value = "unknown";
    } tags[] = {{"-colorspace", "colorspace"},
                {"-color_primaries", "color_primaries"},
                {"-color_trc", "color_trc"},
                {"-color_range", "range"}};
    for (size_t i = 0; i + 1 < options.size(); ++i)
        for (Tag& tag : tags)
            if (options[i] == tag.option) tag.value = options[i + 1];
    std::string filter = "setparams=";
    for (const Tag& tag : tags)
        filter += std::string(tag.parameter) + "=" + tag.value + (&tag == &tags[3] ? "" : ":");
    return filter;
}
