// vexlor coloredge: glowing colour edges on black.
#include "cli/RadiusCommand.h"

namespace vexlor::cli {
namespace {

VEXLOR_COMMAND(RadiusCommand("coloredge", "glowing colour edges on black, the strongest edge at full brightness", "1",
                             "blur radius before the edges are found, 0 or more", &IVexlor::ColorEdge, "ColorEdge"));

}  // namespace
}  // namespace vexlor::cli
