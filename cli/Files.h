// Where the tool's outputs go, and how they get there without harm: an output is never one of the
// inputs, one that exists is replaced only when the user said so, and a file is written to a
// temporary file beside it that is renamed over it only when complete, so that a full disk or a
// kill mid-write leaves the old file (or none) rather than half of a new one.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vexlor::cli {

// What to do with an output that exists: ask on a terminal (and refuse elsewhere), replace it
// (-y), or refuse (-n).
enum class Replace { kAsk, kYes, kNo };

// Standard input or output.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }

// Throws UsageError unless `path` names a PNG file (by its extension) or is "-".
void CheckPngName(const std::string& path);

// Checks, before any work, the outputs a run will write: none of them an input or named twice, none
// a folder; one that exists is asked about or refused by `replace`. Throws UsageError for a bad
// name, std::runtime_error for an output that is refused.
void CheckOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs, Replace replace);

// Writes `bytes` to `path` ("-": standard output) atomically. Throws std::runtime_error with the
// system's reason; the old file, if any, is then left as it was.
void WriteFile(const std::string& path, const std::string& bytes);

// A file written by a library that opens a path of its own (the video muxer): it writes into
// temporary(), a new file beside `path`, which Commit() renames over `path` when complete. Until
// then, and when the writer fails or the tool is interrupted, `path` is left as it was and the
// temporary file is removed. A path that is a device or a pipe is written into directly.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& temporary() const;
    // Flushes the finished file to the disk and puts it in place. Throws std::runtime_error.
    void Commit();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Removes the temporary files of writes in progress when the tool is interrupted, and makes a
// write past a file-size limit fail with a message instead of killing the tool.
void InstallSignalHandlers();

}  // namespace vexlor::cli
