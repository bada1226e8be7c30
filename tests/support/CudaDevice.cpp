// In the CUDA build, the tests need a CUDA device: without one every test is skipped, and the run
// says why.
#include <cuda_runtime.h>
#include <gtest/gtest.h>

namespace {

class CudaDevice : public ::testing::Environment {
public:
    void SetUp() override {
        int devices = 0;
        const cudaError_t error = cudaGetDeviceCount(&devices);
        if (error != cudaSuccess || devices == 0) {
            std::printf("no CUDA device (%s): every test is skipped\n",
                        error != cudaSuccess ? cudaGetErrorString(error) : "none found");
            GTEST_SKIP() << "no CUDA device";
        }
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new CudaDevice);

}  // namespace
