// The tool built without FFmpeg's libraries: pictures only.
#include "cli/Errors.h"
#include "cli/video/Video.h"

namespace vexlor::cli {

bool VideoSupported() { return false; }

void RunVideo(const options::Chain&, const VideoJob& job) {
    throw UsageError(job.input + ": this vexlor was built without FFmpeg's libraries and takes PNG pictures only");
}

}  // namespace vexlor::cli
