#pragma once
// How the process keeps the memory it frees.

namespace korvan::os {

// One allocation pool for every thread of the process. The worker threads of a pass over every
// record (the order builds, the ZIP writer) would each get a pool of their own, and a pool keeps
// what its thread freed long after the thread ended: at a million records some 50 MB that the
// process holds for nothing. With one pool the next allocation takes it again. Called first thing,
// before any thread starts.
void shareOneAllocationPool();

}  // namespace korvan::os
