// The CPU library's choice of backend, once per process: its own, or the CUDA module beside it
// when the CUDA driver starts and sees a device, with VEXLOR_BACKEND overriding the choice. Each
// case runs a host process (vexlor_backend_probe) on a copy of the library in a folder of its own,
// with or without a stand-in module beside it, and with the loader finding a stand-in driver, the
// toolkit's stub driver (which starts no device), or none.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vexlor {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    std::string said;  // standard output and error
    std::string got;   // the probe's last line
};

class BackendChoice : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vexlor-backends-" + std::to_string(getpid()));
        fs::remove_all(root_);
        for (const char* folder : {"alone", "with-module", "fake-driver", "stub-driver"})
            fs::create_directories(root_ / folder);
        for (const char* folder : {"alone", "with-module"})
            fs::copy_file(fs::canonical(VEXLOR_LIBRARY_PATH), root_ / folder / "libvexlor.so");
        fs::copy_file(VEXLOR_FAKE_CUDA_MODULE, root_ / "with-module" / "libvexlor-cuda.so");
        fs::copy_file(VEXLOR_FAKE_CUDA_DRIVER, root_ / "fake-driver" / "libcuda.so.1");
        if (std::string(VEXLOR_CUDA_STUB_DRIVER).empty()) {
            stub_ = false;
        } else {
            fs::create_symlink(VEXLOR_CUDA_STUB_DRIVER, root_ / "stub-driver" / "libcuda.so.1");
        }
        // A machine with a CUDA driver of its own cannot be shown one without.
        void* driver = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
        systemDriver_ = driver != nullptr;
        if (driver != nullptr) dlclose(driver);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The probe on the library in `folder`, with the driver folder first on the loader's path.
    Outcome Probe(const char* folder, const char* driverFolder, const char* backend) const {
        const fs::path library = root_ / folder / "libvexlor.so";
        std::string command = "env";
        command += backend != nullptr ? std::string(" VEXLOR_BACKEND=") + backend : " -u VEXLOR_BACKEND";
        if (driverFolder != nullptr) command += " LD_LIBRARY_PATH=" + (root_ / driverFolder).string();
        command += std::string(" ") + VEXLOR_BACKEND_PROBE + " " + library.string() + " " +
                   (root_ / folder / "libvexlor-cuda.so").string() + " 2>&1";
        Outcome outcome;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return outcome;
        char line[4096];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            outcome.said += line;
            outcome.got = line;
        }
        pclose(pipe);
        if (!outcome.got.empty() && outcome.got.back() == '\n') outcome.got.pop_back();
        return outcome;
    }

    fs::path root_;
    bool stub_ = true, systemDriver_ = false;
};

TEST_F(BackendChoice, ADeviceAndTheModuleGiveTheModulesObjectsAndTheirReleaseGoesToIt) {
    for (const char* backend : {static_cast<const char*>(nullptr), "auto", "cuda"}) {
        const Outcome outcome = Probe("with-module", "fake-driver", backend);
        EXPECT_EQ(outcome.got, "module released") << (backend ? backend : "unset") << "\n" << outcome.said;
    }
}

TEST_F(BackendChoice, WithoutADeviceTheCpuBackendServesAndCudaAskedForIsRefusedWithTheReason) {
    struct Case {
        const char* what;
        const char* folder;
        const char* driver;
        const char* reason;  // in the message when cuda is asked for
    };
    std::vector<Case> cases = {{"the stub driver", "with-module", "stub-driver", "cuInit gives"},
                               {"a device but no module", "alone", "fake-driver", "the CUDA module cannot be loaded"}};
    if (!systemDriver_) cases.push_back({"no driver at all", "with-module", nullptr, "no CUDA driver"});
    if (!stub_) cases.erase(cases.begin());
    for (const Case& c : cases) {
        for (const char* backend : {static_cast<const char*>(nullptr), "auto"}) {
            const Outcome outcome = Probe(c.folder, c.driver, backend);
            EXPECT_EQ(outcome.said, "cpu\n") << c.what << ", " << (backend ? backend : "unset") << ": silently";
        }
        const Outcome forced = Probe(c.folder, c.driver, "cuda");
        EXPECT_EQ(forced.got, "none") << c.what;
        EXPECT_NE(forced.said.find("VEXLOR_BACKEND=cuda"), std::string::npos) << c.what << "\n" << forced.said;
        EXPECT_NE(forced.said.find(c.reason), std::string::npos) << c.what << "\n" << forced.said;
    }
}

TEST_F(BackendChoice, TheCpuBackendAskedForIsUsedWhateverTheMachineHas) {
    EXPECT_EQ(Probe("with-module", "fake-driver", "cpu").said, "cpu\n");
    const Outcome unknown = Probe("with-module", "fake-driver", "gpu");
    EXPECT_EQ(unknown.got, "none");
    EXPECT_NE(unknown.said.find("VEXLOR_BACKEND=gpu is none of cpu, cuda and auto"), std::string::npos)
        << unknown.said;
}

}  // namespace
}  // namespace vexlor
