#pragma once
// The service's own response when no monitor answers for a confirmed case:
// the detection line to the system log and the journal, the infected flag,
// and the forced power-off. It runs in a process of its own
// (quenvard-guardd --respond, the culprit on its standard input): it opens
// the store, the user database and the bus, any of which may lie on a file
// system whose opens the service holds, and the service must go on
// answering them meanwhile.

#include <string>

#include "guardlink/verbs.h"

namespace guard {

// Starts the helper; what went wrong, or "" when it runs.
std::string startFallbackResponse(const guardlink::Culprit& culprit);

// The helper's work (quenvard-guardd --respond): reads the culprit from
// standard input and responds; the exit code.
int runFallbackResponse();

// The response itself; the failures, one a line, or "" when all went well.
std::string respondWithoutMonitor(const guardlink::Culprit& culprit);

}  // namespace guard
