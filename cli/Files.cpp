/*
 * Checks output names before work starts and then writes each picture so that its target is never
 * seen half written. Bytes for a regular file go to a temporary file in the same folder, which is
 * synced and renamed over the target; standard output, devices and pipes are written directly.
 * WriteFile does this for bytes in memory, OutputFile for a writer that needs a file name. Both
 * register their temporary files in one table, from which the signal handler removes them, so the
 * handlers have to be installed before writing begins.
 */
#include "cli/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

#include "cli/Errors.h"

namespace vexlor::cli {
namespace {

namespace fs = std::filesystem;

// The temporary files being written, for the signal handler to remove.
std::array<std::atomic<char*>, 256> temporaries{};

// Runs inside a signal, so it only reads atomics and calls unlink; the table holds bare char
// pointers because a string could be caught in the middle of a change.
void RemoveTemporaries(int signal) {
    for (std::atomic<char*>& slot : temporaries)
        if (char* path = slot.load()) unlink(path);
    // With the default action restored, the raised signal ends the process, and the parent sees
    // the true cause: a shell reports 130 for SIGINT.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Holds the path of a temporary file, registered with the signal handler, and removes the file
// unless it was renamed into place.
class Temporary {
public:
    explicit Temporary(std::string path) : path_(std::move(path)) {
        // Takes the first empty slot; the compare-and-exchange keeps two threads from claiming the
        // same one. The slot points into path_, which must therefore not change or move while
        // registered, hence no copying. With all 256 slots taken, only the destructor removes the
        // file.
        for (std::atomic<char*>& slot : temporaries) {
            char* expected = nullptr;
            if (slot.compare_exchange_strong(expected, path_.data())) {
                slot_ = &slot;
                break;
            }
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        // The file goes before its slot is cleared, so a signal between the two steps still finds
        // the path.
        if (!kept_) unlink(path_.c_str());
        if (slot_ != nullptr) slot_->store(nullptr);
    }
    const std::string& path() const { return path_; }
    void Keep() {
        kept_ = true;
        if (slot_ != nullptr) slot_->store(nullptr);
    }

private:
    std::string path_;
    std::atomic<char*>* slot_ = nullptr;
    bool kept_ = false;
};

// write may take only part of the bytes, so the loop goes on from where it stopped; a call
// interrupted by a signal is simply repeated.
void WriteAll(int fd, const std::string& bytes, const std::string& what) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) throw std::runtime_error(SystemError("cannot write " + what, errno));
        done += static_cast<std::size_t>(written);
    }
}

mode_t NewFileMode() {
    static const mode_t mode = [] {
        // The umask can only be read by setting another, so it is put back at once, and the static
        // makes this happen a single time. A mask of 022 gives the mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~mask;
    }();
    return mode;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Device and inode numbers also match for hard and symbolic links. If either file does not exist,
// the resolved paths are compared instead.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    if (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    std::error_code ignored;
    return fs::weakly_canonical(fs::absolute(a), ignored) == fs::weakly_canonical(fs::absolute(b), ignored);
}

// Asks on the terminal whether to replace `path`.
bool UserAgrees(const std::string& path) {
    std::cerr << "vexlor: " << path << " exists. Replace it? [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace

std::string SystemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

void CheckPngName(const std::string& path) {
    // A device or a pipe (/dev/null, /dev/stdout) is written into whatever its name.
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return;
    if (!IsStandardStream(path) && Lower(fs::path(path).extension().string()) != ".png")
        throw UsageError(path + ": vexlor writes PNG pictures only; give the output a .png name, or - for standard "
                         "output");
}

void CheckOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs, Replace replace) {
    std::set<fs::path> seen;
    bool inputIsStandard = false;
    // A picture read from standard input uses up the stream that an answer would come from, so the
    // question below is then not asked.
    for (const std::string& input : inputs) inputIsStandard = inputIsStandard || IsStandardStream(input);
    for (const std::string& output : outputs) {
        if (IsStandardStream(output)) {
            if (isatty(STDOUT_FILENO))
                throw UsageError("standard output is a terminal: redirect it to a file or a pipe, or name a file");
            if (!seen.insert("-").second) throw UsageError("standard output is named twice as an output");
            continue;
        }
        std::error_code ignored;
        // Resolved paths are compared, so "a.png" and "./a.png" count as the same output.
        if (!seen.insert(fs::weakly_canonical(fs::absolute(output), ignored)).second)
            throw UsageError(output + " is named twice as an output");
        for (const std::string& input : inputs)
            if (!IsStandardStream(input) && SameFile(input, output))
                throw UsageError(output + " is also an input; vexlor never writes over a picture it reads");

        struct stat status {};
        if (stat(output.c_str(), &status) != 0) {
            // A missing file is the good case; any other reason, such as a folder that may not be
            // searched, is reported now and not after the work.
            if (errno != ENOENT) throw std::runtime_error(SystemError("cannot look at " + output, errno));
            continue;
        }
        if (S_ISDIR(status.st_mode)) throw UsageError(output + " is a folder, not a PNG file");
        if (!S_ISREG(status.st_mode)) continue;  // a device or a pipe is written into, not replaced
        if (replace == Replace::kYes) continue;
        if (replace == Replace::kNo) throw std::runtime_error(output + " exists; not replaced (-n)");
        // The question goes to standard error and the answer comes from standard input, so both
        // must be terminals.
        if (!inputIsStandard && isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
            if (!UserAgrees(output)) throw std::runtime_error(output + " exists; not replaced");
        } else {
            throw std::runtime_error(output + " exists; give -y to replace it");
        }
    }
}

namespace {

// A temporary file beside `target`, open as `fd`, with the mode the target has or a new file gets.
struct TemporaryBeside {
    std::string target;
    bool exists = false;
    int fd = -1;
    std::unique_ptr<Temporary> temporary;

    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // Whether the target existed is remembered for Commit.
    explicit TemporaryBeside(const std::string& path) : target(path) {
        struct stat status {};
        exists = stat(path.c_str(), &status) == 0;
        const fs::path where(path);
        // A bare name like "out.png" has no parent path, so "." stands in for it.
        const fs::path folder = where.parent_path().empty() ? fs::path(".") : where.parent_path();
        std::string name = (folder / ("." + where.filename().string() + ".vexlor-XXXXXX")).string();
        fd = mkstemp(name.data());
        if (fd < 0)
            throw std::runtime_error(SystemError("cannot create a temporary file in " + folder.string(), errno));
        // Only now does the name exist: mkstemp has replaced the X's in place.
        temporary = std::make_unique<Temporary>(name);
        if (fchmod(fd, exists ? (status.st_mode & 07777) : NewFileMode()) != 0) {
            close(fd);
            throw std::runtime_error(SystemError("cannot set the mode of " + name, errno));
        }
    }

    // Syncs and closes the file, then renames it over the target.
    void Commit() {
        // Taking the descriptor out of fd keeps the destructor from closing it a second time.
        const int descriptor = std::exchange(fd, -1);
        // The data must reach the disk before the new name does; otherwise a crash could leave an
        // empty or cut-off file under the target's name.
        if (descriptor >= 0 && fsync(descriptor) != 0) {
            const int error = errno;
            close(descriptor);
            throw std::runtime_error(SystemError("cannot write " + target, error));
        }
        if (descriptor >= 0 && close(descriptor) != 0)
            throw std::runtime_error(SystemError("cannot write " + target, errno));
        const std::string& name = temporary->path();
        // A file that appeared since the outputs were checked is not replaced unasked.
        if (!exists && renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            temporary->Keep();
            return;
        }
        // Other failures, such as a file system that does not know RENAME_NOREPLACE, go on to the
        // plain rename.
        if (!exists && errno == EEXIST)
            throw std::runtime_error(target + " appeared while vexlor was writing it; not replaced");
        if (rename(name.c_str(), target.c_str()) != 0)
            throw std::runtime_error(SystemError("cannot move the finished file to " + target, errno));
        temporary->Keep();
    }

    ~TemporaryBeside() {
        if (fd >= 0) close(fd);
    }
};

// False for a name that does not exist, so new files take the temporary route.
bool IsDeviceOrPipe(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

}  // namespace

void WriteFile(const std::string& path, const std::string& bytes) {
    if (IsStandardStream(path)) {
        WriteAll(STDOUT_FILENO, bytes, "standard output");
        return;
    }
    if (IsDeviceOrPipe(path)) {
        // Opened in place, as a rename would put a regular file where the device or pipe was.
        const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error(SystemError("cannot open " + path, errno));
        try {
            WriteAll(fd, bytes, path);
        } catch (...) {
            close(fd);
            throw;
        }
        if (close(fd) != 0) throw std::runtime_error(SystemError("cannot write " + path, errno));
        return;
    }
    // If writing throws, the destructors close and remove the temporary file, and the target keeps
    // its old content.
    TemporaryBeside file(path);
    WriteAll(file.fd, bytes, path);
    file.Commit();
}

// Exactly one member is in use: `direct` for a path written straight into, `file` otherwise.
struct OutputFile::State {
    std::string direct;  // a device or a pipe
    std::unique_ptr<TemporaryBeside> file;
};

OutputFile::OutputFile(const std::string& path) : state_(std::make_unique<State>()) {
    if (IsDeviceOrPipe(path)) {
        state_->direct = path;
        return;
    }
    state_->file = std::make_unique<TemporaryBeside>(path);
    // Closed at once, because the writer opens the file itself by the name that temporary()
    // returns.
    close(std::exchange(state_->file->fd, -1));
}

// Defined here, where State is complete, as the unique_ptr needs to delete it.
OutputFile::~OutputFile() = default;

const std::string& OutputFile::temporary() const {
    return state_->file ? state_->file->temporary->path() : state_->direct;
}

void OutputFile::Commit() {
    if (!state_->file) return;
    // The writer has closed the file: open it again to sync it.
    const int fd = open(state_->file->temporary->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(SystemError("cannot write " + state_->file->target, errno));
    // Handing over the descriptor lets the shared Commit sync, close and rename as it does for
    // WriteFile.
    state_->file->fd = fd;
    state_->file->Commit();
}

void InstallSignalHandlers() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, RemoveTemporaries);
    // A write past a file-size limit or into a closed pipe then fails with its reason.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace vexlor::cli
