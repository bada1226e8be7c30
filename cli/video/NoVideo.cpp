// The tool built without FFmpeg's libraries: pictures only.
#include "cli/Errors.h"
#include "cli/video/Video.h"

namespace vexlor::cli {

bool VideoSupported() { return false; }

// Refuses the job with a usage error that names its input.
void RunVideo(const options::Chain&, const VideoJob& job) {
    throw UsageError(job.input + ": this vexlor was built without FFmpeg's libraries and takes PNG pictures only");
}

bool IsImageSequence(const std::string&) { return false; }

// Hands the pattern back unchanged: IsImageSequence above answers false for every name, so there
// is no numbering here to resolve.
std::string FirstNumberedPicture(const std::string& pattern) { return pattern; }

bool IsVideoFile(const std::string&) { return false; }

void JoinParts(const std::vector<std::string>&, const std::string&) {
    throw UsageError("this vexlor was built without FFmpeg's libraries and cannot join videos");
}

}  // namespace vexlor::cli
