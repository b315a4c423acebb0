/*
 * Limits glibc malloc to one arena shared by every thread.
 */
#include "platform/os/memory.h"

#include <malloc.h>

namespace korvan::os {

void shareOneAllocationPool() { mallopt(M_ARENA_MAX, 1); }

}  // namespace korvan::os
