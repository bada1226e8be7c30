// The streams of a video file besides the one the effect works on: which of them the output keeps
// (ffmpeg's -map, -an, -sn, -dn), their tags and chapters, and the audio that is encoded again
// because the output format cannot hold its codec.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include "cli/video/Av.h"

namespace vexlor::cli {

// "stream 0:2 (aac audio, fre)": a stream as the notes name it.
std::string DescribeStream(const AVStream* stream);

// The streams of `input` that a job keeps: the video the effect works on, and the others in the
// order the output is to have them. Streams that a job leaves out by its own choice (-an, a map)
// are left out silently; any other is left out with a note. Throws UsageError for a map that
// cannot be read and std::runtime_error for one that names no stream of this input.
struct SelectedStreams {
    int video = -1;
    std::vector<int> others;
};
SelectedStreams SelectStreams(const AVFormatContext* input, const VideoJob& job);

// Checks -map specifiers before anything is read. Throws UsageError.
void CheckMaps(const std::vector<std::string>& maps);

// Copies tags; of a stream encoded anew, those that described the old encoding are left out.
void CopyTags(AVDictionary** target, const AVDictionary* source, bool encodedAgain);

// The chapters of `input` that begin before `end`, moved `offset` earlier (AV_TIME_BASE units).
void CopyChapters(const AVFormatContext* input, AVFormatContext* output, int64_t offset, int64_t end);

// A stream decoded and encoded again into `stream` of an output not yet started, because the
// output's format cannot hold its codec. Packets come in the input stream's time base, and the
// encoder's packets go to `write` in the output stream's; a null packet flushes.
class StreamEncoder {
public:
    using Writer = std::function<void(AVPacket*)>;
    virtual ~StreamEncoder() = default;
    virtual void Write(AVPacket* packet, const Writer& write) = 0;
    // "stream 0:1 (aac audio, eng) encoded again as libopus"
    virtual std::string description() const = 0;
};

// Audio, its sample rate, layout and format converted where the encoder needs it.
class AudioEncoder : public StreamEncoder {
public:
    AudioEncoder(const AVStream* input, const AVCodec* codec, const AVFormatContext* output, AVStream* stream);
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;
    ~AudioEncoder() override;

    void Write(AVPacket* packet, const Writer& write) override;
    std::string description() const override;

private:
    void Encode(bool flush, const Writer& write);
    void Drain(const Writer& write);

    const AVStream* input_;
    AVStream* stream_;
    Codec decoder_, encoder_;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    Frame decoded_, frame_;
    Packet packet_;
    int64_t nextPts_ = AV_NOPTS_VALUE;  // in samples of the encoder's rate
};

// Text subtitles (SubRip, ASS, WebVTT, MP4's mov_text) from one text codec to another.
class SubtitleEncoder : public StreamEncoder {
public:
    SubtitleEncoder(const AVStream* input, const AVCodec* codec, AVStream* stream);
    void Write(AVPacket* packet, const Writer& write) override;
    std::string description() const override;

private:
    const AVStream* input_;
    AVStream* stream_;
    Codec decoder_, encoder_;
    std::vector<uint8_t> buffer_;
    Packet packet_;
};

// Whether a codec's subtitles are text, which SubtitleEncoder converts.
bool IsTextSubtitles(AVCodecID codec);

}  // namespace vexlor::cli
