#pragma once
// docpager: pages through the package's four documents, one after another.

#include "platform/platform.h"

namespace docpager {

// The program's entry point. It shows READ-ME.DOC, FOL-GLY.DOC, IMPROVE.DOC
// and OTH-PGMS.DOC from the current directory in that order, then ends
// through DOS terminate with code 0 and returns that code.
int run(platform::Platform& platform);

}  // namespace docpager
