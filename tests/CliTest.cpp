// The vexlor tool, run as a user runs it.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ToolPath.h"

namespace {

struct Outcome {
    int status;
    std::string output;  // standard output and standard error together
};

Outcome RunTool(const std::string& arguments) {
    const std::string command = std::string(VEXLOR_CLI_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    Outcome outcome{-1, {}};
    if (pipe == nullptr) return outcome;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
    const int status = pclose(pipe);
#if defined(_WIN32)
    outcome.status = status;
#else
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return outcome;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        VEXLOR_SKIP_WITHOUT_TOOL();
        directory_ = std::filesystem::temp_directory_path() / ("vexlor-cli-" + std::to_string(getpid()));
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }
    std::string Path(const std::string& name) const { return (directory_ / name).string(); }

    static bool IsPng(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        char header[8] = {};
        file.read(header, 8);
        return file && std::string(header + 1, 3) == "PNG";
    }

    std::filesystem::path directory_;
};

TEST_F(Cli, LightRayOnTheSampleFrameWritesAPng) {
    const Outcome outcome = RunTool("lightray " + Path("rays.png"));
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(IsPng(Path("rays.png")));
}

TEST_F(Cli, LightRayReadsAPngAndRunsTheYuvPath) {
    ASSERT_EQ(RunTool("lightray --samples 1 --length 0 " + Path("plain.png")).status, 0);
    const Outcome outcome = RunTool("lightray --yuv --center-x 0.1 --center-y=0.9 " + Path("plain.png") + " " +
                                Path("yuv.png"));
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(IsPng(Path("yuv.png")));
}

TEST_F(Cli, HelpSaysWhatEachCommandAndOptionDoes) {
    const Outcome overview = RunTool("--help");
    EXPECT_EQ(overview.status, 0);
    EXPECT_NE(overview.output.find("lightray"), std::string::npos);
    const Outcome command = RunTool("lightray --help");
    EXPECT_EQ(command.status, 0);
    for (const char* option : {"--center-x", "--center-y", "--length", "--samples", "--yuv"})
        EXPECT_NE(command.output.find(option), std::string::npos) << option;
}

TEST_F(Cli, MistakesGiveOneLineAndAFailingExit) {
    const std::string cases[] = {
        "lightray --bogus " + Path("x.png"),
        "lightray --samples many " + Path("x.png"),
        "lightray --samples 65 " + Path("x.png"),
        "lightray " + Path("missing.png") + " " + Path("x.png"),
        "nosuchcommand " + Path("x.png"),
        "lightray",
    };
    for (const std::string& arguments : cases) {
        const Outcome outcome = RunTool(arguments);
        EXPECT_NE(outcome.status, 0) << arguments;
        EXPECT_EQ(outcome.output.find('\n'), outcome.output.size() - 1) << arguments << ": " << outcome.output;
        EXPECT_EQ(outcome.output.rfind("vexlor: ", 0), 0u) << outcome.output;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("x.png")));
}

TEST_F(Cli, EachBlurAndColourCommandWritesAPng) {
    const std::string runs[] = {
        "radialblur", "radialblur --center-x 0 --center-y 1 --strength 0.5", "gaussianblur", "gaussianblur --sigma 0.7",
        "gaussianblur --radius 0", "replacecolor", "replacecolor --yuv --from '#808080' --to 2040c0 --tolerance 90",
    };
    for (const std::string& run : runs) {
        const Outcome outcome = RunTool(run + " " + Path("out.png"));
        EXPECT_EQ(outcome.status, 0) << run << ": " << outcome.output;
        EXPECT_TRUE(IsPng(Path("out.png"))) << run;
        std::filesystem::remove(Path("out.png"));
    }
}

TEST_F(Cli, BlurAndColourCommandsRefuseValuesOutsideTheirRange) {
    const std::string cases[] = {
        "radialblur --strength 0.6", "radialblur --center-x 1.5", "gaussianblur --radius -1",
        "gaussianblur --sigma 0", "gaussianblur --sigma 400", "replacecolor --from 12345",
        "replacecolor --to 00ff0g", "replacecolor --tolerance 361",
    };
    for (const std::string& arguments : cases) {
        const Outcome outcome = RunTool(arguments + " " + Path("x.png"));
        EXPECT_EQ(outcome.status, 2) << arguments << ": " << outcome.output;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("x.png")));
}

}  // namespace
