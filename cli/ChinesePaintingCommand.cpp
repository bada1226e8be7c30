// vexlor chinesepainting: a soft monochrome wash on warm paper.
#include "cli/RadiusCommand.h"

namespace vexlor::cli {
namespace {

VEXLOR_COMMAND(RadiusCommand("chinesepainting",
                             "a soft monochrome wash on warm paper, its contrast pivoting on the mean tone", "3",
                             "blur radius of the wash in pixels, 0 or more", &IVexlor::ChinesePainting,
                             "ChinesePainting"));

}  // namespace
}  // namespace vexlor::cli
