/*
 * Decides which streams of an input go into the output, and makes what the output needs of them.
 * The -map texts are parsed into specifiers and applied in order to a list of stream indexes,
 * which is then split into the one video stream the effect works on and the others to keep. Tags
 * and chapters are copied without the entries that no longer fit. Audio and subtitles can be
 * decoded and encoded again, packet by packet, with finished packets handed to a callback; audio
 * also needs a closing null packet to release what is still buffered.
 */
#include "cli/video/Streams.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "cli/Errors.h"

namespace vexlor::cli {
namespace {

// One -map specifier: [-]0[:N | :TYPE[:N]][?], TYPE one of v (video), V (video but cover
// pictures), a, s, d (data) and t (attachments); a leading '-' leaves the streams out, a
// trailing '?' lets it match nothing.
struct StreamMap {
    // The specifier as given, kept for the error that reports a map without a match.
    std::string text;
    bool negative = false, optional = false;
    // Stays -1 when no index is given. ParseMap returns once it has read an index, so a map never
    // has both an index and a type.
    int index = -1;  // 0:N, the stream's own index
    // 0 means no type was given; with index still -1, the map then takes every stream.
    char type = 0;
    int typeIndex = -1;  // 0:TYPE:N, the Nth stream of the type
};

// Strips the '-' and the '?' from the ends first, then reads the rest from left to right.
// "-0:a:1?" gives negative, optional, type 'a' and typeIndex 1; a plain "0" returns with the
// defaults.
StreamMap ParseMap(const std::string& text) {
    StreamMap map;
    map.text = text;
    std::string rest = text;
    auto bad = [&](const std::string& why) {
        return UsageError("-map " + text + ": " + why +
                          " (give 0, 0:N, 0:TYPE or 0:TYPE:N with TYPE v, V, a, s, d or t; - first leaves them out)");
    };
    if (!rest.empty() && rest[0] == '-') map.negative = true, rest.erase(0, 1);
    if (!rest.empty() && rest.back() == '?') map.optional = true, rest.pop_back();
    auto number = [&](const std::string& digits) {
        // Six digits at most keep std::stoi within an int, and the digit check turns away the
        // signs and spaces that std::stoi would accept.
        if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
            throw bad("'" + digits + "' is not a stream number");
        return std::stoi(digits);
    };
    const std::size_t colon = rest.find(':');
    const std::string file = rest.substr(0, colon);
    // "a:1" fails here for want of a number, while "1:a" passes and fails the next check, which
    // allows input 0 only.
    if (file.empty() || file.find_first_not_of("0123456789") != std::string::npos) throw bad("no input number");
    if (file != "0") throw bad("vexlor takes one INPUT, which is input 0");
    if (colon == std::string::npos) return map;
    const std::string spec = rest.substr(colon + 1);
    if (spec.empty()) throw bad("nothing after ':'");
    // The cast matters because std::isdigit is undefined for negative char values, which bytes
    // outside ASCII can have.
    if (std::isdigit(static_cast<unsigned char>(spec[0]))) {
        map.index = number(spec);
        return map;
    }
    if (std::string("vVasdt").find(spec[0]) == std::string::npos)
        throw bad(std::string("no stream type '") + spec[0] + "'");
    map.type = spec[0];
    if (spec.size() == 1) return map;
    // A word such as "0:audio" stops here, at its second letter. "0:a:" passes, and number() then
    // rejects the empty text after the colon.
    if (spec[1] != ':') throw bad("a stream type is one letter");
    map.typeIndex = number(spec.substr(2));
    return map;
}

bool IsCoverPicture(const AVStream* stream) { return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

// 'v' takes cover pictures as well and 'V' does not, so SelectStreams uses 'V' to find a stream
// for the effect. A stream of a kind not listed here matches no letter and can be reached only by
// its index or by a plain 0.
bool OfType(const AVStream* stream, char type) {
    switch (stream->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO: return type == 'v' || (type == 'V' && !IsCoverPicture(stream));
        case AVMEDIA_TYPE_AUDIO: return type == 'a';
        case AVMEDIA_TYPE_SUBTITLE: return type == 's';
        case AVMEDIA_TYPE_DATA: return type == 'd';
        case AVMEDIA_TYPE_ATTACHMENT: return type == 't';
        default: return false;
    }
}

// Returns indexes in the input's order. With streams video, audio, audio, the map 0:a:1 passes
// stream 1 while ofType is 0 and takes stream 2 when it is 1.
std::vector<int> Matches(const AVFormatContext* input, const StreamMap& map) {
    std::vector<int> matches;
    int ofType = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (map.index >= 0) {
            if (int(i) == map.index) matches.push_back(int(i));
        } else if (map.type == 0) {
            matches.push_back(int(i));
        } else if (OfType(stream, map.type)) {
            if (map.typeIndex < 0 || ofType == map.typeIndex) matches.push_back(int(i));
            // Counts the streams of the type whether or not they were taken, so that typeIndex is
            // a position among them and not a stream index.
            ++ofType;
        }
    }
    return matches;
}

const char* TypeName(AVMediaType type) {
    switch (type) {
        case AVMEDIA_TYPE_VIDEO: return "video";
        case AVMEDIA_TYPE_AUDIO: return "audio";
        case AVMEDIA_TYPE_SUBTITLE: return "subtitles";
        case AVMEDIA_TYPE_DATA: return "data";
        case AVMEDIA_TYPE_ATTACHMENT: return "attachment";
        default: return "stream of an unknown kind";
    }
}

}  // namespace

// Gives text such as "stream 0:1 (aac audio, eng)" for errors and notes. An attachment goes by its
// filename tag where it has one, since its codec says little about it.
std::string DescribeStream(const AVStream* stream) {
    std::string text = "stream 0:" + std::to_string(stream->index) + " (";
    const AVDictionaryEntry* file = av_dict_get(stream->metadata, "filename", nullptr, 0);
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_ATTACHMENT && file != nullptr)
        text += std::string("attachment ") + file->value;
    else
        text +=
            std::string(avcodec_get_name(stream->codecpar->codec_id)) + " " + TypeName(stream->codecpar->codec_type);
    if (IsCoverPicture(stream)) text += ", a cover picture";
    if (const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0))
        text += std::string(", ") + language->value;
    return text + ")";
}

// Parses for the errors alone and drops the results, so malformed maps can be refused before any
// input is open.
void CheckMaps(const std::vector<std::string>& maps) {
    for (const std::string& map : maps) ParseMap(map);
}

// With streams 0 video, 1 audio, 2 audio and 3 subtitles, the maps "0" and "-0:a:1" choose 0 to 3
// and then drop 2: the video is 0 and the others are 1 and 3. Throws when a map matches nothing
// without a '?', or when no video stream is left.
SelectedStreams SelectStreams(const AVFormatContext* input, const VideoJob& job) {
    std::vector<StreamMap> maps;
    for (const std::string& text : job.maps) maps.push_back(ParseMap(text));
    const bool positive = std::any_of(maps.begin(), maps.end(), [](const StreamMap& map) { return !map.negative; });
    // Without a map that chooses streams, every stream; a map alone that leaves some out, the rest.
    std::vector<int> chosen;
    // A list of negative maps needs something to take away from, so it starts with every stream.
    // One positive map anywhere makes the list start empty.
    if (!positive)
        for (unsigned i = 0; i < input->nb_streams; ++i) chosen.push_back(int(i));
    // The order of the maps counts: "-0:a" given before "0" removes nothing, because the list is
    // still empty at that point.
    for (const StreamMap& map : maps) {
        const std::vector<int> matches = Matches(input, map);
        // This holds for negative maps too: leaving out a stream that does not exist is an error
        // unless the map ends in '?'.
        if (matches.empty() && !map.optional) {
            int counts[AVMEDIA_TYPE_NB] = {};
            // An unknown kind has the value -1, which would index in front of the array.
            for (unsigned i = 0; i < input->nb_streams; ++i)
                if (input->streams[i]->codecpar->codec_type >= 0) ++counts[input->streams[i]->codecpar->codec_type];
            auto count = [&](AVMediaType type) { return std::to_string(counts[type]); };
            throw std::runtime_error("-map " + map.text + ": " + job.input + " has no such stream (it has " +
                                     count(AVMEDIA_TYPE_VIDEO) + " video, " + count(AVMEDIA_TYPE_AUDIO) + " audio, " +
                                     count(AVMEDIA_TYPE_SUBTITLE) + " subtitle, " + count(AVMEDIA_TYPE_DATA) +
                                     " data and " + count(AVMEDIA_TYPE_ATTACHMENT) +
                                     " attachment streams; a ? at the end lets a map match none)");
        }
        // A stream chosen twice keeps its first place in the list. As no index is ever in it
        // twice, one erase is enough to leave a stream out.
        for (int index : matches) {
            const auto at = std::find(chosen.begin(), chosen.end(), index);
            if (map.negative && at != chosen.end()) chosen.erase(at);
            if (!map.negative && at == chosen.end()) chosen.push_back(index);
        }
    }

    SelectedStreams selected;
    if (positive) {
        // The order of the maps decides here: 0:v:1 before 0:v:0 gives the effect the second video
        // stream. Cover pictures are passed over.
        for (int index : chosen)
            if (OfType(input->streams[index], 'V')) {
                selected.video = index;
                break;
            }
        if (selected.video < 0)
            throw std::runtime_error("the -map options choose no video stream of " + job.input +
                                     " for the effect to work on");
    } else {
        selected.video = av_find_best_stream(const_cast<AVFormatContext*>(input), AVMEDIA_TYPE_VIDEO, -1, -1,
                                             nullptr, 0);
        // FFmpeg's choice is made from the whole input, so it may be a stream that a negative map
        // took out. The first remaining video stream that is no cover picture then takes its
        // place.
        if (selected.video < 0 || std::find(chosen.begin(), chosen.end(), selected.video) == chosen.end()) {
            // The value may be a negative error code or the index of a removed stream; -1 lets the
            // check after the loop tell whether a replacement was found.
            selected.video = -1;
            for (int index : chosen)
                if (OfType(input->streams[index], 'V')) {
                    selected.video = index;
                    break;
                }
        }
        if (selected.video < 0)
            throw std::runtime_error(job.input + (maps.empty() ? ": not a video (it has no video stream)"
                                                               : ": the -map options leave no video stream"));
    }
    // What passes the filters goes to others in the order of the chosen list, not sorted by index.
    for (int index : chosen) {
        if (index == selected.video) continue;
        const AVStream* stream = input->streams[index];
        // A stream the demuxer itself sets aside: QuickTime's track of chapter titles, which the
        // output's chapters carry.
        if (stream->discard == AVDISCARD_ALL) continue;
        const AVMediaType type = stream->codecpar->codec_type;
        // Streams dropped by these switches get no note, because the user asked for it; the two
        // cases below are reported.
        if ((type == AVMEDIA_TYPE_AUDIO && job.noAudio) || (type == AVMEDIA_TYPE_SUBTITLE && job.noSubtitles) ||
            (type == AVMEDIA_TYPE_DATA && job.noData))
            continue;
        // A cover picture is not caught here: it goes on to others like the audio and subtitles.
        if (type == AVMEDIA_TYPE_VIDEO && !IsCoverPicture(stream)) {
            Note(job, DescribeStream(stream) + " left out: the effect works on one video stream, here " +
                          DescribeStream(input->streams[selected.video]) + "; -map 0:v:N chooses another");
            continue;
        }
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE &&
            type != AVMEDIA_TYPE_DATA && type != AVMEDIA_TYPE_ATTACHMENT) {
            Note(job, DescribeStream(stream) + " left out: FFmpeg's libraries do not know what it holds");
            continue;
        }
        selected.others.push_back(index);
    }
    return selected;
}

// Adds to whatever target already holds, and a key that is there already gets the new value. With
// encodedAgain the encoder tag is left behind too, since it names the encoder of the old stream.
void CopyTags(AVDictionary** target, const AVDictionary* source, bool encodedAgain) {
    const AVDictionaryEntry* entry = nullptr;
    // Handing the last entry back continues the walk after it; null ends it.
    while ((entry = av_dict_get(source, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        const std::string key = entry->key;
        // Matroska's statistics (BPS, NUMBER_OF_FRAMES...) describe the file they were written for.
        const std::string bare = key.substr(0, key.find('-'));
        // The key is compared without its language suffix, so "BPS-eng" is dropped like "BPS". The
        // rfind at position 0 is a test for a prefix.
        if (bare == "BPS" || bare == "DURATION" || bare == "NUMBER_OF_FRAMES" || bare == "NUMBER_OF_BYTES" ||
            bare.rfind("_STATISTICS_", 0) == 0)
            continue;
        if (encodedAgain && (key == "encoder" || key == "ENCODER")) continue;
        av_dict_set(target, entry->key, entry->value, 0);
    }
}

// Copies the chapters that overlap offset..end, both in AV_TIME_BASE units (microseconds), and
// moves them so that offset becomes 0. For 10 s to 30 s, a chapter from 5000 to 20000 in
// milliseconds has shift 10000 and last 30000, and becomes 0 to 10000.
void CopyChapters(const AVFormatContext* input, AVFormatContext* output, int64_t offset, int64_t end) {
    for (unsigned i = 0; i < input->nb_chapters; ++i) {
        const AVChapter* chapter = input->chapters[i];
        const int64_t shift = av_rescale_q(offset, AV_TIME_BASE_Q, chapter->time_base);
        // INT64_MAX stands for no end and must skip the rescaling, which would not keep it as that
        // mark.
        const int64_t last = end == INT64_MAX ? INT64_MAX : av_rescale_q(end, AV_TIME_BASE_Q, chapter->time_base);
        // A chapter that only touches a limit is left out as well; it would have no length.
        if (chapter->start >= last || chapter->end <= shift) continue;
        auto* copy = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (copy == nullptr) throw std::bad_alloc();
        copy->id = chapter->id;
        copy->time_base = chapter->time_base;
        copy->start = std::max<int64_t>(chapter->start - shift, 0);
        // The limit is on the input's clock, so the end is cut before it is shifted.
        copy->end = std::min(chapter->end, last) - shift;
        av_dict_copy(&copy->metadata, chapter->metadata, 0);
        // The array and the chapters must come from FFmpeg's allocator, because the output context
        // frees them. Until it is stored in the array, the copy belongs to this function, so a
        // failed growth frees it here; the old array stays valid in the output.
        auto* chapters = static_cast<AVChapter**>(
            av_realloc_array(output->chapters, output->nb_chapters + 1, sizeof(AVChapter*)));
        if (chapters == nullptr) {
            av_dict_free(&copy->metadata);
            av_free(copy);
            throw std::bad_alloc();
        }
        output->chapters = chapters;
        output->chapters[output->nb_chapters++] = copy;
    }
}

// ---- Streams encoded again --------------------------------------------------------------------

namespace {

Codec OpenDecoder(const AVStream* input) {
    const AVCodec* decoder = avcodec_find_decoder(input->codecpar->codec_id);
    if (decoder == nullptr)
        throw std::runtime_error(DescribeStream(input) + ": FFmpeg's libraries have no decoder for it");
    Codec context(avcodec_alloc_context3(decoder));
    if (!context) throw std::bad_alloc();
    avcodec_parameters_to_context(context.get(), input->codecpar);
    // Tells the decoder the unit of the packets' times; decoded subtitles get their pts through
    // it.
    context->pkt_timebase = input->time_base;
    if (const int error = avcodec_open2(context.get(), decoder, nullptr); error < 0)
        throw std::runtime_error("cannot decode " + DescribeStream(input) + " (" + AvError(error) + ")");
    return context;
}

}  // namespace

// Opens the decoder first, because its rate, layout and sample format guide the choice of the
// encoder's. The input and stream pointers are kept and must outlive this object.
AudioEncoder::AudioEncoder(const AVStream* input, const AVCodec* codec, const AVFormatContext* output,
                           AVStream* stream)
    : input_(input), stream_(stream) {
    decoder_ = OpenDecoder(input);

    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) throw std::bad_alloc();
    AVCodecContext* encoder = encoder_.get();
    // The input's rate where the encoder takes it, else the next higher one it takes (Opus: 48 kHz).
    const int rate = decoder_->sample_rate > 0 ? decoder_->sample_rate : 48000;
    encoder->sample_rate = rate;
    if (codec->supported_samplerates != nullptr) {
        int best = 0;
        // Works for a list in any order. For 44100 in 48000, 24000, 16000 it settles on 48000; for
        // 96000 no entry is high enough, and the highest, 48000, is kept.
        for (const int* r = codec->supported_samplerates; *r != 0; ++r)
            if ((*r >= rate && (best < rate || *r < best)) || (best < rate && *r > best)) best = *r;
        encoder->sample_rate = best;
    }
    AVChannelLayout layout{};
    // A layout of unspecified order has a channel count but no speaker positions, so the default
    // for that count stands in, counted as at least two channels.
    if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoder_->ch_layout.nb_channels == 0)
        av_channel_layout_default(&layout, std::max(decoder_->ch_layout.nb_channels, 2));
    else
        av_channel_layout_copy(&layout, &decoder_->ch_layout);
    // Tries the same layout, then one with as many channels, then the encoder's first; the
    // resampler converts to whichever is taken. Without a list the input's layout stands.
    if (codec->ch_layouts != nullptr) {
        const AVChannelLayout* fit = nullptr;
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l)
            if (av_channel_layout_compare(l, &layout) == 0) fit = l;
        if (fit == nullptr)
            for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0 && fit == nullptr; ++l)
                if (l->nb_channels == layout.nb_channels) fit = l;
        if (fit == nullptr) fit = codec->ch_layouts;
        av_channel_layout_uninit(&layout);
        av_channel_layout_copy(&layout, fit);
    }
    av_channel_layout_copy(&encoder->ch_layout, &layout);
    av_channel_layout_uninit(&layout);
    // The encoder's first format is the fallback; the loop replaces it by the decoder's own where
    // the encoder takes that.
    encoder->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : decoder_->sample_fmt;
    if (codec->sample_fmts != nullptr)
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == decoder_->sample_fmt) encoder->sample_fmt = *f;
    // One tick is one sample, which lets Encode advance nextPts_ by sample counts.
    encoder->time_base = {1, encoder->sample_rate};
    // Containers with this flag keep the codec's headers outside the packets; the encoder must
    // know before it is opened.
    if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int error = avcodec_open2(encoder, codec, nullptr); error < 0)
        throw std::runtime_error("cannot start the " + std::string(codec->name) + " encoder for " +
                                 DescribeStream(input) + " (" + AvError(error) + ")");
    // Must follow the opening, which fills in the extradata and the frame size.
    avcodec_parameters_from_context(stream->codecpar, encoder);
    stream->time_base = encoder->time_base;
    // 4096 samples is only the starting size: the FIFO grows when more is written.
    fifo_ = av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, 4096);
    if (fifo_ == nullptr) throw std::bad_alloc();
    decoded_ = NewFrame();
    frame_ = NewFrame();
    packet_ = NewPacket();
}

AudioEncoder::~AudioEncoder() {
    swr_free(&resampler_);
    if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
}

std::string AudioEncoder::description() const {
    return DescribeStream(input_) + " encoded again as " + encoder_->codec->name;
}

// Decodes one packet, converts its frames to the encoder's format, collects them in the FIFO and
// encodes what fills whole frames. A null packet ends the stream and must be the last call, since
// the encoder takes no frames after its flush.
void AudioEncoder::Write(AVPacket* packet, const Writer& write) {
    AVCodecContext* encoder = encoder_.get();
    // Only the first packet's time is used; from there the time is counted in samples. A first pts
    // of 500 in milliseconds starts a 48000 Hz encoder at 24000.
    if (packet != nullptr && nextPts_ == AV_NOPTS_VALUE) {
        const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        nextPts_ = pts != AV_NOPTS_VALUE ? av_rescale_q(pts, input_->time_base, encoder->time_base) : 0;
    }
    // A null packet switches the decoder to draining, and the loop below then collects its last
    // frames.
    if (const int error = avcodec_send_packet(decoder_.get(), packet);
        error < 0 && error != AVERROR_EOF && error != AVERROR(EAGAIN))
        throw std::runtime_error("damaged audio in " + DescribeStream(input_) + " (" + AvError(error) + ")");
    auto convert = [&](const uint8_t** data, int samples) {
        // An upper bound that includes samples the resampler still holds; swr_convert may return
        // fewer, so only the made samples are stored.
        const int room = swr_get_out_samples(resampler_, samples);
        if (room <= 0) return;
        uint8_t** converted = nullptr;
        if (av_samples_alloc_array_and_samples(&converted, nullptr, encoder->ch_layout.nb_channels, room,
                                               encoder->sample_fmt, 0) < 0)
            throw std::bad_alloc();
        const int made = swr_convert(resampler_, converted, room, data, samples);
        const int stored = made > 0 ? av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted), made) : 0;
        // The samples are one block that converted[0] points to, and the pointer array is a second
        // one. Both are freed before the check so that the throw leaks nothing.
        av_freep(&converted[0]);
        av_freep(&converted);
        if (made < 0 || stored < made) throw std::runtime_error("cannot convert " + DescribeStream(input_));
    };
    for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), decoded_.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0)
            throw std::runtime_error("damaged audio in " + DescribeStream(input_) + " (" + AvError(received) + ")");
        // Set up at the first decoded frame, which carries the actual format, layout and rate, and
        // kept for the frames after it.
        if (resampler_ == nullptr) {
            if (swr_alloc_set_opts2(&resampler_, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                                    &decoded_->ch_layout, AVSampleFormat(decoded_->format), decoded_->sample_rate,
                                    0, nullptr) < 0 ||
                swr_init(resampler_) < 0)
                throw std::runtime_error("cannot convert " + DescribeStream(input_) + " for the " +
                                         encoder->codec->name + " encoder");
        }
        convert(const_cast<const uint8_t**>(decoded_->extended_data), decoded_->nb_samples);
        av_frame_unref(decoded_.get());
        Encode(false, write);
    }
    if (packet == nullptr) {
        // The resampler's held samples must reach the FIFO before the last Encode. There is no
        // resampler if no frame was ever decoded.
        if (resampler_ != nullptr) convert(nullptr, 0);
        Encode(true, write);
    }
}

void AudioEncoder::Encode(bool flush, const Writer& write) {
    AVCodecContext* encoder = encoder_.get();
    const bool anySize = encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    // An encoder without a fixed frame size gets pieces of 1024 samples.
    const int frameSize = encoder->frame_size > 0 && !anySize ? encoder->frame_size : 1024;
    // With 2500 samples and frames of 1024, two frames go out and 452 samples wait for more input;
    // a flush sends those as well.
    while (av_audio_fifo_size(fifo_) >= frameSize || (flush && av_audio_fifo_size(fifo_) > 0)) {
        const int samples = std::min(frameSize, av_audio_fifo_size(fifo_));
        // A short last frame is padded with silence for an encoder that takes whole frames only.
        const bool whole = !anySize && !(encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
        // The encoder may still hold the previous frame's buffer, so each round lets go of it and
        // takes a new one.
        av_frame_unref(frame_.get());
        frame_->nb_samples = whole ? frameSize : samples;
        frame_->format = encoder->sample_fmt;
        frame_->sample_rate = encoder->sample_rate;
        av_channel_layout_copy(&frame_->ch_layout, &encoder->ch_layout);
        if (av_frame_get_buffer(frame_.get(), 0) < 0) throw std::bad_alloc();
        // Silence goes in first and the samples are read over it, so what lies past a short read
        // stays silent.
        if (whole)
            av_samples_set_silence(frame_->extended_data, 0, frameSize, encoder->ch_layout.nb_channels,
                                   encoder->sample_fmt);
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->extended_data), samples);
        frame_->pts = nextPts_;
        nextPts_ += samples;
        if (const int error = avcodec_send_frame(encoder, frame_.get()); error < 0)
            throw std::runtime_error(std::string("the ") + encoder->codec->name + " encoder refused audio (" +
                                     AvError(error) + ")");
        // Emptying the encoder after each frame keeps it ready to accept the next one.
        Drain(write);
    }
    if (flush) {
        // A null frame makes the encoder give out the packets it has delayed.
        avcodec_send_frame(encoder, nullptr);
        Drain(write);
    }
}

void AudioEncoder::Drain(const Writer& write) {
    for (;;) {
        const int received = avcodec_receive_packet(encoder_.get(), packet_.get());
        // Either the encoder wants more input or it is fully flushed; both are a normal end.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        if (received < 0)
            throw std::runtime_error(std::string("the ") + encoder_->codec->name + " encoder failed (" +
                                     AvError(received) + ")");
        // The stream's time base is read for each packet because a muxer may change it when it
        // writes the header.
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        // The packet is reused in the next round, so the writer must take or copy its data before
        // it returns.
        write(packet_.get());
    }
}

// False for an unknown codec and for picture subtitles, such as those of DVDs, which lack the text
// property.
bool IsTextSubtitles(AVCodecID codec) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
    return descriptor != nullptr && descriptor->type == AVMEDIA_TYPE_SUBTITLE &&
           (descriptor->props & AV_CODEC_PROP_TEXT_SUB);
}

// The buffer of 1 << 20 bytes, 1 MiB, is the limit for one encoded subtitle.
SubtitleEncoder::SubtitleEncoder(const AVStream* input, const AVCodec* codec, AVStream* stream)
    : input_(input), stream_(stream), buffer_(1 << 20) {
    decoder_ = OpenDecoder(input);
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) throw std::bad_alloc();
    encoder_->time_base = AV_TIME_BASE_Q;
    // The styles of the decoded text (an ASS header), which the encoder starts from.
    if (decoder_->subtitle_header_size > 0) {
        // The encoder's context frees its header, so it needs a copy of its own; the extra zeroed
        // byte ends it as a string.
        encoder_->subtitle_header = static_cast<uint8_t*>(av_mallocz(decoder_->subtitle_header_size + 1));
        if (encoder_->subtitle_header == nullptr) throw std::bad_alloc();
        std::memcpy(encoder_->subtitle_header, decoder_->subtitle_header, decoder_->subtitle_header_size);
        encoder_->subtitle_header_size = decoder_->subtitle_header_size;
    }
    if (const int error = avcodec_open2(encoder_.get(), codec, nullptr); error < 0)
        throw std::runtime_error("cannot start the " + std::string(codec->name) + " encoder for " +
                                 DescribeStream(input) + " (" + AvError(error) + ")");
    avcodec_parameters_from_context(stream->codecpar, encoder_.get());
    stream->time_base = {1, 1000};
    packet_ = NewPacket();
}

std::string SubtitleEncoder::description() const {
    return DescribeStream(input_) + " encoded again as " + encoder_->codec->name;
}

void SubtitleEncoder::Write(AVPacket* packet, const Writer& write) {
    // Each packet is decoded and encoded on its own, so nothing is held back for the end.
    if (packet == nullptr) return;
    AVSubtitle subtitle{};
    int got = 0;
    if (const int error = avcodec_decode_subtitle2(decoder_.get(), &subtitle, &got, packet); error < 0)
        throw std::runtime_error("damaged subtitles in " + DescribeStream(input_) + " (" + AvError(error) + ")");
    if (!got) return;
    // As ffmpeg does: the time the text shows comes into the subtitle's time.
    if (subtitle.pts == AV_NOPTS_VALUE)
        subtitle.pts = packet->pts != AV_NOPTS_VALUE ? av_rescale_q(packet->pts, input_->time_base, AV_TIME_BASE_Q) : 0;
    // A pts of 2000000 with text shown from 500 to 3000 ms becomes 2500000 and 0 to 2500 ms. The
    // end must be reduced before the start is cleared.
    subtitle.pts += av_rescale_q(subtitle.start_display_time, {1, 1000}, AV_TIME_BASE_Q);
    subtitle.end_display_time -= subtitle.start_display_time;
    subtitle.start_display_time = 0;
    const int size = avcodec_encode_subtitle(encoder_.get(), buffer_.data(), int(buffer_.size()), &subtitle);
    // Both values are saved because avsubtitle_free clears the structure. It runs before the size
    // check, so a failed encoding frees the subtitle too.
    const int64_t pts = subtitle.pts;
    const uint32_t shown = subtitle.end_display_time;
    avsubtitle_free(&subtitle);
    if (size < 0) throw std::runtime_error("cannot encode " + DescribeStream(input_) + " (" + AvError(size) + ")");
    if (av_new_packet(packet_.get(), size) < 0) throw std::bad_alloc();
    std::memcpy(packet_->data, buffer_.data(), size);
    // Subtitles are not reordered, so the decoding time equals the presentation time.
    packet_->pts = packet_->dts = av_rescale_q(pts, AV_TIME_BASE_Q, stream_->time_base);
    packet_->duration = av_rescale_q(shown, {1, 1000}, stream_->time_base);
    packet_->stream_index = stream_->index;
    write(packet_.get());
    // Drops whatever the writer left in the packet, since av_new_packet would overwrite the
    // reference without freeing it.
    av_packet_unref(packet_.get());
}

}  // namespace vexlor::cli
