#include "cli/media/AudioReencoder.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct SwrContextFree { void operator()(SwrContext* s) const { swr_free(&s); } };
struct AudioFifoFree { void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); } };
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextFree>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoFree>;

// A channel layout that frees what it holds.
struct ChannelLayout {
    AVChannelLayout layout{};
    ChannelLayout() = default;
    ChannelLayout(const ChannelLayout&) = delete;
    ChannelLayout& operator=(const ChannelLayout&) = delete;
    ~ChannelLayout() { av_channel_layout_uninit(&layout); }
    int assign(const AVChannelLayout& from) {
        av_channel_layout_uninit(&layout);
        return av_channel_layout_copy(&layout, &from);
    }
};

// Tags of the input stream that describe its old coding, not the sound:
// the encoder's name and the statistics a Matroska writer leaves.
constexpr const char* kCodingTags[] = {
    "encoder", "BPS", "DURATION", "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES",
    "_STATISTICS_TAGS", "_STATISTICS_WRITING_APP", "_STATISTICS_WRITING_DATE_UTC",
};

// The encoder's rate nearest to `rate` (the higher one of two as near),
// `rate` itself where the encoder takes any.
int chooseSampleRate(const AVCodec& codec, int rate) {
    const int* rates = encoderSampleRates(codec);
    if (!rates) return rate;
    int best = 0;
    for (const int* r = rates; *r != 0; ++r) {
        const long distance = std::labs(static_cast<long>(*r) - rate);
        const long bestDistance = std::labs(static_cast<long>(best) - rate);
        if (best == 0 || distance < bestDistance || (distance == bestDistance && *r > best)) best = *r;
    }
    return best;
}

// The decoder's sample format where the encoder takes it, else a float
// format (no precision lost), else the encoder's first.
AVSampleFormat chooseSampleFormat(const AVCodec& codec, AVSampleFormat decoded) {
    const AVSampleFormat* formats = encoderSampleFormats(codec);
    if (!formats) return decoded == AV_SAMPLE_FMT_NONE ? AV_SAMPLE_FMT_FLTP : decoded;
    AVSampleFormat floating = AV_SAMPLE_FMT_NONE;
    for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == decoded) return decoded;
        if (floating == AV_SAMPLE_FMT_NONE && av_get_packed_sample_fmt(*f) == AV_SAMPLE_FMT_FLT) floating = *f;
    }
    return floating != AV_SAMPLE_FMT_NONE ? floating : formats[0];
}

AVChannelLayout fallbackLayout(int channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels >= 2 ? 2 : 1);
    return layout;
}

// The input's layout where the encoder lists it (or lists none), else a
// listed layout with as many channels, else stereo or mono.
const AVChannelLayout& chooseLayout(const AVCodec& codec, const AVChannelLayout& input,
                                    const AVChannelLayout& fallback) {
    const AVChannelLayout* layouts = encoderChannelLayouts(codec);
    if (!layouts) return input;
    const AVChannelLayout* sameCount = nullptr;
    const AVChannelLayout* fallbackListed = nullptr;
    for (const AVChannelLayout* l = layouts; l->nb_channels != 0; ++l) {
        if (av_channel_layout_compare(l, &input) == 0) return input;
        if (!sameCount && l->nb_channels == input.nb_channels) sameCount = l;
        if (!fallbackListed && av_channel_layout_compare(l, &fallback) == 0) fallbackListed = l;
    }
    if (sameCount) return *sameCount;
    return fallbackListed ? *fallbackListed : layouts[0];
}

// `from`, or the usual layout for its channel count where it names no
// positions.
int knownLayout(const AVChannelLayout& from, ChannelLayout& layout) {
    if (from.order != AV_CHANNEL_ORDER_UNSPEC) return layout.assign(from);
    av_channel_layout_uninit(&layout.layout);
    av_channel_layout_default(&layout.layout, from.nb_channels);
    return 0;
}

}  // namespace

struct AudioReencoder::Coding {
    AVFormatContext* output = nullptr;
    AVStream* stream = nullptr;
    AVRational inputTimeBase{1, 1};
    std::string name;  // "audio stream 1", for messages
    CodecContextPtr decoder;
    CodecContextPtr encoder;
    SwrContextPtr resampler;
    // What the resampler was set up for: the decoded frames' format.
    ChannelLayout resampledLayout;
    int resampledFormat = AV_SAMPLE_FMT_NONE;
    int resampledRate = 0;
    // The resampler's output, before it goes into the queue.
    std::vector<uint8_t*> converted;
    int convertedCapacity = 0;
    AudioFifoPtr fifo;
    int frameSize = 0;
    FramePtr decoded;
    FramePtr encoded;
    PacketPtr packet;
    int64_t firstPacketTime = AV_NOPTS_VALUE;  // in inputTimeBase
    int64_t nextPts = AV_NOPTS_VALUE;          // in the encoder's time base, 1/sample rate
    bool finished = false;

    ~Coding() {
        if (!converted.empty()) av_freep(&converted[0]);
    }

    bool fail(const std::string& what, int code, std::string& error) const {
        error = what + " " + name + ": " + avErrorText(code);
        return false;
    }

    // One step of a codec: `sent` is what sending it an input (or the end,
    // when `atEnd`) returned; then every output that `receive` takes from
    // it goes to `use`, until the codec wants more input or has ended.
    template <typename Receive, typename Use>
    bool pump(const char* what, int sent, bool atEnd, Receive receive, Use use, std::string& error) const {
        if (sent < 0 && !(atEnd && sent == AVERROR_EOF)) return fail(what, sent, error);
        for (;;) {
            const int ret = receive();
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
            if (ret < 0) return fail(what, ret, error);
            if (!use()) return false;
        }
    }

    bool openCodecs(const AVStream& input, const AVCodec& codec, std::string& error);
    bool allocate(std::string& error);
    bool addStream(const AVStream& input, std::string& error);
    bool decode(const AVPacket* input, std::string& error);
    bool take(const AVFrame& frame, std::string& error);
    bool setUpResampler(const AVFrame& frame, std::string& error);
    bool resample(const uint8_t* const* samples, int count, std::string& error);
    bool flushResampler(std::string& error);
    bool reserve(int samples, std::string& error);
    bool encodeQueued(bool all, std::string& error);
    bool encode(const AVFrame* frame, std::string& error);
};

AudioReencoder::~AudioReencoder() = default;

namespace {

int openDecoder(const AVStream& input, CodecContextPtr& decoder, std::string& reason) {
    const AVCodec* codec = avcodec_find_decoder(input.codecpar->codec_id);
    if (!codec) {
        reason = std::string("this FFmpeg has no decoder for ") + avcodec_get_name(input.codecpar->codec_id);
        return AVERROR_DECODER_NOT_FOUND;
    }
    decoder.reset(avcodec_alloc_context3(codec));
    if (!decoder) return AVERROR(ENOMEM);
    int ret = avcodec_parameters_to_context(decoder.get(), input.codecpar);
    if (ret < 0) return ret;
    decoder->pkt_timebase = input.time_base;
    return avcodec_open2(decoder.get(), codec, nullptr);
}

int openEncoder(const AVCodec& codec, const AVChannelLayout& layout, int rate, AVSampleFormat format,
                bool globalHeader, CodecContextPtr& encoder) {
    encoder.reset(avcodec_alloc_context3(&codec));
    if (!encoder) return AVERROR(ENOMEM);
    int ret = av_channel_layout_copy(&encoder->ch_layout, &layout);
    if (ret < 0) return ret;
    encoder->sample_rate = rate;
    encoder->sample_fmt = format;
    encoder->time_base = AVRational{1, rate};
    // Only where the build has no other encoder for the codec.
    if (codec.capabilities & AV_CODEC_CAP_EXPERIMENTAL) encoder->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (globalHeader) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return avcodec_open2(encoder.get(), &codec, nullptr);
}

int copyDescription(const AVStream& input, AVStream& output) {
    int ret = av_dict_copy(&output.metadata, input.metadata, 0);
    for (const char* tag : kCodingTags)
        if (ret >= 0) ret = av_dict_set(&output.metadata, tag, nullptr, 0);
    output.disposition = input.disposition;
    return ret;
}


bool isLossless(AVCodecID codec) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(codec);
    return d && (d->props & AV_CODEC_PROP_LOSSLESS) && !(d->props & AV_CODEC_PROP_LOSSY);
}

// Lossless codecs in the order tried: FLAC and ALAC compress; PCM at the
// input's depth, little-endian where the container takes it.
const AVCodec* losslessEncoder(const AVCodecParameters& input, const AVOutputFormat& format) {
    const int bits = input.bits_per_raw_sample > 0 ? input.bits_per_raw_sample : input.bits_per_coded_sample;
    const bool deep = bits > 16 || input.format == AV_SAMPLE_FMT_S32 || input.format == AV_SAMPLE_FMT_S32P ||
                      input.format == AV_SAMPLE_FMT_FLT || input.format == AV_SAMPLE_FMT_FLTP;
    const AVCodecID deepPcm[] = {AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE};
    const AVCodecID plainPcm[] = {AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE};
    std::vector<AVCodecID> order{AV_CODEC_ID_FLAC, AV_CODEC_ID_ALAC};
    for (const AVCodecID id : deep ? deepPcm : plainPcm) order.push_back(id);
    for (const AVCodecID id : order)
        if (takesAudio(format, id))
            if (const AVCodec* codec = avcodec_find_encoder(id)) return codec;
    return nullptr;
}

// The container's default audio encoder, or why there is none.
const AVCodec* defaultEncoder(const AVOutputFormat& format, const std::string& name, std::string& error) {
    if (format.audio_codec == AV_CODEC_ID_NONE) {
        error = "cannot re-encode " + name + ": the " + format.name + " format has no default audio codec";
        return nullptr;
    }
    const AVCodec* codec = avcodec_find_encoder(format.audio_codec);
    if (!codec)
        error = "cannot re-encode " + name + ": this FFmpeg has no encoder for " +
                avcodec_get_name(format.audio_codec) + ", the " + format.name + " format's audio codec";
    return codec;
}

}  // namespace

bool takesAudio(const AVOutputFormat& format, AVCodecID codec) {
    if (avformat_query_codec(&format, codec, FF_COMPLIANCE_NORMAL) != 1) return false;
    const bool mp4Only = codec == AV_CODEC_ID_FLAC || codec == AV_CODEC_ID_OPUS || codec == AV_CODEC_ID_TRUEHD;
    return !(mp4Only && std::strcmp(format.name, "mov") == 0);
}

const AVCodec* chooseAudioEncoder(const AVCodecParameters& input, const AVOutputFormat& format,
                                  std::string& error) {
    if (isLossless(input.codec_id))
        if (const AVCodec* codec = losslessEncoder(input, format)) return codec;
    return defaultEncoder(format, "audio stream", error);
}

// The decoder, and the encoder with the input's rate and channels where it
// takes them; where it refuses the layout, stereo or mono.
bool AudioReencoder::Coding::openCodecs(const AVStream& input, const AVCodec& codec, std::string& error) {
    std::string reason;
    int ret = openDecoder(input, decoder, reason);
    if (ret < 0) {
        error = "cannot decode " + name + ": " + (reason.empty() ? avErrorText(ret) : reason);
        return false;
    }
    ChannelLayout inputLayout;
    ret = knownLayout(decoder->ch_layout, inputLayout);
    if (ret < 0) return fail("cannot decode", ret, error);
    if (decoder->sample_rate <= 0 || inputLayout.layout.nb_channels <= 0) {
        error = "cannot decode " + name + ": its sample rate or channel count is not known";
        return false;
    }
    // MXF holds audio at 48 kHz only.
    const bool mxf = std::strcmp(output->oformat->name, "mxf") == 0;
    const int rate = mxf ? 48000 : chooseSampleRate(codec, decoder->sample_rate);
    const AVSampleFormat sampleFormat = chooseSampleFormat(codec, decoder->sample_fmt);
    const AVChannelLayout fallback = fallbackLayout(inputLayout.layout.nb_channels);
    const AVChannelLayout& layout = chooseLayout(codec, inputLayout.layout, fallback);
    const bool globalHeader = (output->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    ret = openEncoder(codec, layout, rate, sampleFormat, globalHeader, encoder);
    if (ret < 0 && av_channel_layout_compare(&layout, &fallback) != 0)
        ret = openEncoder(codec, fallback, rate, sampleFormat, globalHeader, encoder);
    return ret >= 0 || fail(std::string("cannot encode as ") + codec.name, ret, error);
}

// The queue, the frames and the packet that every packet reuses.
bool AudioReencoder::Coding::allocate(std::string& error) {
    const bool anySize = (encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || encoder->frame_size <= 0;
    frameSize = anySize ? 1024 : encoder->frame_size;
    fifo.reset(av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, 2 * frameSize));
    decoded.reset(av_frame_alloc());
    encoded.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!fifo || !decoded || !encoded || !packet) return fail("cannot encode", AVERROR(ENOMEM), error);
    encoded->format = encoder->sample_fmt;
    encoded->sample_rate = encoder->sample_rate;
    encoded->nb_samples = frameSize;
    int ret = av_channel_layout_copy(&encoded->ch_layout, &encoder->ch_layout);
    if (ret >= 0) ret = av_frame_get_buffer(encoded.get(), 0);
    return ret >= 0 || fail("cannot encode", ret, error);
}

// The output stream, described as the input's.
bool AudioReencoder::Coding::addStream(const AVStream& input, std::string& error) {
    stream = avformat_new_stream(output, nullptr);
    if (!stream) return fail("cannot add", AVERROR(ENOMEM), error);
    stream->time_base = encoder->time_base;
    int ret = avcodec_parameters_from_context(stream->codecpar, encoder.get());
    if (ret >= 0) ret = copyDescription(input, *stream);
    return ret >= 0 || fail("cannot add", ret, error);
}

std::unique_ptr<AudioReencoder> AudioReencoder::open(const AVStream& input, AVFormatContext* output,
                                                     std::string& error) {
    return openWith(input, output, nullptr, error);
}

std::unique_ptr<AudioReencoder> AudioReencoder::open(const AVStream& input, AVFormatContext* output,
                                                     const AVCodec& codec, std::string& error) {
    return openWith(input, output, &codec, error);
}

std::unique_ptr<AudioReencoder> AudioReencoder::openWith(const AVStream& input, AVFormatContext* output,
                                                         const AVCodec* codec, std::string& error) {
    auto coding = std::make_unique<Coding>();
    coding->output = output;
    coding->inputTimeBase = input.time_base;
    coding->name = "audio stream " + std::to_string(input.index);
    if (input.codecpar->codec_type != AVMEDIA_TYPE_AUDIO || !output || !output->oformat) {
        error = "cannot re-encode stream " + std::to_string(input.index) +
                (output && output->oformat ? ": it is not audio" : ": there is no output to write it to");
        return nullptr;
    }
    if (!codec) codec = defaultEncoder(*output->oformat, coding->name, error);
    if (!codec || !coding->openCodecs(input, *codec, error) || !coding->allocate(error) ||
        !coding->addStream(input, error))
        return nullptr;
    std::unique_ptr<AudioReencoder> reencoder(new AudioReencoder());
    reencoder->coding_ = std::move(coding);
    return reencoder;
}

int AudioReencoder::outputStreamIndex() const { return coding_->stream->index; }

bool AudioReencoder::write(const AVPacket& packet, std::string& error) {
    Coding& c = *coding_;
    if (c.finished) {
        error = "cannot decode " + c.name + ": a packet came after its end";
        return false;
    }
    // An empty packet would end the decoder's stream.
    if (packet.size <= 0) return true;
    if (c.firstPacketTime == AV_NOPTS_VALUE) c.firstPacketTime = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    return c.decode(&packet, error);
}

bool AudioReencoder::finish(std::string& error) {
    Coding& c = *coding_;
    if (c.finished) return true;
    c.finished = true;
    return c.decode(nullptr, error) && c.flushResampler(error) && c.encodeQueued(true, error) &&
           c.encode(nullptr, error);
}

// Sends one packet (or the end, for null) and takes every frame it gives.
bool AudioReencoder::Coding::decode(const AVPacket* input, std::string& error) {
    return pump(
        "cannot decode", avcodec_send_packet(decoder.get(), input), input == nullptr,
        [&] { return avcodec_receive_frame(decoder.get(), decoded.get()); },
        [&] {
            const bool taken = take(*decoded, error);
            av_frame_unref(decoded.get());
            return taken;
        },
        error);
}

// One decoded frame: resampled into the queue, and whole encoder frames
// encoded from it.
bool AudioReencoder::Coding::take(const AVFrame& frame, std::string& error) {
    if (nextPts == AV_NOPTS_VALUE) {
        // The encoded audio starts where the decoded audio starts (after
        // any samples the decoder drops at the start), else at the first
        // packet's time.
        int64_t start = frame.best_effort_timestamp;
        if (start == AV_NOPTS_VALUE) start = firstPacketTime;
        nextPts = start == AV_NOPTS_VALUE ? 0 : av_rescale_q(start, inputTimeBase, encoder->time_base);
    }
    if (!setUpResampler(frame, error)) return false;
    return resample(frame.extended_data, frame.nb_samples, error) && encodeQueued(false, error);
}

// A resampler from the frame's format to the encoder's; set up again where
// the decoded format changes, after what the old one holds is queued.
bool AudioReencoder::Coding::setUpResampler(const AVFrame& frame, std::string& error) {
    ChannelLayout layout;
    int ret = knownLayout(frame.ch_layout, layout);
    if (ret < 0) return fail("cannot resample", ret, error);
    if (resampler && frame.format == resampledFormat && frame.sample_rate == resampledRate &&
        av_channel_layout_compare(&layout.layout, &resampledLayout.layout) == 0)
        return true;
    if (resampler && !flushResampler(error)) return false;
    SwrContext* context = nullptr;
    ret = swr_alloc_set_opts2(&context, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                              &layout.layout, static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                              nullptr);
    resampler.reset(context);
    if (ret >= 0) ret = swr_init(resampler.get());
    if (ret >= 0) ret = resampledLayout.assign(layout.layout);
    if (ret < 0) {
        resampler.reset();
        return fail("cannot resample", ret, error);
    }
    resampledFormat = frame.format;
    resampledRate = frame.sample_rate;
    return true;
}

// Room for `samples` converted samples; grows only, so a steady stream
// allocates once.
bool AudioReencoder::Coding::reserve(int samples, std::string& error) {
    if (samples <= convertedCapacity) return true;
    const int channels = encoder->ch_layout.nb_channels;
    if (!converted.empty()) av_freep(&converted[0]);
    converted.assign(static_cast<size_t>(channels), nullptr);
    convertedCapacity = 0;
    const int ret = av_samples_alloc(converted.data(), nullptr, channels, samples, encoder->sample_fmt, 0);
    if (ret < 0) {
        converted.clear();
        return fail("cannot resample", ret, error);
    }
    convertedCapacity = samples;
    return true;
}

bool AudioReencoder::Coding::resample(const uint8_t* const* samples, int count, std::string& error) {
    const int room = swr_get_out_samples(resampler.get(), count);
    if (room < 0) return fail("cannot resample", room, error);
    if (!reserve(std::max(room, frameSize), error)) return false;
    const int made = swr_convert(resampler.get(), converted.data(), convertedCapacity,
                                 const_cast<const uint8_t**>(samples), count);
    if (made < 0) return fail("cannot resample", made, error);
    if (made == 0) return true;
    const int queued = av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(converted.data()), made);
    if (queued < made) return fail("cannot resample", queued < 0 ? queued : AVERROR(ENOMEM), error);
    return true;
}

// What the resampler still holds (its filter's delay) into the queue.
bool AudioReencoder::Coding::flushResampler(std::string& error) {
    if (!resampler) return true;
    for (;;) {
        const int before = av_audio_fifo_size(fifo.get());
        if (!resample(nullptr, 0, error)) return false;
        if (av_audio_fifo_size(fifo.get()) == before) return true;
    }
}

// Encodes the queued samples in frames of the encoder's size; with `all`,
// the last short frame too. Timestamps count the samples from the start.
bool AudioReencoder::Coding::encodeQueued(bool all, std::string& error) {
    for (;;) {
        const int queued = av_audio_fifo_size(fifo.get());
        if (queued == 0 || (queued < frameSize && !all)) return true;
        const int count = std::min(queued, frameSize);
        int ret = av_frame_make_writable(encoded.get());
        if (ret < 0) return fail("cannot encode", ret, error);
        encoded->nb_samples = count;
        ret = av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(encoded->extended_data), count);
        if (ret < count) return fail("cannot encode", ret < 0 ? ret : AVERROR_BUG, error);
        encoded->pts = nextPts;
        nextPts += count;
        if (!encode(encoded.get(), error)) return false;
    }
}

// Sends one frame (or the end, for null) and writes every packet it gives.
bool AudioReencoder::Coding::encode(const AVFrame* frame, std::string& error) {
    return pump(
        "cannot encode", avcodec_send_frame(encoder.get(), frame), frame == nullptr,
        [&] { return avcodec_receive_packet(encoder.get(), packet.get()); },
        [&] {
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes the packet's data and leaves it blank.
            const int ret = av_interleaved_write_frame(output, packet.get());
            if (ret >= 0) return true;
            av_packet_unref(packet.get());
            return fail("cannot write", ret, error);
        },
        error);
}
