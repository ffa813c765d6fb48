// The text of --help and the manual page, both made from the option table
// (cli/Options.h) and the same paragraphs.
#include <algorithm>

#include "cli/Options.h"
#include "cli/TonquillCommand.h"

namespace {

#if defined(TONQUILL_WITH_FFMPEG)
// Chooses clip support by the build flag; when it is false, shown() hides every clips-only option,
// and description, closingSections and examples use their raw-frames-only wording.
constexpr bool withClips = true;
#else
constexpr bool withClips = false;
#endif

// --help wraps to 79 columns; option text starts at column 30 and so gets 49 columns, with
// continuation lines indented to 30.
constexpr size_t textWidth = 79;
constexpr size_t optionColumn = 30;

// The first line follows "Usage: " in --help and the others are indented under it; the manual
// page's synopsis puts .br between them.
const char* const usageLines[] = {
    "tonquill [options] INPUT OUTPUT",
    "tonquill [settings] --print-config",
    "tonquill --help | --version",
};

// Used only in the manual page's NAME line.
const char* const summary = "corrects the tones of clips, images and raw frames";

// A closing part of both texts: --help prints the heading with a ':' and a blank line between
// paragraphs, while the manual page gives it an .SH and puts .PP between paragraphs.
struct Section {
    const char* heading;     // --help's heading; the manual page's is in capitals
    std::vector<std::string> paragraphs;
};

// groupNote states boost's range for all three settings, so compilation stops here if the three
// ranges differ.
static_assert(boostSetting.minimum == colourWeightingSetting.minimum &&
                  boostSetting.minimum == focusSetting.minimum && boostSetting.maximum == focusSetting.maximum &&
                  boostSetting.maximum == colourWeightingSetting.maximum,
              "the settings' introduction gives one range for all three");

// What a group's heading says of all its options.
std::string groupNote(OptionGroup group) {
    // Only the settings group has a note; an empty note makes the --help heading end in a plain
    // ':' and leaves out the note sentence in the manual page.
    if (group != OptionGroup::settings) return {};
    return "each " + std::to_string(boostSetting.minimum) + " to " + std::to_string(boostSetting.maximum) +
           " as the filter's dialog offers them; other values are accepted, as script lines allow them; the "
           "shorthands override what --config sets";
}

std::string groupHeading(OptionGroup group) {
    switch (group) {
    case OptionGroup::settings: return "Settings";
    case OptionGroup::clips: return "Clips and images";
    case OptionGroup::raw: return "Raw frames";
    case OptionGroup::general: return "Other options";
    }
    // Reached only for a value outside the four enumerators, giving an empty heading.
    return {};
}

// The first paragraph is shared; withClips chooses the second, which describes what this build
// reads and writes.
std::vector<std::string> description() {
    std::vector<std::string> text{
        "Corrects the tones of every frame of INPUT with the filter \"Tonquill and Contrast\" and writes the "
        "result to OUTPUT. Each run is independent of any other and gives the same bytes every time for the same "
        "INPUT and settings: a library of clips is corrected with one tonquill per clip, run side by side."};
    if (withClips)
        text.push_back(
            "INPUT and OUTPUT are clips or images that FFmpeg's libraries read and write (OUTPUT's format is "
            "chosen by its extension, or by --format), or raw frames: a file ending in .bgra holds consecutive "
            "frames of WIDTHxHEIGHT pixels, 4 bytes each in the order blue, green, red, unused, with no padding. "
            "An OUTPUT without video (.mp3, .wav, .flac and the like), or whose format its extension does not "
            "tell, is refused before any work.");
    else
        text.push_back(
            "This Windows build reads and writes raw frames only (clips and images are read and written by the "
            "Linux build): a file ending in .bgra holds consecutive frames of WIDTHxHEIGHT pixels, 4 bytes each "
            "in the order blue, green, red, unused, with no padding. The filter module Tonquill.vdf must lie "
            "beside tonquill.exe.");
    return text;
}

// Files and Failures appear in every build, with sentences chosen by withClips; the section on
// what a clip keeps appears only with clips.
std::vector<Section> closingSections() {
    std::vector<Section> sections;
    if (withClips) {
        sections.push_back(
            {"What is kept of a clip",
             {"Only the pixels of the filtered video stream change. OUTPUT keeps every frame once, in order, "
              "with its own timestamp (a variable frame rate stays variable); the colour matrix, range, primaries "
              "and transfer tags; the size, sample aspect, rotation and field order; alpha where OUTPUT's format "
              "holds it; the bit depth and chroma layout where the encoder has them (the filter itself works at "
              "8 bits per channel); the other streams, chapters and metadata. Audio that OUTPUT's container "
              "does not take as it is gets the container's own audio codec. A note on standard error names "
              "whatever is not kept as it was.",
              "The video encoder is OUTPUT's container's usual one unless --video-codec names another; "
              "--video-options passes it options, and an unknown encoder or option is refused before any "
              "frame."}});
    }
    // std::string starts the expression so that + joins it to the const char* the conditional
    // yields; two literals cannot be added.
    sections.push_back(
        {"Files",
         {std::string("Every name is a file: one that begins with '-' follows \"--\", and names with ':', blanks, "
                      "quotes or any Unicode are taken as they stand. \"-\" as INPUT reads standard input: raw "
                      "frames with --size") +
              (withClips ? ", else a clip. \"-\" as OUTPUT writes standard output: raw frames, or a clip in the "
                           "format that --format names."
                         : ". \"-\" as OUTPUT writes raw frames to standard output."),
          "tonquill writes OUTPUT and the --preview picture and nothing else, and refuses to begin where either "
          "is INPUT or the other, however they are named. An existing OUTPUT is replaced by a new file that "
          "takes its permissions, owner and group; a symbolic link is followed and its target replaced, the "
          "link kept; other hard links to the old file keep the old contents. A write-protected OUTPUT is "
          "replaced only with --force."}});
    sections.push_back(
        {"Failures",
         {std::string("OUTPUT appears only when the whole run succeeds; an existing pipe or device is written "
                      "directly, and a device named without an extension (/dev/stdout) gets raw frames. ") +
              (withClips ? "A damaged or cut clip fails the run at the first frame that cannot be decoded, "
                           "naming that frame, and nothing is written; so does a clip whose frame size changes "
                           "part of the way through, and a raw input file that changes while it is read."
                         : "A raw input file that changes while it is read fails the run, and nothing is "
                           "written."),
          "Exit status: 0 when OUTPUT is written, 1 when the run fails, 2 for a command line that cannot run."}});
    return sections;
}

// Printed as they stand, one per line and without wrapping; the raw-frames example ends the list
// in every build.
std::vector<std::string> examples() {
    std::vector<std::string> lines;
    if (withClips) {
        lines.push_back("tonquill --boost 300 dim.mp4 corrected.mp4");
        lines.push_back("tonquill --config \"Config(150, 0, 300)\" --preview check.png in.mkv out.mkv");
        lines.push_back("tonquill --boost 200 --video-options crf=20:preset=slow in.mov out.mp4");
    }
    lines.push_back("tonquill --size 1920x1080 --boost 100 frames.bgra corrected.bgra");
    return lines;
}

// An option is hidden only when it is clips-only and this build has no clips.
bool shown(const OptionInfo& option) { return withClips || !option.clipsOnly; }

// The options shown, group by group in the order of --help: each group that
// has any, as `section(group, its note, its entries)` makes it, each entry
// as `entry(option)` makes it.
template <typename Entry, typename Section>
std::string eachGroup(Entry entry, Section section) {
    std::string text;
    // Groups come in this fixed order and options keep their table order within a group; a group
    // with no shown option gets no heading and no note.
    for (const OptionGroup group : {OptionGroup::settings, OptionGroup::clips, OptionGroup::raw, OptionGroup::general}) {
        std::string entries;
        for (const OptionInfo& option : optionTable())
            if (option.group == group && shown(option)) entries += entry(option);
        if (!entries.empty()) text += section(group, groupNote(group), entries);
    }
    return text;
}

// ---------------------------------------------------------------------------
// --help

// `text` in lines of at most `width` characters after `indent` spaces (a
// word longer than that stands on a line of its own); the first line's
// indent is the caller's.
std::string wrap(const std::string& text, size_t indent, size_t width) {
    std::string out, line;
    size_t pos = 0;
    while (pos < text.size()) {
        // Each word runs to the next space or to the end; two spaces in a row give an empty word,
        // so the gap survives.
        const size_t end = std::min(text.find(' ', pos), text.size());
        const std::string word = text.substr(pos, end - pos);
        // Steps past the space; after the last word pos passes text.size() and the loop ends.
        pos = end + 1;
        // Breaks only when the line already holds something: with width 49, a 45-character line
        // plus a space and a 5-character word makes 51, so the word starts the next line, while a
        // word longer than 49 still goes onto an empty line.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The last line always gets its newline, so empty text gives "\n".
    return out + line + "\n";
}

// E.g. "  --quiet, -q" or "  --size WIDTHxHEIGHT": two spaces, then the name, alias and value
// form.
std::string optionLeftColumn(const OptionInfo& option) {
    std::string left = "  " + option.name;
    if (!option.alias.empty()) left += ", " + option.alias;
    if (!option.value.empty()) left += " " + option.value;
    return left;
}

std::string optionBody(const OptionInfo& option) {
    std::string body = option.meaning;
    if (!option.defaultValue.empty()) body += " (default: " + option.defaultValue + ")";
    return body;
}

std::string helpOption(const OptionInfo& option) {
    std::string left = optionLeftColumn(option);
    // Keeps at least two spaces before the description: "  --size WIDTHxHEIGHT" (21 characters) is
    // padded with 9 spaces to column 30, while "  --video-options KEY=VALUE:..." (31) puts its
    // description on the next line at column 30.
    left = left.size() + 2 > optionColumn ? left + "\n" + std::string(optionColumn, ' ')
                                          : left + std::string(optionColumn - left.size(), ' ');
    const size_t width = textWidth - optionColumn;
    // The example line is wrapped the same way and indented to column 30 below the description.
    return left + wrap(optionBody(option), optionColumn, width) + std::string(optionColumn, ' ') +
           wrap("e.g. " + option.example, optionColumn, width);
}

std::string helpOptions() {
    return eachGroup(helpOption, [](OptionGroup group, const std::string& note, const std::string& entries) {
        // Each group starts with a blank line and its heading, with the note in parentheses,
        // wrapped from column 0.
        return "\n" + wrap(groupHeading(group) + (note.empty() ? ":" : " (" + note + "):"), 0, textWidth) + entries;
    });
}

// ---------------------------------------------------------------------------
// The manual page (roff, man macros)

// Text as roff reads it literally: backslashes and hyphens escaped, and a
// line that would start with a control character protected.
std::string roff(const std::string& text) {
    std::string out;
    // roff reads '\' as an escape and may print '-' as a hyphen, so these are written as \e and
    // \-; a leading '.' or ''' would be read as a request, and \& before it keeps it as text.
    for (const char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// A note as a sentence of its own: its first letter a capital.
std::string sentence(std::string text) {
    // The cast to unsigned char keeps toupper defined for bytes above 0x7F.
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// Gives the manual page's .SH headings in capitals, byte by byte.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string manualOption(const OptionInfo& option) {
    // \fB and \fI switch to bold and italic, and \fR back to roman: the name and alias are bold
    // and the value form is italic.
    std::string head = "\\fB" + roff(option.name) + "\\fR";
    if (!option.alias.empty()) head += ", \\fB" + roff(option.alias) + "\\fR";
    if (!option.value.empty()) head += " \\fI" + roff(option.value) + "\\fR";
    // .TP puts the head on its own line and indents the body; the body gets a closing '.', which
    // --help does not add, and .br breaks the line before the bold example.
    return ".TP\n" + head + "\n" + roff(optionBody(option)) + ".\n.br\ne.g. \\fB" + roff(option.example) +
           "\\fR\n";
}

std::string manualOptions() {
    return ".SH OPTIONS\n" +
           eachGroup(manualOption, [](OptionGroup group, const std::string& note, const std::string& entries) {
               // Each group becomes an .SS subsection; its note stands as a sentence of its own
               // with a capital and a full stop.
               return ".SS \"" + roff(groupHeading(group)) + "\"\n" +
                      (note.empty() ? "" : roff(sentence(note)) + ".\n") + entries;
           });
}

std::string manualParagraphs(const std::vector<std::string>& paragraphs) {
    std::string text;
    // .PP goes only between paragraphs, since the preceding .SH already starts the first one.
    for (size_t i = 0; i < paragraphs.size(); ++i) text += (i ? ".PP\n" : "") + roff(paragraphs[i]) + "\n";
    return text;
}

}  // namespace

std::string helpText() {
    std::string text = "Usage: " + std::string(usageLines[0]) + "\n";
    // Seven spaces line the other usage lines up under the first, past "Usage: ".
    for (size_t i = 1; i < std::size(usageLines); ++i) text += "       " + std::string(usageLines[i]) + "\n";
    // The same order as the manual page: usage, the description paragraphs each after a blank
    // line, the option groups, the closing sections, then the examples.
    for (const std::string& paragraph : description()) text += "\n" + wrap(paragraph, 0, textWidth);
    text += helpOptions();
    for (const Section& section : closingSections()) {
        text += "\n" + std::string(section.heading) + ":\n";
        for (size_t i = 0; i < section.paragraphs.size(); ++i)
            text += (i ? "\n" : "") + wrap(section.paragraphs[i], 0, textWidth);
    }
    text += "\nExamples:\n";
    for (const std::string& line : examples()) text += "  " + line + "\n";
    return text;
}

std::string manualPage() {
    // The .TH fields: title, section 1, an empty date, the source and the manual's title.
    std::string text = ".TH TONQUILL 1 \"\" \"Tonquill 1.0\" \"User Commands\"\n.SH NAME\ntonquill \\- " +
                       roff(summary) + "\n.SH SYNOPSIS\n";
    for (size_t i = 0; i < std::size(usageLines); ++i) text += (i ? ".br\n" : "") + roff(usageLines[i]) + "\n";
    text += ".SH DESCRIPTION\n" + manualParagraphs(description()) + manualOptions();
    for (const Section& section : closingSections())
        text += ".SH \"" + upper(section.heading) + "\"\n" + manualParagraphs(section.paragraphs);
    // .nf turns filling off, so each example keeps its own line until .fi.
    text += ".SH EXAMPLES\n.nf\n";
    for (const std::string& line : examples()) text += roff(line) + "\n";
    return text + ".fi\n";
}
