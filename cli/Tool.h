// What the tool's commands share: the settings every command takes, and the running of pictures
// in parallel, each worker with an effect object of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "cli/Files.h"
#include "options/Effect.h"

namespace vexlor::cli {

struct Settings {
    Replace replace = Replace::kAsk;
    int64_t maxPixels = 0;
    int jobs = 1;
    int compression = 1;   // of PNG outputs, 0..9
    bool verbose = false;  // report the time of reading, the effect and writing
    bool progress = false; // draw a progress line
};

// Writes one line to standard error, "vexlor: " first; safe from several threads.
void Report(const std::string& line);

// Reports the notes of an effect run on `picture`.
void ReportNotes(const std::string& picture, const options::Notes& notes);

// Runs work(i, vexlor) for i in 0..count-1 on up to `jobs` threads. A failure of one item is
// reported, as name(i) and the reason, and the others go on. Returns how many failed. Several
// items show a progress line when `progress`.
std::size_t RunInParallel(std::size_t count, int jobs, const std::function<std::string(std::size_t)>& name,
                          const std::function<void(std::size_t, IVexlor&)>& work, bool progress = false);

}  // namespace vexlor::cli
