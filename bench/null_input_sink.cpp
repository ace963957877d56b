// The benchmark's input sink: the platform's two input calls, handed to functions that do
// nothing (in a translation unit of their own, so that they stay real calls in every benchmarked
// path).
#include "bench/null_input_sink.h"

#include "platform/input_sink.h"

namespace {

void placeNowhere(int32_t, int32_t) {}
void pressNothing(DWORD, DWORD, DWORD, DWORD, DWORD) {}

const InputSink kNowhere = {.setCursorPos = placeNowhere, .mouseEvent = pressNothing};

} // namespace

void benchUseNullInputSink() {
    platformInstallInputSink(&kNowhere);
}
