// Audio the output container does not take as it is comes out in the
// container's default codec: as long as it went in, at the same time, rate
// and channels where the encoder has them, and still the same sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/media/AudioReencoder.h"

namespace {

struct InputClose { void operator()(AVFormatContext* f) const { avformat_close_input(&f); } };
struct OutputClose {
    void operator()(AVFormatContext* f) const {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputClose>;

class AudioReencoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/tonquill-audio-XXXXXX";
        folder_ = mkdtemp(pattern);
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + folder_ + "'").c_str()); }

    // A clip made by the ffmpeg program from `arguments` (sources and
    // codec options), named `name` in the scratch folder.
    static std::string make(const std::string& name, const std::string& arguments) {
        const std::string path = folder_ + "/" + name;
        const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    static InputPtr openInput(const std::string& path, int& audioIndex) {
        AVFormatContext* context = nullptr;
        EXPECT_GE(avformat_open_input(&context, path.c_str(), nullptr, nullptr), 0) << path;
        InputPtr input(context);
        if (!input) return input;
        EXPECT_GE(avformat_find_stream_info(context, nullptr), 0);
        audioIndex = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        EXPECT_GE(audioIndex, 0) << path;
        return input;
    }

    // The input's audio through an AudioReencoder into `path` as
    // `formatName`, the way the clip writer drives it. `damage` spoils the
    // payload of the packet with that number (counting from 0) first.
    static bool reencode(const std::string& inputPath, const std::string& path, const char* formatName,
                         std::string& error, int damage = -1) {
        int audioIndex = -1;
        InputPtr input = openInput(inputPath, audioIndex);
        if (!input || audioIndex < 0) return false;
        AVFormatContext* context = nullptr;
        EXPECT_GE(avformat_alloc_output_context2(&context, nullptr, formatName, path.c_str()), 0);
        OutputPtr output(context);
        std::unique_ptr<AudioReencoder> audio = AudioReencoder::open(*input->streams[audioIndex], context, error);
        if (!audio) return false;
        EXPECT_EQ(audio->outputStreamIndex(), 0);
        EXPECT_GE(avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
        EXPECT_GE(avformat_write_header(context, nullptr), 0);
        PacketPtr packet(av_packet_alloc());
        for (int number = 0; av_read_frame(input.get(), packet.get()) >= 0; av_packet_unref(packet.get())) {
            if (packet->stream_index != audioIndex) continue;
            if (number++ == damage) {
                EXPECT_GE(av_packet_make_writable(packet.get()), 0);
                std::memset(packet->data, 0x5a, static_cast<size_t>(packet->size));
            }
            if (!audio->write(*packet, error)) return false;
        }
        if (!audio->finish(error)) return false;
        EXPECT_GE(av_write_trailer(context), 0);
        return true;
    }

    static std::string folder_;
};
std::string AudioReencoderTest::folder_;

// What a clip's first audio stream holds, decoded.
struct Heard {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int sampleRate = 0;
    int channels = 0;
    int64_t samples = 0;
    double start = 0;           // seconds, of the first decoded sample
    std::vector<float> mix;     // the channels' mean, sample by sample
    bool packetsInOrder = true; // every packet's pts after the one before
    std::string language;
    int disposition = 0;
};

float mean(const AVFrame& frame, int index) {
    const int channels = frame.ch_layout.nb_channels;
    float sum = 0;
    for (int channel = 0; channel < channels; ++channel) {
        if (frame.format == AV_SAMPLE_FMT_S16)
            sum += reinterpret_cast<const int16_t*>(frame.data[0])[index * channels + channel] / 32768.0f;
        else if (frame.format == AV_SAMPLE_FMT_FLTP)
            sum += reinterpret_cast<const float*>(frame.extended_data[channel])[index];
        else if (frame.format == AV_SAMPLE_FMT_FLT)
            sum += reinterpret_cast<const float*>(frame.data[0])[index * channels + channel];
        else
            ADD_FAILURE() << "decoded as " << av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame.format));
    }
    return sum / static_cast<float>(channels);
}

Heard listen(const std::string& path) {
    Heard heard;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return heard;
    }
    InputPtr input(context);
    EXPECT_GE(avformat_find_stream_info(context, nullptr), 0);
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        ADD_FAILURE() << "no audio in " << path;
        return heard;
    }
    const AVStream& stream = *context->streams[index];
    heard.codec = stream.codecpar->codec_id;
    heard.sampleRate = stream.codecpar->sample_rate;
    heard.channels = stream.codecpar->ch_layout.nb_channels;
    heard.disposition = stream.disposition;
    if (const AVDictionaryEntry* language = av_dict_get(stream.metadata, "language", nullptr, 0))
        heard.language = language->value;

    CodecContextPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(heard.codec)));
    EXPECT_GE(avcodec_parameters_to_context(decoder.get(), stream.codecpar), 0);
    decoder->pkt_timebase = stream.time_base;
    EXPECT_GE(avcodec_open2(decoder.get(), nullptr, nullptr), 0);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    int64_t lastPts = AV_NOPTS_VALUE;
    auto take = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            if (heard.mix.empty()) heard.start = frame->best_effort_timestamp * av_q2d(stream.time_base);
            for (int i = 0; i < frame->nb_samples; ++i) heard.mix.push_back(mean(*frame, i));
            heard.samples += frame->nb_samples;
        }
    };
    while (av_read_frame(context, packet.get()) >= 0) {
        if (packet->stream_index == index) {
            if (lastPts != AV_NOPTS_VALUE && packet->pts <= lastPts) heard.packetsInOrder = false;
            lastPts = packet->pts;
            EXPECT_GE(avcodec_send_packet(decoder.get(), packet.get()), 0);
            take();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    return heard;
}

// Where the tone is in what was heard: from its first to its last loud
// sample, and its pitch from the zero crossings in between.
struct Tone {
    double start = 0;  // seconds
    double length = 0;
    double frequency = 0;
};

Tone toneOf(const Heard& heard) {
    Tone tone;
    float peak = 0;
    for (float sample : heard.mix) peak = std::max(peak, std::fabs(sample));
    const float loud = 0.3f * peak;
    size_t first = heard.mix.size(), last = 0;
    for (size_t i = 0; i < heard.mix.size(); ++i) {
        if (std::fabs(heard.mix[i]) < loud) continue;
        first = std::min(first, i);
        last = i;
    }
    if (first >= last || heard.sampleRate <= 0) return tone;
    int crossings = 0;
    for (size_t i = first + 1; i <= last; ++i) crossings += (heard.mix[i] >= 0) != (heard.mix[i - 1] >= 0);
    tone.start = heard.start + static_cast<double>(first) / heard.sampleRate;
    tone.length = static_cast<double>(last - first) / heard.sampleRate;
    tone.frequency = crossings / 2.0 / tone.length;
    return tone;
}

struct Case {
    const char* name;
    const char* clip;       // name of the input clip
    const char* arguments;  // to make it: a 440 Hz sine, its rate, channels, codec, tags
    double seconds;         // its length
    double start;           // its first sample's time
    const char* format;     // of the output
    AVCodecID codec;        // the format's default audio codec
    int rate;               // kept, or the encoder's nearest
    int channels;
    int kept;               // samples of the encoder's start a player does not skip
    const char* language;   // tagged, or empty
    int disposition;        // AV_DISPOSITION_FORCED or 0
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// One 440 Hz sine, in the formats and shapes the containers refuse as
// they are.
const Case kCases[] = {
    {"WavStereoIntoMp4", "stereo.wav", "-f lavfi -i sine=f=440:r=48000:d=1 -ac 2 -c:a pcm_s16le", 1.0, 0.0,
     "mp4", AV_CODEC_ID_AAC, 48000, 2, 0, "", 0},
    // Starts a quarter second in; its rate is one AAC has. MP4 marks the
    // AAC encoder's first 1024 samples to be skipped only where the
    // track starts at 0: here they stay, as silence before the tone.
    {"LateMonoIntoMp4", "late.mkv",
     "-f lavfi -i sine=f=440:r=44100:d=1 -ac 1 -c:a pcm_s16le -output_ts_offset 0.25", 1.0, 0.25, "mp4",
     AV_CODEC_ID_AAC, 44100, 1, 1024, "", 0},
    {"SurroundIntoMp4", "surround.mkv", "-f lavfi -i sine=f=440:r=48000:d=0.5 -ac 6 -c:a pcm_s16le", 0.5, 0.0,
     "mp4", AV_CODEC_ID_AAC, 48000, 6, 0, "", 0},
    // Opus has no 44.1 kHz: the nearest, 48 kHz. Language and
    // disposition come along.
    {"FlacMonoIntoWebm", "mono.mkv",
     "-f lavfi -i sine=f=440:r=44100:d=1 -ac 1 -c:a flac -metadata:s:a:0 language=fra -disposition:a:0 forced",
     1.0, 0.0, "webm", AV_CODEC_ID_OPUS, 48000, 1, 0, "fra", AV_DISPOSITION_FORCED},
    // AAC in MP4 starts with samples the decoder drops.
    {"AacIntoWebm", "aac.mp4", "-f lavfi -i sine=f=440:r=48000:d=1 -ac 2 -c:a aac", 1.0, 0.0, "webm",
     AV_CODEC_ID_OPUS, 48000, 2, 0, "", 0},
    // Opus without a mapping family takes at most 8 channels: 16 become
    // stereo.
    {"SixteenChannelsIntoWebm", "sixteen.wav",
     "-f lavfi -i sine=f=440:r=48000:d=0.5 -af aformat=channel_layouts=hexadecagonal -c:a pcm_s16le", 0.5, 0.0,
     "webm", AV_CODEC_ID_OPUS, 48000, 2, 0, "", 0},
    // MOV marks as many samples to skip as the first packet lies before 0:
    // timed from the first packet rather than the first decoded sample, the
    // tone would lose its start.
    {"AacIntoMov", "aac.mp4", "-f lavfi -i sine=f=440:r=48000:d=1 -ac 2 -c:a aac", 1.0, 0.0, "mov",
     AV_CODEC_ID_AAC, 48000, 2, 0, "", 0},
};

class AudioReencoderCase : public AudioReencoderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(AudioReencoderCase, KeepsLengthTimeRateChannelsAndSound) {
    const Case& c = GetParam();
    const std::string input = make(c.clip, c.arguments);
    const std::string output = folder_ + "/" + c.name + "." + c.format;
    std::string error;
    ASSERT_TRUE(reencode(input, output, c.format, error)) << error;

    const Heard heard = listen(output);
    EXPECT_EQ(heard.codec, c.codec) << avcodec_get_name(heard.codec);
    EXPECT_EQ(heard.sampleRate, c.rate);
    EXPECT_EQ(heard.channels, c.channels);
    EXPECT_TRUE(heard.packetsInOrder);
    // As long as the input, to within one encoder frame: every sample the
    // resampler, the queue and the encoder held back comes out at the end.
    EXPECT_NEAR(static_cast<double>(heard.samples), c.seconds * c.rate + c.kept, 1024) << "samples";
    // The tone where it was, as long, and at its pitch (resampled, not
    // sped up or slowed down).
    // The tone where it was in the input (MP4 rounds a late start to its
    // movie's milliseconds) and as long, to within a few samples (what the
    // resampler holds at the end comes out too), and at its pitch:
    // resampled, not sped up or slowed down.
    const Tone tone = toneOf(heard);
    const Tone original = toneOf(listen(input));
    EXPECT_NEAR(original.start, c.start, 0.001);
    EXPECT_NEAR(tone.start, original.start, 0.001);
    EXPECT_NEAR(tone.length, original.length, 0.0002);
    EXPECT_NEAR(tone.frequency, 440.0, 1.0);
    if (*c.language) {
        EXPECT_EQ(heard.language, c.language);
    }
    EXPECT_EQ(heard.disposition & AV_DISPOSITION_FORCED, c.disposition);
}

INSTANTIATE_TEST_SUITE_P(Containers, AudioReencoderCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(AudioReencoderTest, RefusesFormatsWithoutAnAudioCodecBeforeAddingAStream) {
    int audioIndex = -1;
    InputPtr input = openInput(make("refused.wav", "-f lavfi -i sine=d=0.1 -c:a pcm_s16le"), audioIndex);
    ASSERT_TRUE(input);
    for (const char* formatName : {"ivf", "image2"}) {
        SCOPED_TRACE(formatName);
        AVFormatContext* context = nullptr;
        ASSERT_GE(avformat_alloc_output_context2(&context, nullptr, formatName, "refused"), 0);
        OutputPtr output(context);
        std::string error;
        EXPECT_FALSE(AudioReencoder::open(*input->streams[audioIndex], context, error));
        EXPECT_EQ(error, std::string("cannot re-encode audio stream 0: the ") + formatName +
                             " format has no default audio codec");
        EXPECT_EQ(context->nb_streams, 0u);
    }
}

TEST_F(AudioReencoderTest, DamagedPacketFailsInOneLine) {
    const std::string input = make("damaged.mkv", "-f lavfi -i sine=f=440:r=44100:d=1 -c:a flac");
    const std::string output = folder_ + "/damaged.webm";
    std::string error;
    EXPECT_FALSE(reencode(input, output, "webm", error, 2));
    EXPECT_EQ(error.rfind("cannot decode audio stream 0: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

}  // namespace
