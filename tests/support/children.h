#pragma once
// Processes a test forks end with the test process, however it ends (a crash, or CTest's SIGKILL at
// the test's time limit): every child that the test process forks gets the parent-death signal
// SIGKILL (tests/support/children.cpp, linked into every test program). Only the test process's own
// children: a child's children are its business (it ends them or leaves them on purpose, as a
// double fork that detaches a program does). Window-free.

namespace korvan::testsupport {

// Makes this process the one whose forked children end with it (by default the process that
// started the test program); for a forked child that stands in for a test process.
void forkedChildrenEndWithThisProcess();

}  // namespace korvan::testsupport
