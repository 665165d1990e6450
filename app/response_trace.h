#pragma once
// Where the time of a response goes, for the benchmarks: with
// QUENVARD_RESPONSE_TRACE=FILE each step appends "STEP NANOSECONDS" to FILE,
// on the steady clock that every process of the machine shares. Unset, a step
// costs one test of a flag.

namespace app {

void traceResponseStep(const char* step);

}  // namespace app
