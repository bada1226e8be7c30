/*
 * Draws a status line that overwrites itself. Update takes the rate from the time since
 * construction, and Finish ends the line if one was drawn. The destructor calls Finish, so an
 * exception does not leave the cursor in mid-line.
 */
#include "cli/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace vexlor::cli {

Progress::Progress(int64_t total, std::string unit, bool enabled)
    : total_(total), unit_(std::move(unit)), enabled_(enabled) {}

Progress::~Progress() { Finish(); }

bool Progress::Wanted(bool quiet) { return !quiet && isatty(STDERR_FILENO); }

void Progress::Update(int64_t done) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Work shorter than a second stays silent. After that, redraws are at least 250 ms apart.
    if (elapsed < 1.0 || now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double rate = done / elapsed;
    char line[160];
    if (total_ > 0) {
        // With 50 of 200 done after 10 s, the rate is 5.0 per second and (200 - 50) / 5 = 30 s are
        // left.
        const double left = rate > 0 && done < total_ ? (total_ - done) / rate : 0;
        std::snprintf(line, sizeof line, "%lld of %lld %s (%d%%), %.1f %s/s, %.0f s left",
                      static_cast<long long>(done), static_cast<long long>(total_), unit_.c_str(),
                      static_cast<int>(100 * done / total_), rate, unit_.c_str(), left);
    } else {
        std::snprintf(line, sizeof line, "%lld %s, %.1f %s/s", static_cast<long long>(done), unit_.c_str(), rate,
                      unit_.c_str());
    }
    // \33[K clears what a longer line before left.
    std::fprintf(stderr, "\rvexlor: %s\33[K", line);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Finish() {
    if (!drawn_) return;
    std::fputc('\n', stderr);
    drawn_ = false;
}

}  // namespace vexlor::cli
