#pragma once
// What a program is given when it starts: the two service sets it may call.

#include "platform/bios.h"
#include "platform/dos.h"

namespace platform {

struct Platform {
  Dos& dos;
  Bios& bios;
};

// The entry point every program provides. It returns the code it passed to
// DOS terminate; the machine may instead end the run by a power cut.
using ProgramEntry = int (*)(Platform& platform);

}  // namespace platform
