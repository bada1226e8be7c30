// Videos in the tool: a file that FFmpeg's libraries decode, or raw frames on standard input, goes
// frame by frame through a chain of effects into a video file or raw frames on standard output.
// Decoding, the effects and encoding run on three threads with small queues between them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options/Chain.h"

namespace vexlor::cli {

struct VideoJob {
    std::string input;   // "-": raw frames on standard input
    std::string output;  // "-": raw frames on standard output
    // Raw frames: their size on standard input, their byte order and frame rate.
    int32_t rawWidth = 0, rawHeight = 0;
    bool rawRgba = false;
    double rawRate = 25;
    // The encoder: by name, or the output format's own; its quality settings, when given.
    std::string codec, bitrate, preset;
    int64_t crf = -1;
    // The part to work on: frames from `start` seconds, at most `frames` of them and `duration` seconds.
    int64_t frames = -1;
    double start = 0, duration = -1;
    // One part of `partCount`, split at key frames (1-based; 0: the whole video). A part keeps
    // the video's own timestamps, so that `vexlor join` puts the parts together as one run makes.
    int partIndex = 0, partCount = 0;
    bool yuv = false;  // the frames go to the methods' YUV paths as YUV frames
    // The streams besides the video: ffmpeg's -map specifiers ("0:a:1", "-0:s"), -an, -sn, -dn,
    // and the encoder of audio the output format cannot hold (default: the format's own).
    std::vector<std::string> maps;
    bool noAudio = false, noSubtitles = false, noData = false;
    std::string audioCodec;
    bool progress = false, verbose = false, quiet = false;
    int64_t maxPixels = 0;
};

// False in a build without FFmpeg's libraries.
bool VideoSupported();

// Throws UsageError for a job that cannot run (an unknown codec, an output name of no video
// format), before anything is read or written, and std::runtime_error when the video cannot be
// read, processed or written; the output is then left as it was.
// Each frame goes through the chain at its time in seconds from the first frame.
void RunVideo(const options::Chain& chain, const VideoJob& job);

// Whether `path` names a numbered sequence of pictures, a printf pattern like frames/f%04d.png.
bool IsImageSequence(const std::string& path);

// The first picture a numbered OUTPUT writes (frames/f0001.png for frames/f%04d.png).
std::string FirstNumberedPicture(const std::string& pattern);

// Whether `path` is a file that FFmpeg's libraries read as a video (not a PNG picture): false in
// a build without them.
bool IsVideoFile(const std::string& path);

// `vexlor join PART... OUTPUT`: the parts of one video made with --part, in order, put together
// into OUTPUT without encoding anything again. Throws UsageError or std::runtime_error as
// RunVideo does.
void JoinParts(const std::vector<std::string>& parts, const std::string& output);

}  // namespace vexlor::cli
