// A stand-in for the CUDA driver (libcuda.so.1) that starts and reports one device, so that the
// choice of backend can be tested without a GPU.
extern "C" __attribute__((visibility("default"))) int cuInit(unsigned int) { return 0; }

extern "C" __attribute__((visibility("default"))) int cuDeviceGetCount(int* count) {
    *count = 1;
    return 0;
}
