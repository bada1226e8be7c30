/*
 * Runs numbered work items on a small pool of threads and writes the messages they cause. The
 * workers draw indices from one atomic counter, so a slow item holds up just its own worker. The
 * calling thread is one of the workers, and a failed item is counted while the others go on.
 */
#include "cli/Tool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cli/Progress.h"

namespace vexlor::cli {
namespace {

std::mutex reportLock;

struct VexlorDeleter {
    void operator()(IVexlor* vexlor) const { ReleaseVexlor(vexlor); }
};

}  // namespace

void Report(const std::string& line) {
    // Held over both writes, so that another Report cannot come between the clearing and the
    // message.
    const std::lock_guard<std::mutex> lock(reportLock);
    // Over a progress line, which the next update draws again below.
    if (isatty(STDERR_FILENO)) std::fputs("\r\33[K", stderr);
    std::fprintf(stderr, "vexlor: %s\n", line.c_str());
}

void ReportNotes(const std::string& picture, const options::Notes& notes) {
    for (const std::string& note : notes) Report(picture + ": note: " + note);
}

std::size_t RunInParallel(std::size_t count, int jobs, const std::function<std::string(std::size_t)>& name,
                          const std::function<void(std::size_t, IVexlor&)>& work, bool progress) {
    std::atomic<std::size_t> next{0}, failed{0};
    Progress line(static_cast<int64_t>(count), "pictures", progress && count > 1);
    std::mutex lineLock;
    std::size_t done = 0;
    auto worker = [&] {
        std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
        for (std::size_t i; (i = next++) < count;) {
            try {
                // Thrown inside the loop, so that an item taken without an effect object is
                // counted as failed.
                if (!vexlor) throw std::runtime_error("the library could not make an effect object (out of memory)");
                work(i, *vexlor);
            } catch (const std::exception& error) {
                Report(name(i) + ": " + error.what());
                ++failed;
            }
            // Progress has no lock of its own, and `done` is shared as well.
            const std::lock_guard<std::mutex> lock(lineLock);
            line.Update(static_cast<int64_t>(++done));
        }
    };
    const std::size_t threads = std::min<std::size_t>(count, std::max(jobs, 1));
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& thread : pool) thread.join();
    return failed;
}

}  // namespace vexlor::cli
