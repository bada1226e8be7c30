// The tests link the library's objects into the program, where the library's DllMain is not
// called: the program's start stands in for the library's load.
#include "runtime/Platform.h"

namespace {

struct LoadedWithTheProgram {
    LoadedWithTheProgram() { vexlor::platform::LibraryLoaded(); }
} loadedWithTheProgram;

}  // namespace
