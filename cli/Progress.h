// A progress line on standard error for work that takes more than a second: done of total, the
// rate and the time left, redrawn a few times a second. Nothing is drawn when standard error is
// not a terminal or the user said --quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vexlor::cli {

class Progress {
public:
    // `total` 0: not known. `unit` names what is counted ("frames").
    Progress(int64_t total, std::string unit, bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(int64_t done);
    // Ends the line, so that what follows starts on a line of its own.
    void Finish();

    // True when a progress line would be drawn: standard error is a terminal and not --quiet.
    static bool Wanted(bool quiet);

private:
    using Clock = std::chrono::steady_clock;
    int64_t total_;
    std::string unit_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
};

}  // namespace vexlor::cli
