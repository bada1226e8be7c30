// What the tool's video code shares on FFmpeg's libraries: their error text, owners of their
// objects, and the notes a run reports.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <new>
#include <string>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "cli/Tool.h"
#include "cli/video/Video.h"

namespace vexlor::cli {

inline std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct OutputCloser {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;

inline Frame NewFrame() {
    Frame frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    return frame;
}

inline Packet NewPacket() {
    Packet packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    return packet;
}

// The QuickTime family (MP4, MOV...): faststart, and HEVC tagged hvc1.
inline bool IsQuickTime(const AVOutputFormat* format) {
    const std::string_view name = format->name;
    return name == "mp4" || name == "mov" || name == "ipod" || name == "3gp" || name == "3g2";
}

// A path a muxer may read back (MP4's faststart): a regular file, or none yet; not a pipe.
inline bool IsRegularFileOrNew(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

// A note of the run on standard error, as "vexlor: INPUT: note: ...", unless --quiet.
inline void Note(const VideoJob& job, const std::string& text) {
    if (!job.quiet) Report(job.input + ": note: " + text);
}

}  // namespace vexlor::cli
