// `vexlor join`: the parts that --part made, put together packet for packet. Each part keeps the
// video's own timestamps and holds the packets of every stream from its first key frame to the
// next part's, so the parts follow each other without a gap or an overlap, and their packets go
// into the output as they are.
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Errors.h"
#include "cli/Files.h"
#include "cli/video/Av.h"
#include "cli/video/Streams.h"
#include "cli/video/Video.h"

namespace vexlor::cli {
namespace {

Input OpenPart(const std::string& path) {
    AVFormatContext* opened = nullptr;
    if (const int error = avformat_open_input(&opened, path.c_str(), nullptr, nullptr); error < 0)
        throw std::runtime_error(path + ": cannot read it as a video (" + AvError(error) + ")");
    Input input(opened);
    if (const int error = avformat_find_stream_info(input.get(), nullptr); error < 0)
        throw std::runtime_error(path + ": cannot read its streams (" + AvError(error) + ")");
    return input;
}

bool SameExtradata(const AVCodecParameters* a, const AVCodecParameters* b) {
    return a->extradata_size == b->extradata_size &&
           (a->extradata_size == 0 || std::memcmp(a->extradata, b->extradata, a->extradata_size) == 0);
}

// Why part `path`'s streams cannot follow those of the first part, or nothing.
std::string Mismatch(const AVFormatContext* first, const AVFormatContext* part) {
    if (first->nb_streams != part->nb_streams)
        return "it has " + std::to_string(part->nb_streams) + " streams, the first part " +
               std::to_string(first->nb_streams);
    for (unsigned i = 0; i < first->nb_streams; ++i) {
        const AVCodecParameters* a = first->streams[i]->codecpar;
        const AVCodecParameters* b = part->streams[i]->codecpar;
        if (a->codec_type != b->codec_type || a->codec_id != b->codec_id || a->width != b->width ||
            a->height != b->height || a->format != b->format || a->sample_rate != b->sample_rate ||
            a->ch_layout.nb_channels != b->ch_layout.nb_channels || !SameExtradata(a, b))
            return "its " + DescribeStream(part->streams[i]) + " is not encoded as the first part's " +
                   DescribeStream(first->streams[i]);
    }
    return {};
}

}  // namespace

void JoinParts(const std::vector<std::string>& parts, const std::string& output) {
    av_log_set_level(AV_LOG_ERROR);
    const AVOutputFormat* format = av_guess_format(nullptr, output.c_str(), nullptr);
    if (format == nullptr || (format->flags & AVFMT_NOFILE))
        throw UsageError(output + ": no video format goes by this name's extension; give a name like out.mkv");
    std::vector<Input> inputs;
    for (const std::string& part : parts) {
        inputs.push_back(OpenPart(part));
        if (inputs.size() == 1) continue;
        if (const std::string why = Mismatch(inputs.front().get(), inputs.back().get()); !why.empty())
            throw std::runtime_error(part + " is not a part of the same run as " + parts.front() + ": " + why);
        const AVFormatContext* before = inputs[inputs.size() - 2].get();
        if (inputs.back()->start_time <= before->start_time)
            throw std::runtime_error(part + " begins before " + parts[inputs.size() - 2] +
                                     ": give the parts in order, each once");
    }
    const AVFormatContext* first = inputs.front().get();

    AVFormatContext* made = nullptr;
    if (avformat_alloc_output_context2(&made, format, nullptr, output.c_str()) < 0 || made == nullptr)
        throw std::bad_alloc();
    Output muxer(made);
    const bool quickTime = IsQuickTime(format);
    // The parts' times are kept as they are: they were made for the whole video.
    muxer->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    CopyTags(&muxer->metadata, first->metadata, false);
    CopyChapters(first, muxer.get(), 0, std::numeric_limits<int64_t>::max());
    for (unsigned i = 0; i < first->nb_streams; ++i) {
        const AVStream* in = first->streams[i];
        if (avformat_query_codec(format, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0)
            throw std::runtime_error(output + ": the " + format->name + " format cannot hold " + DescribeStream(in) +
                                     "; join into the parts' own format");
        AVStream* out = avformat_new_stream(muxer.get(), nullptr);
        if (out == nullptr) throw std::bad_alloc();
        avcodec_parameters_copy(out->codecpar, in->codecpar);
        out->codecpar->codec_tag = 0;
        if (quickTime && in->codecpar->codec_id == AV_CODEC_ID_HEVC)
            out->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        out->time_base = in->time_base;
        out->avg_frame_rate = in->avg_frame_rate;
        out->sample_aspect_ratio = in->sample_aspect_ratio;
        out->disposition = in->disposition;
        CopyTags(&out->metadata, in->metadata, false);
    }

    OutputFile file(output);
    if (const int error = avio_open(&muxer->pb, file.temporary().c_str(), AVIO_FLAG_WRITE); error < 0)
        throw std::runtime_error(output + ": cannot write it (" + AvError(error) + ")");
    av_freep(&muxer->url);
    muxer->url = av_strdup(file.temporary().c_str());
    AVDictionary* settings = nullptr;
    if (quickTime && IsRegularFileOrNew(output)) av_dict_set(&settings, "movflags", "+faststart", 0);
    const int started = avformat_write_header(muxer.get(), &settings);
    av_dict_free(&settings);
    if (started < 0)
        throw std::runtime_error(output + ": the " + format->name + " format cannot start a file of these parts (" +
                                 AvError(started) + ")");

    // The last decoding time written of each stream.
    std::vector<int64_t> lastDts(first->nb_streams, std::numeric_limits<int64_t>::min());
    Packet packet = NewPacket();
    for (std::size_t p = 0; p < inputs.size(); ++p) {
        AVFormatContext* input = inputs[p].get();
        for (;;) {
            const int read = av_read_frame(input, packet.get());
            if (read == AVERROR_EOF) break;
            if (read < 0) throw std::runtime_error(parts[p] + ": cannot read it (" + AvError(read) + ")");
            const int index = packet->stream_index;
            AVStream* out = muxer->streams[index];
            av_packet_rescale_ts(packet.get(), input->streams[index]->time_base, out->time_base);
            // Matroska stores no decoding times: its demuxer's guesses go, and the muxer makes
            // them from the presentation times as it does for a new stream.
            if (std::string_view(input->iformat->name).find("matroska") == 0 &&
                input->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                packet->dts = AV_NOPTS_VALUE;
            // A part's first frames may be decoded before the last frames of the one before it
            // are shown: their decoding times move just past the last one written.
            if (packet->dts != AV_NOPTS_VALUE && lastDts[index] != std::numeric_limits<int64_t>::min() &&
                packet->dts <= lastDts[index]) {
                packet->dts = lastDts[index] + 1;
                if (packet->pts != AV_NOPTS_VALUE && packet->dts > packet->pts)
                    throw std::runtime_error(parts[p] + ": its " + DescribeStream(input->streams[index]) +
                                             " cannot follow " + parts[p - 1] + " without overlapping it");
            }
            if (packet->dts != AV_NOPTS_VALUE) lastDts[index] = packet->dts;
            packet->pos = -1;
            if (const int error = av_interleaved_write_frame(muxer.get(), packet.get()); error < 0)
                throw std::runtime_error(output + ": cannot write it (" + AvError(error) + ")");
        }
    }
    if (const int error = av_write_trailer(muxer.get()); error < 0)
        throw std::runtime_error(output + ": cannot finish it (" + AvError(error) + ")");
    if (const int error = avio_closep(&muxer->pb); error < 0)
        throw std::runtime_error(output + ": cannot write it (" + AvError(error) + ")");
    file.Commit();
}

}  // namespace vexlor::cli
