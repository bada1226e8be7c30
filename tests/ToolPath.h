// The vexlor tool, for the tests that run it. Where it is not built (Windows builds, for want of
// libpng) VEXLOR_CLI_PATH is empty and those tests are skipped.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

namespace vexlor::testing {
inline constexpr std::string_view kToolPath = VEXLOR_CLI_PATH;
}  // namespace vexlor::testing

#define VEXLOR_SKIP_WITHOUT_TOOL()                 \
    if (::vexlor::testing::kToolPath.empty()) \
    GTEST_SKIP() << "the vexlor tool is not built for this target"
