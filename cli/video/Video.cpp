/*
 * Turns one video into another by passing it through three stages on three threads. A source reads
 * and decodes frames, a worker applies the effect chain, and the calling thread encodes or writes
 * them. Frames and the packets of kept streams travel as Items through two queues in the order the
 * source pushes them, and pixel buffers return through a FramePool for reuse. Either end is an
 * FFmpeg file or raw frames on standard input or output. Encoder choices are checked before the
 * input is opened, and the sink's Finish runs only when no stage has failed.
 */
#include "cli/video/Video.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "cli/Errors.h"
#include "cli/Files.h"
#include "cli/Progress.h"
#include "cli/Tool.h"
#include "cli/video/Av.h"
#include "cli/video/Queue.h"
#include "cli/video/Streams.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace vexlor::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Lets unique_ptr own a scaler, so a Converter whose constructor throws after allocating one still
// frees it.
struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using Scaler = std::unique_ptr<SwsContext, ScalerFreer>;

// FFmpeg's demuxers tell of a file that ends too soon, or of damaged data they passed over, only
// in their log: the first such message is kept for the reader to stop with. (Decoders report
// damage in the frames' error flags; what they log also covers the references a frame after a
// seek cannot have, which is no damage.)
struct InputDamage {
    // Guards message. LogHook may run on whichever thread calls into FFmpeg, while the reader
    // thread picks the message up in CheckDamage.
    std::mutex mutex;
    std::string message;
    // Atomic so that CheckDamage can test it for each frame without locking. It is set while the
    // mutex is held and before message is written, so a reader that sees true must still take the
    // mutex to get the whole text.
    std::atomic<bool> seen{false};
    bool echo = false;  // --verbose: the log goes to standard error as well
};
// A global because FFmpeg's log callback is a plain function with no argument for a caller's own
// data.
InputDamage inputDamage;

// Stands in for FFmpeg's own log callback, which RunVideo installs for the whole process. Lower
// level numbers are more severe, so `level <= AV_LOG_WARNING` takes in warnings and errors.
// Nothing may throw or stop here, since FFmpeg's C code is the caller; the message is stored, and
// FileSource::CheckDamage turns it into an exception later.
void LogHook(void* context, int level, const char* format, va_list arguments) {
    if (inputDamage.echo && level <= AV_LOG_WARNING) {
        va_list copy;
        // Formatting uses up a va_list, and the arguments are needed again below for the kept
        // text, so the default callback gets a copy.
        va_copy(copy, arguments);
        av_log_default_callback(context, level, format, copy);
        va_end(copy);
    }
    if (level > AV_LOG_WARNING || context == nullptr) return;
    // A context handed to av_log is a struct whose first member points to its AVClass, which is
    // what this double pointer reads. The class tells whether a demuxer is speaking; get_category
    // comes first because one class can serve contexts of several categories.
    const AVClass* kind = *static_cast<AVClass**>(context);
    if (kind == nullptr) return;
    const AVClassCategory category = kind->get_category ? kind->get_category(context) : kind->category;
    if (category != AV_CLASS_CATEGORY_DEMUXER) return;
    // vsnprintf cuts a longer message at 511 characters and always ends it with a zero, so the
    // string_view made from it is bounded.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    const std::string_view message(text);
    // Errors from a demuxer all count as damage. A warning counts only when its words tell of a
    // file that ends early, because demuxers also warn about things that lose no data.
    if (level > AV_LOG_ERROR && message.find("prematurely") == std::string_view::npos &&
        message.find("truncated") == std::string_view::npos)
        return;
    const std::lock_guard lock(inputDamage.mutex);
    // exchange returns the old value, so the second and later messages leave here and the first
    // one stays.
    if (inputDamage.seen.exchange(true)) return;
    // Drops the newlines that end a log line. For a message of newlines alone, find_last_not_of
    // gives npos, and npos + 1 wraps to 0, which leaves an empty string.
    inputDamage.message = std::string(message.substr(0, message.find_last_not_of("\n") + 1));
}

// How a video's YUV relates to RGB, carried from the decoder to the encoder.
struct Colors {
    // Unspecified values are handed to the encoder as they are. A Converter sets the matrix and
    // range itself as soon as either space or range is known, and otherwise keeps libswscale's
    // defaults.
    AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
};

// A frame as the effects take it: packed pixels whose bytes 3 are 0, with the alpha they had
// kept beside them, set aside by the reader and put back by the writer, off the effects' thread.
struct PackedFrame {
    // One value per pixel, width times height with no padding between rows. FramePool recognises
    // its own frames by this size.
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> alpha;  // none for a YUV frame, whose bytes 3 are never written out
};

// Converts between one of FFmpeg's pixel formats and the packed frames the effects take: the
// library's RGB frame (bytes blue, green, red, alpha: FFmpeg's BGRA) or its YUV frame (bytes V, U,
// Y, alpha), which libswscale makes as planar 4:4:4 and which is interleaved here.
class Converter {
public:
    // Sets up one direction for one frame size: toPacked true reads `other` into packed pixels for
    // ToPacked, false goes the other way for FromPacked. A Converter must be used only in the
    // direction it was made for, since the scaler's source and target formats are fixed here.
    Converter(int width, int height, AVPixelFormat other, bool yuv, const Colors& colors, bool toPacked)
        : width_(width), height_(height), yuv_(yuv) {
        const AVPixelFormat packed = yuv ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_BGRA;
        const AVPixelFormat source = toPacked ? other : packed, target = toPacked ? packed : other;
        scaler_.reset(sws_alloc_context());
        if (!scaler_) throw std::bad_alloc();
        SwsContext* scaler = scaler_.get();
        av_opt_set_int(scaler, "srcw", width, 0);
        av_opt_set_int(scaler, "srch", height, 0);
        av_opt_set_int(scaler, "src_format", source, 0);
        av_opt_set_int(scaler, "dstw", width, 0);
        av_opt_set_int(scaler, "dsth", height, 0);
        av_opt_set_int(scaler, "dst_format", target, 0);
        // The conversion ffmpeg's command line makes: its frames and these are the same bytes.
        av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC, 0);
        // hardware_concurrency may return 0 when the count is not known, which the clamp turns
        // into 1. A machine with 32 threads gets 8.
        av_opt_set_int(scaler, "threads", std::clamp<int>(std::thread::hardware_concurrency(), 1, 8), 0);
        if (const int error = sws_init_context(scaler, nullptr, nullptr); error < 0)
            throw std::runtime_error(std::string("libswscale cannot convert ") + av_get_pix_fmt_name(source) +
                                     " to " + av_get_pix_fmt_name(target) + ": " + AvError(error));
        if (colors.space != AVCOL_SPC_UNSPECIFIED || colors.range != AVCOL_RANGE_UNSPECIFIED) {
            // The same matrix is given for source and target, so a conversion from YUV to YUV
            // keeps its colour matrix and changes at most range and sampling. With only the range
            // known, the library's default matrix is used.
            const int* matrix =
                sws_getCoefficients(colors.space == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : colors.space);
            // Only a range marked JPEG counts as full. An unspecified range is taken as studio
            // range, the usual one for video.
            const int full = colors.range == AVCOL_RANGE_JPEG ? 1 : 0;
            // RGB is full range; the library's YUV frame is studio range.
            const int sourceFull = toPacked ? full : (yuv ? 0 : 1), targetFull = toPacked ? (yuv ? 0 : 1) : full;
            // The last three arguments are brightness, contrast and saturation: 0 and 1 << 16,
            // which is 1.0 in 16.16 fixed point, leave the picture unadjusted.
            sws_setColorspaceDetails(scaler, matrix, sourceFull, matrix, targetFull, 0, 1 << 16, 1 << 16);
        }
        if (yuv) {
            // The planar 4:4:4 frame between libswscale and the interleaved pixels, allocated once
            // and overwritten for each frame. In RGB mode planes_ stays null, and neither
            // conversion touches it there.
            planes_ = NewFrame();
            planes_->format = AV_PIX_FMT_YUV444P;
            planes_->width = width;
            planes_->height = height;
            if (av_frame_get_buffer(planes_.get(), 0) < 0) throw std::bad_alloc();
        }
    }

    // Fills `frame`, whose pixels must already have the size of one picture, as those from
    // FramePool::Take have. Each pixel is overwritten, so what an earlier frame left in a reused
    // buffer does not matter.
    void ToPacked(const uint8_t* const data[], const int linesize[], PackedFrame& frame) {
        uint32_t* const packed = frame.pixels.data();
        if (!yuv_) {
            // libswscale writes BGRA straight into the pixels, with no copy between. The entries
            // of target and stride not named here are zero, as a format with one plane needs.
            uint8_t* target[4] = {reinterpret_cast<uint8_t*>(packed)};
            const int stride[4] = {width_ * 4};
            sws_scale(scaler_.get(), data, linesize, 0, height_, target, stride);
            // Moves the alpha bytes into frame.alpha, since the effects take pixels whose bytes 3
            // are 0. FromPacked must be given the same PackedFrame to put them back.
            options::SetAlphaAside(packed, frame.pixels.size(), frame.alpha);
            return;
        }
        sws_scale(scaler_.get(), data, linesize, 0, height_, planes_->data, planes_->linesize);
        for (int y = 0; y < height_; ++y) {
            // linesize may be larger than the width because FFmpeg pads rows, so each row is found
            // from it. The ptrdiff_t cast keeps the product from overflowing an int on large
            // frames.
            const uint8_t* luma = planes_->data[0] + std::ptrdiff_t(y) * planes_->linesize[0];
            const uint8_t* u = planes_->data[1] + std::ptrdiff_t(y) * planes_->linesize[1];
            const uint8_t* v = planes_->data[2] + std::ptrdiff_t(y) * planes_->linesize[2];
            uint32_t* row = packed + std::size_t(y) * width_;
            // V goes lowest, then U, then Y, and the top byte stays 0. With V 0x80, U 0x70 and Y
            // 0x10 the pixel is 0x00107080. The braces widen each byte to 32 bits before it is
            // shifted.
            for (int x = 0; x < width_; ++x) row[x] = uint32_t{v[x]} | uint32_t{u[x]} << 8 | uint32_t{luma[x]} << 16;
        }
    }

    void FromPacked(PackedFrame& frame, uint8_t* const data[], const int linesize[]) {
        const uint32_t* const packed = frame.pixels.data();
        if (!yuv_) {
            // Must come before the scaling, which reads the alpha from the same pixels. It writes
            // into the frame, which is why FromPacked takes it by non-const reference.
            options::PutAlphaBack(frame.pixels.data(), frame.pixels.size(), frame.alpha);
            const uint8_t* source[4] = {reinterpret_cast<const uint8_t*>(packed)};
            const int stride[4] = {width_ * 4};
            sws_scale(scaler_.get(), source, stride, 0, height_, data, linesize);
            return;
        }
        for (int y = 0; y < height_; ++y) {
            uint8_t* luma = planes_->data[0] + std::ptrdiff_t(y) * planes_->linesize[0];
            uint8_t* u = planes_->data[1] + std::ptrdiff_t(y) * planes_->linesize[1];
            uint8_t* v = planes_->data[2] + std::ptrdiff_t(y) * planes_->linesize[2];
            const uint32_t* row = packed + std::size_t(y) * width_;
            for (int x = 0; x < width_; ++x) {
                // Undoes the packing in ToPacked: the casts keep the low 8 bits after each shift,
                // so 0x00107080 gives V 0x80, U 0x70 and Y 0x10. The top byte is ignored.
                v[x] = static_cast<uint8_t>(row[x]);
                u[x] = static_cast<uint8_t>(row[x] >> 8);
                luma[x] = static_cast<uint8_t>(row[x] >> 16);
            }
        }
        sws_scale(scaler_.get(), planes_->data, planes_->linesize, 0, height_, data, linesize);
    }

private:
    int width_, height_;
    bool yuv_;
    Scaler scaler_;
    Frame planes_;
};

// What goes from stage to stage: a frame of packed pixels with its time in the video's time
// base, or a packet of a copied stream.
struct Item {
    // Filled only when packet is null; an Item with a packet leaves the pixels empty. Each stage
    // tells the two kinds apart by testing packet.
    PackedFrame frame;
    // Set for frames. A packet carries its own times, in the time base of its input stream.
    int64_t pts = 0;
    Packet packet;
    int stream = -1;  // the packet's stream in the input
};

// Frames of pixels, handed back by the last stage for the first to fill again.
class FramePool {
public:
    explicit FramePool(std::size_t pixels) : pixels_(pixels) {}
    // Called by the reader while the writing thread calls Give, hence the lock. An empty pool
    // makes a new frame rather than waiting, so the pool cannot stall the pipeline; the number of
    // frames in use is held down by the queues. A reused frame still holds its old pixels and
    // alpha.
    PackedFrame Take() {
        const std::lock_guard lock(mutex_);
        if (free_.empty()) return {std::vector<uint32_t>(pixels_), {}};
        PackedFrame frame = std::move(free_.back());
        free_.pop_back();
        return frame;
    }
    void Give(PackedFrame frame) {
        // Refuses a frame of another size, such as the empty one of an Item that carried a packet,
        // so that Take can hand out what it finds without checking.
        if (frame.pixels.size() != pixels_) return;
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(frame));
    }

private:
    std::size_t pixels_;
    std::mutex mutex_;
    std::vector<PackedFrame> free_;
};

// A stream of the input that the output is to keep besides the video.
struct CopiedStream {
    // The stream's number in the input, which Item::stream repeats and FileSink uses to find the
    // output stream. The pointers below belong to the source's container, so the source must
    // outlive whatever uses them.
    int index;
    const AVCodecParameters* parameters;
    AVRational timeBase;
    const AVStream* stream;
};

// What a source tells the sink before the first frame.
struct VideoFormat {
    // Filled by the source's constructor, and not changed once the pipeline runs. The defaults
    // matter for raw input, where container and video stay null and no stream is copied, which the
    // sink takes as no tags or chapters to carry over.
    int width = 0, height = 0;
    AVRational timeBase{1, 25};
    AVRational frameRate{25, 1};
    AVRational aspect{0, 1};
    AVPixelFormat pixelFormat = AV_PIX_FMT_BGRA;  // as decoded
    Colors colors;
    int64_t expectedFrames = 0;  // 0: not known
    std::string description;
    std::vector<CopiedStream> copied;
    // A file's container and video stream, whose tags and chapters the output keeps; the part's
    // first and last times (AV_TIME_BASE units), for the chapters.
    const AVFormatContext* container = nullptr;
    // Borrowed, like container, from the source that owns the open input.
    const AVStream* video = nullptr;
    int64_t chapterOffset = 0, chapterEnd = std::numeric_limits<int64_t>::max();
    int64_t earliest = 0;  // of --part: the earliest time of a packet, 0 or less (AV_TIME_BASE units)
};

class Source {
public:
    virtual ~Source() = default;
    // Ready as soon as the source is constructed, because the sink is built from it before Run
    // starts.
    virtual const VideoFormat& format() const = 0;
    // Pushes every frame of the part, and the packets of the copied streams, in the order read.
    // Returns when all are pushed or the queue was cancelled.
    virtual void Run(Queue<Item>& queue, FramePool& pool) = 0;
};

class Sink {
public:
    virtual ~Sink() = default;
    // Takes the Item by reference so that its buffers can be used in place. Afterwards the caller
    // gives the frame's pixels back to the pool, so a sink must not keep pointers to them.
    virtual void Write(Item& item) = 0;
    // Called once after the last Write, and not at all when a stage failed, so an output is
    // completed only by a run that got through.
    virtual void Finish() = 0;
    virtual std::string description() const = 0;
};

int64_t ToTimeBase(double seconds, AVRational timeBase) {
    // Divides by the time base as a fraction and rounds to the nearest tick, halves away from
    // zero. In a time base of 1/1000, 2.5 s is 2500; in 1/25, 1.5 s is 37.5 and becomes 38.
    return static_cast<int64_t>(std::llround(seconds * timeBase.den / timeBase.num));
}

// ---- A video file through libavformat and libavcodec ------------------------------------------

// Opens a video file, or a numbered sequence of pictures at the job's rate.
Input OpenInput(const VideoJob& job) {
    AVDictionary* settings = nullptr;
    const AVInputFormat* format = nullptr;
    if (IsImageSequence(job.input)) {
        // Named outright, because a pattern like in%04d.png names no single file whose contents
        // could be probed.
        format = av_find_input_format("image2");
        char rate[32];
        // 17 significant digits carry a double through text without changing it, so the demuxer
        // works from the very rate the job holds.
        std::snprintf(rate, sizeof rate, "%.17g", job.rawRate);
        av_dict_set(&settings, "framerate", rate, 0);
        av_dict_set(&settings, "pattern_type", "sequence", 0);
    }
    AVFormatContext* opened = nullptr;
    const int error = avformat_open_input(&opened, job.input.c_str(), format, &settings);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed here
    // whether opening worked or not. On failure the context has already been freed by the library.
    av_dict_free(&settings);
    if (error < 0) {
        if (IsImageSequence(job.input) && error == AVERROR(ENOENT))
            throw std::runtime_error(job.input + ": no picture of this sequence was found (its numbers may start at "
                                     "0 to 4, as ffmpeg looks for them)");
        throw std::runtime_error(job.input + ": " +
                                 (error == AVERROR_INVALIDDATA ? "not a video that FFmpeg's libraries can read"
                                                               : "cannot open it") +
                                 " (" + AvError(error) + ")");
    }
    // Takes ownership before the next call that can fail, so the throw below closes the file.
    Input input(opened);
    // Some formats say little in their headers. Reading a few packets here fills in the sizes,
    // rates and durations that FileSource relies on.
    if (const int failed = avformat_find_stream_info(input.get(), nullptr); failed < 0)
        throw std::runtime_error(job.input + ": cannot read its streams (" + AvError(failed) + ")");
    return input;
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

std::string StartText(double start) {
    char text[48];
    std::snprintf(text, sizeof text, "--start %g", start);
    return text;
}

// The times of a video stream's key frames, in order, where its last frame ends, and the earliest
// time of a packet of it or of the `others`, read from a pass over the file.
struct KeyFrames {
    // In the video stream's time base, sorted and without repeats once ReadKeyFrames returns;
    // PartBounds needs both.
    std::vector<int64_t> times;
    int64_t end = std::numeric_limits<int64_t>::min();
    int64_t earliest = 0;  // AV_TIME_BASE units
};

KeyFrames ReadKeyFrames(const VideoJob& job, int video, const std::vector<int>& others) {
    // Opens the file a second time, so the pass does not move the read position of the FileSource
    // that asks for it. Packets are read but not decoded.
    Input input = OpenInput(job);
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != video && std::find(others.begin(), others.end(), int(i)) == others.end())
            input->streams[i]->discard = AVDISCARD_ALL;
    // earliest starts at 0 and can only fall, so a file whose times all lie at 0 or later reports
    // 0.
    KeyFrames keys;
    Packet packet = NewPacket();
    for (;;) {
        const int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF) break;
        if (read < 0) throw std::runtime_error(job.input + ": cannot read it (" + AvError(read) + ")");
        const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        // Rounds towards minus infinity, so the result is never later than the true time. A packet
        // at -1024 in a 1/44100 time base lies at -23219.95 microseconds and gives -23220. Undoing
        // that shift later is then enough to bring the packet to 0 or above.
        if (time != AV_NOPTS_VALUE)
            keys.earliest = std::min(
                keys.earliest,
                av_rescale_q_rnd(time, input->streams[packet->stream_index]->time_base, AV_TIME_BASE_Q, AV_ROUND_DOWN));
        if (packet->stream_index == video && packet->pts != AV_NOPTS_VALUE) {
            if (packet->flags & AV_PKT_FLAG_KEY) keys.times.push_back(packet->pts);
            // Packets come in decoding order, so the last one read need not be the last one shown,
            // hence the maximum. A packet without a duration counts as one tick, which keeps the
            // end past its start.
            keys.end = std::max(keys.end, packet->pts + std::max<int64_t>(packet->duration, 1));
        }
        av_packet_unref(packet.get());
    }
    // Sorted because reading order is decoding order. Two equal times would let PartBounds make a
    // part that begins and ends at the same time, so repeats are removed.
    std::sort(keys.times.begin(), keys.times.end());
    keys.times.erase(std::unique(keys.times.begin(), keys.times.end()), keys.times.end());
    return keys;
}

// Where part `index` of `count` begins and ends: at the key frames nearest to equal shares of the
// video's time. Every part has at least one key frame.
std::pair<int64_t, int64_t> PartBounds(const VideoJob& job, const KeyFrames& keys) {
    // Relies on a partCount of at least 1, which the caller has checked. A video with no key frame
    // then fails the test below, so front() is never called on an empty list.
    const int count = job.partCount, keyCount = static_cast<int>(keys.times.size());
    if (keyCount < count)
        throw std::runtime_error("--part " + std::to_string(job.partIndex) + "/" + std::to_string(count) + ": " +
                                 job.input + " splits at its key frames, where a part may begin, into at most " +
                                 std::to_string(keyCount) + (keyCount == 1 ? " part" : " parts"));
    // Indexes into keys.times where parts begin, strictly rising. The first part starts at the
    // first key frame.
    std::vector<int> cuts = {0};
    const double first = double(keys.times.front()), length = double(keys.end) - first;
    for (int k = 1; k < count; ++k) {
        const double target = first + length * k / count;
        int best = cuts.back() + 1;
        // The upper limit leaves a key frame for each later part. With keys at 0, 10, 20 and 90,
        // an end of 100 and 3 parts, the first target is 33.3 and i may go up to 2, so key 20 is
        // chosen. The second target is 66.7, only index 3 is left, and the parts begin at 0, 20
        // and 90. On a tie the earlier key stays.
        for (int i = best; i <= keyCount - (count - k); ++i)
            if (std::abs(keys.times[i] - target) < std::abs(keys.times[best] - target)) best = i;
        cuts.push_back(best);
    }
    // The first part has no lower bound and the last no upper one, so frames before the first key
    // frame's time or after the last packet's are not lost between parts. These extremes equal
    // FileSource's kNone and kEnd. An end is the next part's begin and is itself excluded.
    const int64_t begin =
        job.partIndex == 1 ? std::numeric_limits<int64_t>::min() : keys.times[cuts[job.partIndex - 1]];
    const int64_t end = job.partIndex == count ? std::numeric_limits<int64_t>::max() : keys.times[cuts[job.partIndex]];
    return {begin, end};
}

class FileSource : public Source {
public:
    // Opens the input, picks the streams, starts the decoder, works out the part's bounds and
    // seeks to it, so that Run only has to read on. The job is kept by reference and must outlive
    // the source.
    FileSource(const VideoJob& job) : job_(job), input_(OpenInput(job)) {
        const SelectedStreams streams = SelectStreams(input_.get(), job);
        stream_ = streams.video;
        AVStream* video = input_->streams[stream_];
        const AVCodec* decoder = avcodec_find_decoder(video->codecpar->codec_id);
        if (decoder == nullptr)
            throw std::runtime_error(job.input + ": FFmpeg's libraries have no decoder for its video");
        decoder_.reset(avcodec_alloc_context3(decoder));
        if (!decoder_) throw std::bad_alloc();
        avcodec_parameters_to_context(decoder_.get(), video->codecpar);
        // 0 lets FFmpeg choose the number of threads. With several, the decoder may give a frame
        // some packets after taking it in, which the loop in Run and the held packets allow for.
        decoder_->thread_count = 0;
        // Tells the decoder which unit the packets' times are in.
        decoder_->pkt_timebase = video->time_base;
        if (const int error = avcodec_open2(decoder_.get(), decoder, nullptr); error < 0)
            throw std::runtime_error(job.input + ": cannot decode its video (" + AvError(error) + ")");
        if (decoder_->width <= 0 || decoder_->height <= 0)
            throw std::runtime_error(job.input + ": its video has no frame size");

        format_.width = decoder_->width;
        format_.height = decoder_->height;
        format_.timeBase = video->time_base;
        format_.frameRate = av_guess_frame_rate(input_.get(), video, nullptr);
        // The rate is inverted later to get a frame's length, so it must not be 0. An unknown rate
        // becomes 25 frames a second.
        if (format_.frameRate.num <= 0 || format_.frameRate.den <= 0) format_.frameRate = {25, 1};
        format_.aspect = av_guess_sample_aspect_ratio(input_.get(), video, nullptr);
        format_.pixelFormat = decoder_->pix_fmt;
        // What relates the video's YUV to RGB; an RGB video has none to pass on.
        const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(decoder_->pix_fmt);
        // Left unspecified for an RGB video, so the Converter keeps its defaults and the encoder
        // is told nothing that holds only for YUV.
        if (pixels != nullptr && !(pixels->flags & AV_PIX_FMT_FLAG_RGB))
            format_.colors = {decoder_->colorspace, decoder_->color_range, decoder_->color_primaries,
                              decoder_->color_trc};
        if (pixels != nullptr && pixels->comp[0].depth > 8)
            Note(job, "the effect works on 8 bits a channel: the " + std::to_string(pixels->comp[0].depth) +
                          "-bit frames (" + pixels->name + ") lose their lower bits");
        format_.description = std::string(decoder->name) + " " + (pixels != nullptr ? pixels->name : "?") + " " +
                              std::to_string(format_.width) + " x " + std::to_string(format_.height);
        for (int index : streams.others) {
            const AVStream* stream = input_->streams[index];
            format_.copied.push_back({index, stream->codecpar, stream->time_base, stream});
        }
        format_.container = input_.get();
        format_.video = video;

        // The part: frames from start on, up to the end of the duration, counted from the video's
        // first time (which a transport stream puts past 0).
        const int64_t origin = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
        // The stream's own duration first, then the container's. 0 stands for not known, and the
        // check below is skipped for it; NoFrame then reports a start past the end once nothing
        // has been decoded.
        double seconds = video->duration != AV_NOPTS_VALUE ? video->duration * av_q2d(video->time_base)
                         : input_->duration != AV_NOPTS_VALUE ? input_->duration / double(AV_TIME_BASE)
                                                                : 0;
        if (job.start > 0 && seconds > 0 && job.start >= seconds)
            throw std::runtime_error(job.input + ": " + StartText(job.start) +
                                     " lies past the end of the video, which lasts " + SecondsText(seconds));
        if (job.partCount > 0) {
            const KeyFrames keys = ReadKeyFrames(job, stream_, streams.others);
            // A part leaves offset_ at 0, so its frames keep the times they have in the whole
            // video. With --start, offset_ brings the start to 0 instead. For the first part
            // PartBounds gives the same value as kNone, so there is nothing to seek to.
            std::tie(startPts_, endPts_) = PartBounds(job, keys);
            seekPts_ = startPts_;
            format_.earliest = keys.earliest;
        } else if (job.start > 0) {
            startPts_ = origin + ToTimeBase(job.start, format_.timeBase);
            offset_ = startPts_;
            seekPts_ = startPts_;
        }
        if (job.duration > 0)
            endPts_ = origin + ToTimeBase(std::max(job.start, 0.0) + job.duration, format_.timeBase);
        if (startPts_ != kNone) format_.chapterOffset = av_rescale_q(offset_, format_.timeBase, AV_TIME_BASE_Q);
        // Every part of --part keeps all the chapters, for the join to take them from the first.
        if (endPts_ != kEnd && job.partCount == 0)
            format_.chapterEnd = av_rescale_q(endPts_, format_.timeBase, AV_TIME_BASE_Q);
        seconds = std::max(0.0, seconds - std::max(job.start, 0.0));
        if (job.duration > 0) seconds = std::min(seconds, job.duration);
        // Replaces an open bound by the video's own beginning or end, so the length is that of the
        // part itself and not of the whole video.
        if (job.partCount > 0)
            seconds = ((endPts_ != kEnd ? endPts_ : origin + ToTimeBase(seconds, format_.timeBase)) -
                       (startPts_ != kNone ? startPts_ : origin)) * av_q2d(format_.timeBase);
        // The container's frame count is used only for a whole video. Otherwise the count is an
        // estimate for the progress display: 5 s at 30000/1001 is 149.85 and gives 150. It does
        // not limit what Run reads.
        format_.expectedFrames = video->nb_frames > 0 && job.start <= 0 && job.duration <= 0 && job.partCount == 0
                                     ? video->nb_frames
                                     : std::llround(seconds * av_q2d(format_.frameRate));
        // A limit on frames lowers the estimate, and is itself the estimate when the length is not
        // known.
        if (job.frames > 0)
            format_.expectedFrames =
                format_.expectedFrames > 0 ? std::min(format_.expectedFrames, job.frames) : job.frames;

        if (seekPts_ != kNone) {
            // As ffmpeg's -ss seeks: to the last key frame at or before the start, on any stream. A
            // format that seeks by decoding times lands after the key frame of a video whose frames
            // are reordered, unless the target is a little earlier (ffmpeg takes 3/23 s). A part
            // aims a second earlier still, for the packets of other streams stored before its key
            // frame, and gives the decoder nothing before that key frame.
            int64_t target = av_rescale_q(seekPts_, format_.timeBase, AV_TIME_BASE_Q);
            // In AV_TIME_BASE units 3/23 s is 130434. It is needed only where the format seeks by
            // decoding time and the video has reordered frames, whose decoding times run ahead of
            // the times they are shown.
            if (!(input_->iformat->flags & AVFMT_SEEK_TO_PTS) && video->codecpar->video_delay > 0)
                target -= 3 * AV_TIME_BASE / 23;
            if (job.partCount > 0) target -= AV_TIME_BASE;
            // Stream -1 means the target is in AV_TIME_BASE units. The target is also the upper
            // limit, so the seek lands at or before it and never skips the wanted key frame; Run
            // drops what comes too early.
            const int error =
                avformat_seek_file(input_.get(), -1, std::numeric_limits<int64_t>::min(), target, target, 0);
            if (error < 0)
                throw std::runtime_error(job.input + ": cannot seek to " +
                                         (job.partCount > 0 ? "the part's first key frame (" : "--start (") +
                                         AvError(error) + ")");
            // The seek for a part may land at an earlier key frame, so Run must throw video
            // packets away until the part's own. With --start the decoder gets them all, because
            // the frames up to the start are needed to build the first one kept.
            waitForKey_ = job.partCount > 0;
        }
    }

    const VideoFormat& format() const override { return format_; }

    // Runs once, on the reader thread. Each packet goes to Pass or to the decoder, and each
    // finished frame is checked against the part, converted and pushed. It returns early without
    // closing the queue when a push reports that the queue was cancelled.
    void Run(Queue<Item>& queue, FramePool& pool) override {
        Converter converter(format_.width, format_.height, format_.pixelFormat, job_.yuv, format_.colors, true);
        Packet packet = NewPacket();
        Frame frame = NewFrame();
        bool reading = true;
        while (reading) {
            const int read = av_read_frame(input_.get(), packet.get());
            if (read == AVERROR_EOF) {
                // At the end of the file the loop goes round once more with no packet: a null one
                // is sent below, which makes the decoder give up the frames it still holds.
                reading = false;
            } else if (read < 0) {
                throw std::runtime_error(job_.input + ": cannot read past frame " + std::to_string(frames_) + " (" +
                                         AvError(read) + ")");
            }
            // Pass leaves the packet empty in each case, so it can be filled again at once.
            if (reading && packet->stream_index != stream_) {
                if (!Pass(queue, packet)) return;
                continue;
            }
            if (reading && waitForKey_) {
                // The time must match exactly, not just the key flag, because the early seek can
                // pass over older key frames first.
                if (!(packet->flags & AV_PKT_FLAG_KEY) || packet->pts != startPts_) {
                    av_packet_unref(packet.get());
                    continue;
                }
                waitForKey_ = false;
            }
            if (reading && (packet->flags & AV_PKT_FLAG_CORRUPT))
                throw std::runtime_error(job_.input + ": damaged video data after frame " + std::to_string(frames_));
            // The inner loop takes frames until the decoder asks for more input, so it has room
            // for the next packet by the time this is reached again.
            const int sent = avcodec_send_packet(decoder_.get(), reading ? packet.get() : nullptr);
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF)
                throw std::runtime_error(job_.input + ": damaged video data after frame " + std::to_string(frames_) +
                                         " (" + AvError(sent) + ")");
            for (;;) {
                const int received = avcodec_receive_frame(decoder_.get(), frame.get());
                if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
                if (received < 0)
                    throw std::runtime_error(job_.input + ": damaged video data after frame " +
                                             std::to_string(frames_) + " (" + AvError(received) + ")");
                // best_effort_timestamp fills in a time the file left out where FFmpeg can. If
                // there is none, the frame goes one tick after the last, so times still rise.
                const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp
                                                                                   : lastPts_ + 1;
                lastPts_ = pts;
                // The converter and the sink were set up for one size and pixel format, and
                // reading another frame with them would run past its planes or misread them.
                if (frame->width != format_.width || frame->height != format_.height ||
                    frame->format != format_.pixelFormat)
                    throw std::runtime_error(job_.input + ": the frame size or format changes at frame " +
                                             std::to_string(frames_ + 1) + "; vexlor takes videos of one size");
                // Asked before a frame is used, so that a demuxer's complaint stops the job
                // instead of letting the frames after the gap go out as if whole.
                CheckDamage();
                // With --start these are the frames from the key frame up to the start. In a part
                // they are frames stored after its key frame but shown before it; by their times
                // they belong to the part before.
                if (pts < startPts_) {
                    av_frame_unref(frame.get());
                    continue;
                }
                // The count is tested before this frame is counted, so --frames 10 decodes an
                // eleventh frame and drops it. A video of exactly 10 frames therefore ends by
                // running out, with done_ still false.
                if (pts >= endPts_ || (job_.frames > 0 && frames_ >= job_.frames)) {
                    av_frame_unref(frame.get());
                    done_ = true;
                    break;
                }
                // Comes after the tests of the part's bounds on purpose: after a seek, frames
                // outside the part may lack the frames they refer to, and would be taken for
                // damage.
                if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                    throw std::runtime_error(job_.input + ": frame " + std::to_string(frames_ + 1) +
                                             " is damaged or cut short");
                Item item;
                item.frame = pool.Take();
                converter.ToPacked(frame->data, frame->linesize, item.frame);
                item.pts = pts - offset_;
                av_frame_unref(frame.get());
                ++frames_;
                if (!queue.Push(std::move(item))) return;
                // In seconds on the input's own clock, before offset_ comes off, as are the times
                // in held_. At 25 frames a second in a 1/1000 time base, a frame at 960 lasts 40
                // ticks and ends at 1.0 s.
                videoEnd_ = (pts + av_rescale_q(1, av_inv_q(format_.frameRate), format_.timeBase)) *
                            av_q2d(format_.timeBase);
                // Follows the frame's push, so packets that start before this frame ends go out
                // behind it and the streams stay roughly in step.
                if (!Release(queue, videoEnd_)) return;
            }
            if (done_) break;
        }
        // Catches a message logged while the end of the file was being read, after the last frame
        // came out; a file cut short may show itself only then.
        CheckDamage();
        // Throws, so an empty output is never finished.
        if (frames_ == 0) NoFrame();
        if (done_ && job_.partCount > 0 && !ReadTail(queue, packet)) return;
        // A part ends with its last frame, and a part of --part where the next begins; a whole
        // video keeps all of its other streams.
        const bool cut = done_ && job_.partCount == 0;
        if (!Release(queue, cut ? videoEnd_ : std::numeric_limits<double>::infinity())) return;
        // Tells the worker that nothing more comes. Reached only when all was pushed; after a
        // throw, the pipeline cancels the queues instead.
        queue.Close();
    }

private:
    // Both work as plain bounds too: no time is below kNone, so `pts < startPts_` is false without
    // a test for it. They have to be tested for before any rescaling, since they are not real
    // times.
    static constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
    static constexpr int64_t kEnd = std::numeric_limits<int64_t>::max();

    [[noreturn]] void NoFrame() const {
        // lastPts_ is -1 until a frame is decoded, so a value of 0 or more means that frames came
        // but all lay before the start. The last of them tells where the video really ends: at
        // 9.96 s and 25 frames a second, that is 10.00 s.
        if (job_.start > 0 && lastPts_ >= 0) {
            const AVStream* video = input_->streams[stream_];
            const int64_t origin = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
            const double end = (lastPts_ - origin) * av_q2d(format_.timeBase) + 1 / av_q2d(format_.frameRate);
            throw std::runtime_error(job_.input + ": " + StartText(job_.start) +
                                     " lies past the end of the video, whose last frame ends at " + SecondsText(end));
        }
        throw std::runtime_error(job_.input + ": no frame could be decoded" +
                                 (job_.start > 0 ? " from --start on, where its decoder found no key frame to begin"
                                                 : std::string()));
    }

    // The packets of the other streams stored after the part's last frame that still belong to
    // it: read until every stream has gone past the part's end, or 10 s past it.
    bool ReadTail(Queue<Item>& queue, Packet& packet) {
        // Used only for a part with an end, since done_ was set by reaching it. Times are compared
        // in seconds because each stream has its own time base.
        const double end = endPts_ * av_q2d(format_.timeBase);
        std::set<int> open;
        // Streams not yet seen past the end. A sparse one, such as subtitles, may have no packet
        // there for a long time, which is why the loop also stops at 10 s past the end on any
        // stream, the video included.
        for (const CopiedStream& stream : format_.copied) open.insert(stream.index);
        while (!open.empty()) {
            const int read = av_read_frame(input_.get(), packet.get());
            if (read == AVERROR_EOF) break;
            if (read < 0) throw std::runtime_error(job_.input + ": cannot read it (" + AvError(read) + ")");
            const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            // A packet without a time counts as infinitely early, so it neither closes its stream
            // nor stops the loop.
            const double time = pts != AV_NOPTS_VALUE ? pts * av_q2d(input_->streams[packet->stream_index]->time_base)
                                                      : -std::numeric_limits<double>::infinity();
            // The packet that closes a stream still goes on to Pass, which drops it because it
            // starts at or after the part's end. For a video packet there is nothing to erase, and
            // it is dropped just below.
            if (time >= end) open.erase(packet->stream_index);
            if (time >= end + 10) break;
            if (packet->stream_index == stream_) {
                av_packet_unref(packet.get());
                continue;
            }
            if (!Pass(queue, packet)) return false;
        }
        // Clears the packet that a break left filled; for an empty one it does nothing.
        av_packet_unref(packet.get());
        return true;
    }

    void CheckDamage() const {
        if (!inputDamage.seen) return;
        // LogHook sets `seen` before it has written the message, but does both under this mutex,
        // so waiting for it here gives the complete text.
        const std::lock_guard lock(inputDamage.mutex);
        throw std::runtime_error(job_.input + ": damaged or cut short after frame " + std::to_string(frames_) +
                                 " (" + inputDamage.message + ")");
    }

    // Passes on the packets held that start before `until` seconds.
    bool Release(Queue<Item>& queue, double until) {
        // Stops at the first packet that is too late, even if one behind it would qualify, so
        // packets leave in the order they were read. An infinite `until` empties the queue. False
        // means that the output queue was cancelled and Run must return.
        while (!held_.empty() && held_.front().first < until) {
            if (!queue.Push(std::move(held_.front().second))) return false;
            held_.pop_front();
        }
        return true;
    }

    // Holds a packet of another stream, within the part, until the video reaches its time: the
    // decoder gives frames some packets after it reads them, and a part that ends at a frame
    // count ends the other streams there too. A packet without a time (a cover picture) goes
    // with the first part only.
    bool Pass(Queue<Item>& queue, Packet& packet) {
        const AVRational timeBase = input_->streams[packet->stream_index]->time_base;
        bool copied = false;
        // Streams that were not selected still turn up in the file and are dropped below.
        for (const CopiedStream& stream : format_.copied) copied = copied || stream.index == packet->stream_index;
        // The presentation time, or the decoding time where there is none. With neither, the
        // packet counts as before the start only in a later part, so the first part alone carries
        // it.
        const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        // Rescaled to the packet's own time base: an offset of 11400 in 1/1000 is 1026000 in
        // 1/90000.
        const int64_t offset = av_rescale_q(offset_, format_.timeBase, timeBase);
        const bool before =
            startPts_ != kNone &&
            (pts != AV_NOPTS_VALUE ? pts < av_rescale_q(startPts_, format_.timeBase, timeBase) : job_.partCount > 0);
        const bool after = endPts_ != kEnd && pts != AV_NOPTS_VALUE &&
                           pts >= av_rescale_q(endPts_, format_.timeBase, timeBase);
        if (!copied || before || after) {
            // A dropped packet is no failure, so true lets the reading go on.
            av_packet_unref(packet.get());
            return true;
        }
        Item item;
        item.stream = packet->stream_index;
        item.packet = NewPacket();
        // Moves the data without copying it and leaves the reader's packet blank for the next
        // read.
        av_packet_move_ref(item.packet.get(), packet.get());
        if (item.packet->pts != AV_NOPTS_VALUE) item.packet->pts -= offset;
        if (item.packet->dts != AV_NOPTS_VALUE) item.packet->dts -= offset;
        // Worked out from the time before the offset came off, so that it can be compared with
        // videoEnd_. Minus infinity puts a packet without a time ahead of any video end.
        const double time = pts != AV_NOPTS_VALUE ? pts * av_q2d(timeBase) : -std::numeric_limits<double>::infinity();
        held_.emplace_back(time, std::move(item));
        // Nothing is released until the first frame has been pushed, so a part that yields no
        // frame passes on no packets either.
        return frames_ == 0 || Release(queue, videoEnd_);
    }

    // Held by reference; the job belongs to RunVideo's caller and outlives the source.
    const VideoJob& job_;
    Input input_;
    Codec decoder_;
    int stream_ = -1;
    VideoFormat format_;
    // The part's first and last frame times (kNone, kEnd: none), where to seek, and what comes
    // off the part's times (the start of --start, so that it begins at 0).
    int64_t startPts_ = kNone, endPts_ = kEnd, seekPts_ = kNone, offset_ = 0;
    // Set by the constructor for a part that had to seek, and cleared in Run when its key frame
    // arrives.
    bool waitForKey_ = false;
    // frames_ counts the frames pushed, not those decoded. lastPts_ starts at -1 so that a first
    // frame with no time of its own gets 0.
    int64_t frames_ = 0, lastPts_ = -1;
    double videoEnd_ = -std::numeric_limits<double>::infinity();  // seconds, where the last frame ends
    // Packets waiting for the video, each with its start in seconds on the input's clock.
    std::deque<std::pair<double, Item>> held_;
    bool done_ = false;
};

// The encoder for the output's name and the job's choices, checked before anything is read.
struct EncoderChoice {
    // Borrowed from FFmpeg's static tables, like the codecs below, so nothing here is freed.
    const AVOutputFormat* format;
    const AVCodec* codec;
    const AVCodec* audio = nullptr;  // --audio-codec
};

bool IsPictureFormat(const AVOutputFormat* format) {
    // Names of muxers that write pictures. ChooseEncoder refuses them unless the output is a
    // numbered pattern.
    const std::string_view name = format->name;
    return name == "image2" || name == "apng" || name == "webp";
}

// Settles format and encoders from the name and options alone, with no look at the input, so a
// mistake in them is a UsageError before any work. Whether the encoder takes these particular
// frames is found out only in FileSink.
EncoderChoice ChooseEncoder(const VideoJob& job) {
    const bool sequence = IsImageSequence(job.output);
    const AVOutputFormat* format =
        av_guess_format(sequence ? "image2" : nullptr, job.output.c_str(), nullptr);
    if (format != nullptr && IsPictureFormat(format) && !sequence)
        throw UsageError(job.output + ": one picture cannot hold the video " + job.input +
                         "; give a video OUTPUT (out.mp4), or a numbered picture (out%04d.png) for every frame");
    // AVFMT_NOFILE marks muxers that open no output file through the library, such as devices. The
    // muxer for numbered pictures carries it too, since it opens each picture itself, so a
    // sequence is let through.
    if (format == nullptr || format->video_codec == AV_CODEC_ID_NONE || ((format->flags & AVFMT_NOFILE) && !sequence))
        throw UsageError(job.output + ": no video format goes by this name's extension; give a name like out.mp4, "
                         "out.mkv, out.mov or out.webm, a numbered picture like out%04d.png, or - for raw frames");
    const AVCodec* codec = nullptr;
    if (job.codec.empty()) {
        // The file name is passed along because the picture muxer picks its codec by the
        // extension, .png or .jpg.
        const AVCodecID id = av_guess_codec(format, nullptr, job.output.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
        codec = avcodec_find_encoder(id);
        if (codec == nullptr)
            throw UsageError(job.output + ": FFmpeg's libraries have no encoder for " + format->name +
                             "'s own video codec; choose one with --codec");
    } else {
        // An encoder's name is tried first, then a codec's, so libx264 asks for that encoder and
        // h264 for whichever encoder FFmpeg lists first for that codec.
        codec = avcodec_find_encoder_by_name(job.codec.c_str());
        if (codec == nullptr)
            if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(job.codec.c_str()))
                codec = avcodec_find_encoder(descriptor->id);
        if (codec == nullptr)
            throw UsageError("--codec " + job.codec + ": no such video encoder ('ffmpeg -encoders' lists them)");
        if (codec->type != AVMEDIA_TYPE_VIDEO) throw UsageError("--codec " + job.codec + ": not a video encoder");
        // Only a clear 0 refuses. A negative answer means that the format does not say, and it is
        // left to avformat_write_header to accept or reject the codec.
        if (avformat_query_codec(format, codec->id, FF_COMPLIANCE_NORMAL) == 0)
            throw UsageError("--codec " + job.codec + ": the " + format->name + " format cannot hold it");
    }
    EncoderChoice choice{format, codec};
    if (!job.audioCodec.empty()) {
        choice.audio = avcodec_find_encoder_by_name(job.audioCodec.c_str());
        if (choice.audio == nullptr)
            if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(job.audioCodec.c_str()))
                choice.audio = avcodec_find_encoder(descriptor->id);
        if (choice.audio == nullptr || choice.audio->type != AVMEDIA_TYPE_AUDIO)
            throw UsageError("--audio-codec " + job.audioCodec +
                             ": no such audio encoder ('ffmpeg -encoders' lists them)");
        // A format that names no audio codec of its own is taken to hold no audio, and the choice
        // is refused even if every stream could be copied.
        if (format->audio_codec == AV_CODEC_ID_NONE ||
            avformat_query_codec(format, choice.audio->id, FF_COMPLIANCE_NORMAL) == 0)
            throw UsageError("--audio-codec " + job.audioCodec + ": the " + format->name + " format cannot hold it");
    }
    return choice;
}

// Prefers the frames' own format, so that nothing is lost in a conversion. Raw BGRA frames for an
// encoder that lists yuv420p but not BGRA get yuv420p; a YUV source that is not in the list gets
// the closest format FFmpeg can name.
AVPixelFormat ChoosePixelFormat(const AVCodec* codec, const AVOutputFormat* format, AVPixelFormat source) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(source);
    const bool rgb = descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB);
    // YUV4MPEG holds YUV only.
    if (std::string_view(format->name) == "yuv4mpegpipe" && rgb) return AV_PIX_FMT_YUV444P;
    const AVPixelFormat* formats = codec->pix_fmts;
    // An encoder without a list does not say what it takes, so the source's format is tried and
    // avcodec_open2 decides.
    if (formats == nullptr) return source;
    bool yuv420 = false;
    for (const AVPixelFormat* each = formats; *each != AV_PIX_FMT_NONE; ++each) {
        // Returning here leaves yuv420 half computed, which is harmless: it is read only after the
        // whole list has been passed without a match.
        if (*each == source) return source;
        yuv420 = yuv420 || *each == AV_PIX_FMT_YUV420P;
    }
    // From RGB, the format that every player shows.
    if (yuv420 && rgb) return AV_PIX_FMT_YUV420P;
    return avcodec_find_best_pix_fmt_of_list(formats, source, 0, nullptr);
}

class FileSink : public Sink {
public:
    // The order matters: the encoder is opened first, its parameters are copied to the video
    // stream, the other streams are added, and only then is the header written, after which no
    // stream can be added. Throws UsageError for an option the encoder refuses and runtime_error
    // for what fails to start.
    FileSink(const VideoJob& job, const EncoderChoice& choice, const VideoFormat& format)
        : job_(job), frameDuration_(av_inv_q(format.frameRate)) {
        encoder_.reset(avcodec_alloc_context3(choice.codec));
        if (!encoder_) throw std::bad_alloc();
        AVCodecContext* encoder = encoder_.get();
        encoder->width = format.width;
        encoder->height = format.height;
        // The source's own time base, so Write can give a frame the Item's time unchanged, and
        // videos with uneven frame times keep them.
        encoder->time_base = format.timeBase;
        encoder->framerate = format.frameRate;
        encoder->sample_aspect_ratio = format.aspect;
        encoder->pix_fmt = ChoosePixelFormat(choice.codec, choice.format, format.pixelFormat);
        encoder->colorspace = format.colors.space;
        encoder->color_range = format.colors.range;
        encoder->color_primaries = format.colors.primaries;
        encoder->color_trc = format.colors.transfer;
        encoder->thread_count = 0;
        // Formats with this flag want the codec's parameter sets in the file header rather than in
        // the stream, and the encoder must know it before it is opened.
        if (choice.format->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        auto set = [&](const char* option, const std::string& value, const char* flag) {
            void* options = encoder->priv_data != nullptr ? encoder->priv_data : encoder;
            // Tries the encoder's private options first, where crf and preset live, then the
            // general ones, such as the bitrate. An option neither knows, or a value neither
            // takes, is reported under the flag the user typed.
            if (av_opt_set(options, option, value.c_str(), 0) < 0 && av_opt_set(encoder, option, value.c_str(), 0) < 0)
                throw UsageError(std::string("--") + flag + " " + value + ": the " + choice.codec->name +
                                 " encoder does not take it");
        };
        if (job.crf >= 0) set("crf", std::to_string(job.crf), "crf");
        if (!job.preset.empty()) set("preset", job.preset, "preset");
        if (!job.bitrate.empty()) set("b", job.bitrate, "bitrate");
        // libx265 writes its own log to standard error, past FFmpeg's: only with --verbose.
        if (std::string_view(choice.codec->name) == "libx265" && encoder->priv_data != nullptr)
            av_opt_set(encoder->priv_data, "x265-params", job.verbose ? "log-level=info" : "log-level=error", 0);
        // Must follow all the options above, which the encoder reads when it opens.
        if (const int error = avcodec_open2(encoder, choice.codec, nullptr); error < 0)
            throw std::runtime_error(std::string("cannot start the ") + choice.codec->name + " encoder for " +
                                     av_get_pix_fmt_name(encoder->pix_fmt) + " frames of " +
                                     std::to_string(format.width) + " x " + std::to_string(format.height) + " (" +
                                     AvError(error) + ")");
        description_ = std::string(choice.codec->name) + " " + av_get_pix_fmt_name(encoder->pix_fmt);

        AVFormatContext* output = nullptr;
        if (avformat_alloc_output_context2(&output, choice.format, nullptr, job.output.c_str()) < 0 || !output)
            throw std::bad_alloc();
        // Owned from here on, so a throw further down frees the context.
        output_.reset(output);
        const bool quickTime = IsQuickTime(choice.format);
        // Made before any other stream so that its index is 0, which Encode takes for granted.
        AVStream* video = avformat_new_stream(output, nullptr);
        if (video == nullptr) throw std::bad_alloc();
        // After avcodec_open2, because the parameter sets for the header exist only then.
        avcodec_parameters_from_context(video->codecpar, encoder);
        // Apple's players take HEVC tagged hvc1 (parameter sets in the header) only.
        if (quickTime && choice.codec->id == AV_CODEC_ID_HEVC) video->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        // A wish only: the muxer may choose another time base when it writes the header. Encode
        // and Write therefore read the stream's time base afresh for each packet.
        video->time_base = encoder->time_base;
        video->avg_frame_rate = format.frameRate;
        video->sample_aspect_ratio = format.aspect;
        if (format.container != nullptr) {
            CopyTags(&output->metadata, format.container->metadata, false);
            // Set after the tags are copied, so that it replaces the encoder tag of the input
            // file.
            av_dict_set(&output->metadata, "encoder", LIBAVFORMAT_IDENT, 0);
            CopyTags(&video->metadata, format.video->metadata, true);
            video->disposition = format.video->disposition;
            CopyChapters(format.container, output, format.chapterOffset, format.chapterEnd);
        }
        std::string streams = std::string(choice.codec->name) + " video";
        for (const CopiedStream& copied : format.copied) {
            // Settled before EncoderFor, which returns null both for a stream to copy and for one
            // with no way in. A stream left out gets no entry in streams_, and Write then drops
            // its packets.
            const std::optional<std::string> left = LeftOutBecause(choice, copied);
            if (left) {
                Note(job, DescribeStream(copied.stream) + " left out: " + *left);
                continue;
            }
            AVStream* stream = avformat_new_stream(output, nullptr);
            if (stream == nullptr) throw std::bad_alloc();
            Stream carried{copied.index, stream->index, copied.timeBase, nullptr};
            const AVMediaType type = copied.parameters->codec_type;
            if (const AVCodec* again = EncoderFor(choice, copied)) {
                if (type == AVMEDIA_TYPE_AUDIO)
                    carried.encoder = std::make_unique<AudioEncoder>(copied.stream, again, output, stream);
                else
                    carried.encoder = std::make_unique<SubtitleEncoder>(copied.stream, again, stream);
                Note(job, carried.encoder->description() + ": the " + choice.format->name + " format cannot hold " +
                              avcodec_get_name(copied.parameters->codec_id));
                streams += std::string(", ") + again->name + " " + av_get_media_type_string(type);
            } else {
                avcodec_parameters_copy(stream->codecpar, copied.parameters);
                // The tag belongs to the input's container, and another format may not know it. 0
                // lets the muxer pick its own for the codec.
                stream->codecpar->codec_tag = 0;
                stream->time_base = copied.timeBase;
                streams += std::string(", ") + avcodec_get_name(copied.parameters->codec_id) + " " +
                           av_get_media_type_string(type);
            }
            CopyTags(&stream->metadata, copied.stream->metadata, carried.encoder != nullptr);
            stream->disposition = copied.stream->disposition;
            streams_.push_back(std::move(carried));
        }

        if (job.partCount > 0) {
            // A muxer of a format without times below 0 moves a file's times when its first are
            // below 0 (AAC's priming samples), as it does for one run over the whole video, but it
            // would move the first part's alone: every part moves them alike instead, by as
            // much, and the muxer moves none.
            if (!(choice.format->flags & AVFMT_TS_NEGATIVE)) output->output_ts_offset = -format.earliest;
            output->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
        }
        AVDictionary* settings = nullptr;
        if (choice.format->flags & AVFMT_NOFILE) {
            // Numbered pictures: each is written on its own, into a temporary file renamed into place.
            av_dict_set(&settings, "atomic_writing", "1", 0);
        } else {
            // Writes under a temporary name; Finish commits it. For numbered pictures file_ stays
            // null, and Finish skips the closing and the commit.
            file_ = std::make_unique<OutputFile>(job.output);
            if (const int error = avio_open(&output->pb, file_->temporary().c_str(), AVIO_FLAG_WRITE); error < 0)
                throw std::runtime_error(job.output + ": cannot write it (" + AvError(error) + ")");
            // The file's name as the muxer sees it: MP4's faststart reads the file back to move its
            // index before the media.
            av_freep(&output->url);
            output->url = av_strdup(file_->temporary().c_str());
            // Moving the index means reading and rewriting the file, which a pipe or a device does
            // not allow, so it is asked for only where the output is a regular file or does not
            // exist yet.
            if (quickTime && IsRegularFileOrNew(job.output)) av_dict_set(&settings, "movflags", "+faststart", 0);
        }
        // From here on the streams' time bases are final, which the rescaling in Write and Encode
        // depends on.
        const int error = avformat_write_header(output, &settings);
        av_dict_free(&settings);
        if (error < 0)
            throw std::runtime_error(job.output + ": the " + choice.format->name + " format cannot start a file of " +
                                     streams + " (" + AvError(error) + "); choose another OUTPUT format");
        frame_ = NewFrame();
        frame_->format = encoder->pix_fmt;
        frame_->width = format.width;
        frame_->height = format.height;
        // One buffer for all frames, filled again by each Write.
        if (av_frame_get_buffer(frame_.get(), 0) < 0) throw std::bad_alloc();
        converter_ = std::make_unique<Converter>(format.width, format.height, encoder->pix_fmt, job.yuv,
                                                 format.colors, false);
        packet_ = NewPacket();
    }

    // Called on the main thread only, with Items in the order the source pushed them. A packet is
    // copied or encoded again, a frame is converted and sent to the video encoder.
    void Write(Item& item) override {
        if (item.packet) {
            for (Stream& stream : streams_) {
                // Matches by the stream's number in the input. A packet whose stream was left out
                // matches nothing and ends here.
                if (stream.input != item.stream) continue;
                if (stream.encoder) {
                    stream.encoder->Write(item.packet.get(), [&](AVPacket* packet) { Mux(packet); });
                    continue;
                }
                AVStream* out = output_->streams[stream.output];
                // Copied packets keep their data, but their times must move to the muxer's unit:
                // 20 in 1/1000 becomes 1800 in 1/90000.
                av_packet_rescale_ts(item.packet.get(), stream.timeBase, out->time_base);
                item.packet->stream_index = stream.output;
                // The byte position was that in the input file; -1 says it is not known in this
                // one.
                item.packet->pos = -1;
                Mux(item.packet.get());
            }
            return;
        }
        // The encoder may still hold a reference to the frame sent last, for instance to look
        // ahead. Writing over it would change a picture not yet encoded, so a new buffer is made
        // in that case.
        if (const int error = av_frame_make_writable(frame_.get()); error < 0) throw std::bad_alloc();
        converter_->FromPacked(item.frame, frame_->data, frame_->linesize);
        frame_->pts = item.pts;
        Encode(frame_.get());
    }

    // Empties the other streams' encoders and then the video's, whose last packets must be in
    // before the trailer. Anything that throws on the way keeps Commit from being reached.
    void Finish() override {
        for (Stream& stream : streams_)
            if (stream.encoder) stream.encoder->Write(nullptr, [&](AVPacket* packet) { Mux(packet); });
        Encode(nullptr);
        if (const int error = av_write_trailer(output_.get()); error < 0)
            throw std::runtime_error(job_.output + ": cannot finish it (" + AvError(error) + ")");
        if (file_) {
            // Closing flushes what is still buffered, so a full disk may show only now. The commit
            // waits for that result.
            if (const int error = avio_closep(&output_->pb); error < 0)
                throw std::runtime_error(job_.output + ": cannot write it (" + AvError(error) + ")");
            file_->Commit();
        }
    }

    std::string description() const override { return description_; }

private:
    struct Stream {
        // Numbers of the same stream in the input file and in the output.
        int input, output;
        AVRational timeBase;
        std::unique_ptr<StreamEncoder> encoder;  // null: the packets are copied
    };

    // The text subtitles a format holds: its own, or MP4's.
    static AVCodecID SubtitleCodec(const AVOutputFormat* format) {
        if (format->subtitle_codec != AV_CODEC_ID_NONE) return format->subtitle_codec;
        // Only a clear 1 counts as holding mov_text here. A format that does not say is taken to
        // have no subtitles of its own to convert to.
        return avformat_query_codec(format, AV_CODEC_ID_MOV_TEXT, FF_COMPLIANCE_NORMAL) == 1 ? AV_CODEC_ID_MOV_TEXT
                                                                                           : AV_CODEC_ID_NONE;
    }

    // The encoder for a stream the format cannot hold as it is: audio (--audio-codec, or the
    // format's own), or text subtitles; null for a stream that is copied.
    static const AVCodec* EncoderFor(const EncoderChoice& choice, const CopiedStream& copied) {
        const AVCodecID id = copied.parameters->codec_id;
        // Returns null, meaning copy, both when the format holds the codec and when it does not
        // say, so packets are encoded again only on a clear no.
        if (avformat_query_codec(choice.format, id, FF_COMPLIANCE_NORMAL) != 0) return nullptr;
        const std::string name = choice.format->name;
        if (copied.parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            // The user's choice comes first, then the format's own codec. Having neither is an
            // error and not a stream left out, so audio does not vanish from the output with a
            // mere note.
            const AVCodec* audio =
                choice.audio != nullptr ? choice.audio : avcodec_find_encoder(choice.format->audio_codec);
            if (audio == nullptr)
                throw std::runtime_error("the " + name + " format cannot hold " + DescribeStream(copied.stream) +
                                         ", and FFmpeg's libraries have no encoder for " +
                                         avcodec_get_name(choice.format->audio_codec) +
                                         "; choose --audio-codec or -an");
            return audio;
        }
        if (copied.parameters->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            // The encoder of the codec's own name (ass, where ssa encodes the same codec).
            const AVCodecID codec = SubtitleCodec(choice.format);
            const AVCodec* named = avcodec_find_encoder_by_name(avcodec_get_name(codec));
            // Checks that the encoder found by name really makes this codec, and otherwise takes
            // FFmpeg's first for it.
            return named != nullptr && named->id == codec ? named : avcodec_find_encoder(codec);
        }
        return nullptr;
    }

    // Why the output leaves out a stream it cannot hold and has no encoder for; nothing when it
    // takes the stream as it is, or encoded again.
    static std::optional<std::string> LeftOutBecause(const EncoderChoice& choice, const CopiedStream& copied) {
        const std::string name = choice.format->name;
        const std::string codec = avcodec_get_name(copied.parameters->codec_id);
        // 1 for yes, 0 for no, negative when the format does not say. The cases below treat the
        // last one differently.
        const int held = avformat_query_codec(choice.format, copied.parameters->codec_id, FF_COMPLIANCE_NORMAL);
        switch (copied.parameters->codec_type) {
            case AVMEDIA_TYPE_AUDIO:
                if (choice.format->audio_codec == AV_CODEC_ID_NONE) return "the " + name + " format holds no audio";
                // A codec the format cannot hold passes as well: EncoderFor then finds an encoder
                // for it or throws.
                return std::nullopt;
            case AVMEDIA_TYPE_SUBTITLE:
                if (held == 1) return std::nullopt;
                if (SubtitleCodec(choice.format) == AV_CODEC_ID_NONE)
                    return "the " + name + " format holds no subtitles";
                // The format has subtitles of some kind but does not say about this codec, so
                // copying is tried, in line with EncoderFor.
                if (held < 0) return std::nullopt;
                if (!IsTextSubtitles(copied.parameters->codec_id) ||
                    avcodec_find_encoder(SubtitleCodec(choice.format)) == nullptr)
                    return "the " + name + " format cannot hold " + codec + " subtitles, which are pictures, not text "
                           "(.mkv holds them)";
                return std::nullopt;
            case AVMEDIA_TYPE_ATTACHMENT:
                if (name != "matroska") return "the " + name + " format holds no attachments (.mkv does)";
                return std::nullopt;
            case AVMEDIA_TYPE_VIDEO:  // a cover picture
                // Here a format that does not say counts as one that cannot, since a stream it
                // rejected would make the header, and with it the whole output, fail.
                if (held <= 0) return "the " + name + " format cannot hold " + codec + " pictures";
                return std::nullopt;
            default:
                if (held <= 0) return "the " + name + " format cannot hold " + codec + " data";
                return std::nullopt;
        }
    }

    void Mux(AVPacket* packet) {
        // Takes over the packet's data and leaves the packet blank, ready for use again. The muxer
        // holds packets back and sorts them across streams by decoding time, so callers need not
        // interleave them.
        if (const int error = av_interleaved_write_frame(output_.get(), packet); error < 0)
            throw std::runtime_error(job_.output + ": cannot write it (" + AvError(error) + ")");
    }

    void Encode(AVFrame* frame) {
        // A null frame tells the encoder that no more come, and the loop then collects what it
        // held back. After that it takes no more frames.
        if (const int error = avcodec_send_frame(encoder_.get(), frame); error < 0)
            throw std::runtime_error("the encoder refused a frame (" + AvError(error) + ")");
        AVStream* video = output_->streams[0];
        for (;;) {
            const int received = avcodec_receive_packet(encoder_.get(), packet_.get());
            // EAGAIN means it wants another frame before it gives more, EOF that it is empty after
            // a flush. One frame may thus yield no packet, or several.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            if (received < 0) throw std::runtime_error("the encoder failed (" + AvError(received) + ")");
            // Some encoders leave the duration at 0. One frame at 25 a second in a 1/1000 time
            // base is 40. It is set before the rescaling, which converts it along with the times.
            if (packet_->duration == 0) packet_->duration = av_rescale_q(1, frameDuration_, encoder_->time_base);
            av_packet_rescale_ts(packet_.get(), encoder_->time_base, video->time_base);
            packet_->stream_index = 0;
            Mux(packet_.get());
        }
    }

    const VideoJob& job_;
    AVRational frameDuration_;
    Codec encoder_;
    Output output_;
    std::vector<Stream> streams_;
    // Null for numbered pictures, which the muxer opens itself.
    std::unique_ptr<OutputFile> file_;
    Frame frame_;
    Packet packet_;
    std::unique_ptr<Converter> converter_;
    std::string description_;
};

// ---- Raw frames on standard input and output -------------------------------------------------

AVPixelFormat RawFormat(bool rgba) { return rgba ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA; }

// Reads all of `size` bytes; returns how many came before the end of the input.
std::size_t ReadFully(int fd, uint8_t* data, std::size_t size) {
    // A pipe hands over what it has, often less than a frame, so reading goes on until the buffer
    // is full. A signal's interruption is retried. A result below size therefore means that the
    // input ended.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error(SystemError("cannot read standard input", errno));
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

class RawSource : public Source {
public:
    explicit RawSource(const VideoJob& job) : job_(job) {
        format_.width = job.rawWidth;
        format_.height = job.rawHeight;
        // Finds a fraction with terms up to a million: 29.97 becomes 2997/100. The time base is
        // its inverse, so a frame's time is simply its number.
        format_.frameRate = av_d2q(job.rawRate, 1000000);
        format_.timeBase = av_inv_q(format_.frameRate);
        format_.pixelFormat = RawFormat(job.rawRgba);
        // Nothing tells how long standard input will be, so without --frames the count stays 0,
        // not known.
        format_.expectedFrames = job.frames > 0 ? job.frames : 0;
        format_.description = std::string("raw ") + (job.rawRgba ? "rgba" : "bgra") + " " +
                              std::to_string(job.rawWidth) + " x " + std::to_string(job.rawHeight);
    }

    const VideoFormat& format() const override { return format_; }

    void Run(Queue<Item>& queue, FramePool& pool) override {
        // Raw frames carry no colour description, so the empty Colors leaves libswscale's default
        // matrix and range.
        Converter converter(format_.width, format_.height, format_.pixelFormat, job_.yuv, {}, true);
        const std::size_t bytes = std::size_t(format_.width) * format_.height * 4;
        std::vector<uint8_t> raw(bytes);
        // Start and duration become frame numbers. At 25 frames a second, --start 2 skips 50
        // frames, and a duration of 1 ends before frame 75, so frames 50 to 74 go out with the
        // times 0 to 24.
        const int64_t skip = job_.start > 0 ? ToTimeBase(job_.start, format_.timeBase) : 0;
        const int64_t end = job_.duration > 0 ? skip + ToTimeBase(job_.duration, format_.timeBase)
                                              : std::numeric_limits<int64_t>::max();
        // index counts the frames read, made those passed on; --frames limits the second. When a
        // limit is reached the loop ends without reading another frame, so what follows stays
        // unread.
        for (int64_t index = 0, made = 0; index < end && (job_.frames <= 0 || made < job_.frames); ++index) {
            const std::size_t got = ReadFully(STDIN_FILENO, raw.data(), bytes);
            // An end exactly between two frames is the normal end of the input. Anything from 1
            // byte up to one short of a frame is an error, even among the frames to be skipped.
            if (got == 0) break;
            if (got < bytes)
                throw std::runtime_error("standard input ended " + std::to_string(got) + " bytes into frame " +
                                         std::to_string(index + 1) + ", which takes " + std::to_string(bytes) +
                                         " bytes (--size " + std::to_string(format_.width) + "x" +
                                         std::to_string(format_.height) + ", 4 bytes a pixel)");
            // Skipped frames have to be read all the same, as a pipe cannot seek.
            if (index < skip) continue;
            Item item;
            item.frame = pool.Take();
            const uint8_t* data[4] = {raw.data()};
            const int linesize[4] = {format_.width * 4};
            converter.ToPacked(data, linesize, item.frame);
            item.pts = index - skip;
            ++made;
            if (!queue.Push(std::move(item))) return;
        }
        queue.Close();
    }

private:
    const VideoJob& job_;
    VideoFormat format_;
};

class RawSink : public Sink {
public:
    // The members are initialised in the order they are declared, so bytes_ is set before raw_
    // takes its size from it. Rows are packed with no padding, so the output is width times 4
    // bytes a row.
    RawSink(const VideoJob& job, const VideoFormat& format)
        : converter_(format.width, format.height, RawFormat(job.rawRgba), job.yuv, {}, false),
          bytes_(std::size_t(format.width) * format.height * 4),
          linesize_(format.width * 4),
          raw_(bytes_),
          rgba_(job.rawRgba) {}

    void Write(Item& item) override {
        if (item.packet) return;  // raw frames carry no audio
        uint8_t* data[4] = {raw_.data()};
        const int linesize[4] = {linesize_};
        converter_.FromPacked(item.frame, data, linesize);
        // write may take only part of the data when standard output is a pipe, so the loop goes on
        // from where it stopped and tries again after a signal.
        for (std::size_t done = 0; done < bytes_;) {
            const ssize_t written = write(STDOUT_FILENO, raw_.data() + done, bytes_ - done);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) throw std::runtime_error(SystemError("cannot write standard output", errno));
            done += static_cast<std::size_t>(written);
        }
    }

    void Finish() override {}
    std::string description() const override { return std::string("raw ") + (rgba_ ? "rgba" : "bgra"); }

private:
    Converter converter_;
    std::size_t bytes_;
    int linesize_;
    std::vector<uint8_t> raw_;
    bool rgba_;
};

// ---- The pipeline -----------------------------------------------------------------------------

// The first failure of any stage, which stops the others.
class Failure {
public:
    void Set(std::exception_ptr error) {
        const std::lock_guard lock(mutex_);
        // Only the first error is kept, because what fails later is often a result of the first.
        if (!error_) error_ = std::move(error);
    }
    void Rethrow() {
        const std::lock_guard lock(mutex_);
        // Called on the main thread after both others have been joined, so that an exception from
        // any stage reaches RunVideo's caller.
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr error_;
};

std::string Seconds(Clock::duration duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(duration).count());
    return text;
}

}  // namespace

bool VideoSupported() { return true; }

bool IsImageSequence(const std::string& path) {
    // Standard input or output is ruled out first; any other name counts when FFmpeg finds one
    // number pattern in it, such as out%04d.png.
    return !IsStandardStream(path) && av_filename_number_test(path.c_str()) != 0;
}

std::string FirstNumberedPicture(const std::string& pattern) {
    // Room for the number to come out longer than the pattern that stands for it.
    std::vector<char> name(pattern.size() + 32);
    // Puts 1 into the pattern: out%04d.png gives out0001.png. A pattern FFmpeg cannot fill in
    // comes back unchanged.
    if (av_get_frame_filename(name.data(), int(name.size()), pattern.c_str(), 1) < 0) return pattern;
    return name.data();
}

bool IsVideoFile(const std::string& path) {
    if (IsStandardStream(path) || IsImageSequence(path)) return false;
    // Probing a file that is no video would print errors. The level is global to FFmpeg, so it is
    // set back to the library's default below, before any return.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* opened = nullptr;
    const bool open = avformat_open_input(&opened, path.c_str(), nullptr, nullptr) >= 0;
    // Takes the context over on both paths; after a failed open it is null and there is nothing to
    // close.
    const Input input(opened);
    av_log_set_level(AV_LOG_INFO);
    if (!open) return false;
    // A picture that FFmpeg reads (image2, or a format of pictures ending in _pipe) is no video.
    const std::string_view name = input->iformat->name;
    // FFmpeg names its demuxers for single pictures like png_pipe. The length is tested first
    // because substr would throw if the name were shorter than the suffix.
    return name != "image2" && (name.size() < 5 || name.substr(name.size() - 5) != "_pipe");
}

// Checks the job, builds source and sink, then runs the reader and the effects on threads of their
// own and the writer on this one. Throws UsageError for a job that cannot work and otherwise the
// first failure of any stage.
void RunVideo(const options::Chain& chain, const VideoJob& job) {
    inputDamage.echo = job.verbose;
    // Installed before any input is opened, so that what a demuxer logs while opening is caught as
    // well.
    av_log_set_callback(LogHook);
    CheckMaps(job.maps);
    if (job.partCount > 0 && IsStandardStream(job.input))
        throw UsageError("--part splits a video file at its key frames, not raw frames on standard input");
    const bool rawOut = IsStandardStream(job.output);
    std::optional<EncoderChoice> encoder;
    if (!rawOut) encoder = ChooseEncoder(job);
    // Part of the checks made before the input is opened, so an effect without a YUV path costs no
    // time and leaves no output.
    for (const options::Step& step : chain)
        if (job.yuv && !options::HasYuvPath(step.effect()))
            throw UsageError(std::string(step.effect().name) + " has no YUV path (--yuv)");

    const Clock::time_point started = Clock::now();
    std::unique_ptr<Source> source;
    if (IsStandardStream(job.input)) {
        source = std::make_unique<RawSource>(job);
    } else {
        source = std::make_unique<FileSource>(job);
    }
    // Refers into the source. The source is declared before the sink and so destroyed after it,
    // which keeps the borrowed stream and container pointers valid for as long as the sink lives.
    const VideoFormat& format = source->format();
    // Widened before multiplying, since an int would overflow at 65536 x 65536. The limit is
    // tested before the sink is built, so a frame too large leaves no output begun.
    const int64_t pixels = int64_t{format.width} * format.height;
    if (pixels > job.maxPixels)
        throw std::runtime_error(job.input + ": frames of " + std::to_string(format.width) + " x " +
                                 std::to_string(format.height) + " pixels, more than --max-pixels " +
                                 std::to_string(job.maxPixels));
    options::CheckPictureSize(format.width, format.height);
    std::unique_ptr<Sink> sink;
    if (rawOut) {
        sink = std::make_unique<RawSink>(job, format);
    } else {
        sink = std::make_unique<FileSink>(job, *encoder, format);
    }

    FramePool pool(static_cast<std::size_t>(pixels));
    // Small queues keep memory bounded: a fast decoder waits for the effects, and they wait for
    // the writer, instead of piling up whole frames.
    Queue<Item> decoded(3), processed(3);
    Failure failure;
    // Records the error before waking the others. Both queues are cancelled because a stage may be
    // waiting on either; a woken stage sees the push or pop fail and returns without an error of
    // its own.
    auto stop = [&](std::exception_ptr error) {
        failure.Set(std::move(error));
        decoded.Cancel();
        processed.Cancel();
    };
    // What the effects' thread spent on the effects, waiting for decoded frames and waiting for the
    // writer to take its results, and what the writer spent waiting for them: where the time goes,
    // for --verbose.
    std::atomic<int64_t> effectNanoseconds{0}, decoderWaitNanoseconds{0}, writerWaitNanoseconds{0};
    // An exception leaving a thread function would end the program, so each thread catches
    // everything and hands it to stop.
    std::thread reader([&] {
        try {
            source->Run(decoded, pool);
        } catch (...) {
            stop(std::current_exception());
        }
    });
    std::thread worker([&] {
        struct VexlorDeleter {
            void operator()(IVexlor* vexlor) const { ReleaseVexlor(vexlor); }
        };
        try {
            // Made, used and released on this thread alone, so the effect object needs no locking.
            std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
            if (!vexlor) throw std::runtime_error("the library could not make an effect object (out of memory)");
            // A note that comes up on each frame is printed once.
            std::set<std::string> reported;
            const options::FrameFormat frames = job.yuv ? options::FrameFormat::kYuv : options::FrameFormat::kRgb;
            std::optional<int64_t> firstPts;  // the chain's times count from the first frame
            for (;;) {
                const Clock::time_point waited = Clock::now();
                // Empty once the reader has closed the queue and all its Items are taken, or when
                // a failure cancelled it.
                std::optional<Item> item = decoded.Pop();
                decoderWaitNanoseconds += std::chrono::nanoseconds(Clock::now() - waited).count();
                if (!item) break;
                // Packets go through the same queue untouched, which keeps them in their place
                // among the frames.
                if (!item->packet) {
                    const Clock::time_point before = Clock::now();
                    if (!firstPts) firstPts = item->pts;
                    // In seconds from the first frame, not from the file's clock. In a 1/1000 time
                    // base, with a first frame at 1400, the frame at 1440 is at 0.04 s for the
                    // chain.
                    const double time = double(item->pts - *firstPts) * av_q2d(format.timeBase);
                    // Only the methods and what lies between them run here: the frame came with
                    // its alpha set aside, and the writer puts it back.
                    const options::Notes notes =
                        options::ApplyEffectsInPlace(*vexlor, options::RunsAt(chain, time), format.width,
                                                     format.height, item->frame.pixels.data(), frames);
                    effectNanoseconds += std::chrono::nanoseconds(Clock::now() - before).count();
                    for (const std::string& note : notes)
                        if (reported.insert(note).second) Report(job.input + ": note: " + note);
                }
                const Clock::time_point handing = Clock::now();
                // False means that another stage has failed and cancelled the queue. The thread
                // then just ends, and does not close it as if the work were complete.
                if (!processed.Push(std::move(*item))) return;
                writerWaitNanoseconds += std::chrono::nanoseconds(Clock::now() - handing).count();
            }
            processed.Close();
        } catch (...) {
            stop(std::current_exception());
        }
    });

    int64_t frames = 0;
    Clock::duration writing{}, writerWait{};
    {
        // Lives in a block of its own, so that the progress display is gone before the --verbose
        // line is printed.
        Progress progress(format.expectedFrames, "frames", job.progress);
        try {
            for (;;) {
                const Clock::time_point waited = Clock::now();
                std::optional<Item> item = processed.Pop();
                writerWait += Clock::now() - waited;
                if (!item) break;
                const Clock::time_point before = Clock::now();
                sink->Write(*item);
                writing += Clock::now() - before;
                if (!item->packet) {
                    // Only after Write has returned, as the sink reads the pixels until then. The
                    // reader may fill the buffer again at once.
                    pool.Give(std::move(item->frame));
                    progress.Update(++frames);
                }
            }
        } catch (...) {
            // Not rethrown here: the threads must be woken and joined first, since destroying a
            // std::thread that can still be joined ends the program.
            stop(std::current_exception());
        }
        reader.join();
        worker.join();
        // Stands between the joins and Finish, so that a failure in any stage leaves the output
        // unfinished and, for a file, not committed.
        failure.Rethrow();
        const Clock::time_point before = Clock::now();
        sink->Finish();
        writing += Clock::now() - before;
    }
    if (job.verbose) {
        const Clock::duration total = Clock::now() - started;
        const double seconds = std::chrono::duration<double>(total).count();
        char rate[32];
        // Guards against a division by zero for a run too short for the clock to measure.
        std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? frames / seconds : 0.0);
        Report(job.input + ": " + std::to_string(frames) + " frames of " + format.description + " to " +
               sink->description() + " in " + Seconds(total) + " (" + rate + " frames/s); the effect took " +
               Seconds(std::chrono::nanoseconds(effectNanoseconds.load())) + ", converting and encoding " +
               Seconds(writing) + (job.yuv ? "; YUV frames" : "; RGB frames") + "; the effects waited " +
               Seconds(std::chrono::nanoseconds(decoderWaitNanoseconds.load())) + " for decoded frames and " +
               Seconds(std::chrono::nanoseconds(writerWaitNanoseconds.load())) + " for the writer, the writer " +
               Seconds(writerWait) + " for the effects");
    }
}

}  // namespace vexlor::cli
