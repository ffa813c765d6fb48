// Audio that the output container does not take as it is: decoded,
// resampled where the encoder needs another sample format or rate, and
// encoded with the container's default audio codec.
#pragma once

#include <memory>
#include <string>

#include "cli/media/MediaCommon.h"

// The encoder for audio of `input` that the container `format` does not
// take as it is: for lossless audio the first lossless codec the container
// takes (FLAC, ALAC, PCM of the input's depth), else the container's own
// audio codec; null (with `error`) where it has none.
const AVCodec* chooseAudioEncoder(const AVCodecParameters& input, const AVOutputFormat& format,
                                  std::string& error);

// Whether `format` takes audio of `codec` as it is: MOV, unlike MP4, holds
// no FLAC, Opus or TrueHD.
bool takesAudio(const AVOutputFormat& format, AVCodecID codec);

class AudioReencoder {
public:
    ~AudioReencoder();
    AudioReencoder(const AudioReencoder&) = delete;
    AudioReencoder& operator=(const AudioReencoder&) = delete;

    // Adds an audio stream to `output` (before its header is written) for
    // the input stream `input`, with the container's default audio codec.
    // Fails where the container has none or the decoder or encoder cannot
    // be opened.
    static std::unique_ptr<AudioReencoder> open(const AVStream& input, AVFormatContext* output,
                                                std::string& error);
    // The same with `codec`'s encoder (chooseAudioEncoder's).
    static std::unique_ptr<AudioReencoder> open(const AVStream& input, AVFormatContext* output,
                                                const AVCodec& codec, std::string& error);
    int outputStreamIndex() const;

    // One packet of the input stream; encoded packets go to the output
    // through av_interleaved_write_frame.
    bool write(const AVPacket& packet, std::string& error);
    // Drains the decoder, the resampler and the encoder.
    bool finish(std::string& error);

private:
    AudioReencoder() = default;
    static std::unique_ptr<AudioReencoder> openWith(const AVStream& input, AVFormatContext* output,
                                                    const AVCodec* codec, std::string& error);
    struct Coding;
    std::unique_ptr<Coding> coding_;
};
