#pragma once
// The pool tables the tests build live beside the window-free pool tests; the dialog tests (and the
// counting tests that scan from the pool) reach them here.
#include "domain/pool/poolfixture.h"
