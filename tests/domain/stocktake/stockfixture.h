#pragma once
// The stock file builders and the two looks at a finished file (tests/support), under the names the
// stocktaking's tests and the dialog tests of other folders use.
#include "support/dbfview.h"
#include "support/stockfile.h"

namespace korvan::domain::stocktake::testing {

using korvan::testing::expectUntouchedExcept;
using korvan::testing::makeStockFolder;
using korvan::testing::RawDbf;
using korvan::testing::readerCounts;
using korvan::testing::readerDigest;
using korvan::testing::readerDigests;
using korvan::testing::ReaderRows;
using korvan::testing::readWithDbfread;
using korvan::testing::stockFields;
using korvan::testing::StockLayout;
using korvan::testing::StockRec;
using korvan::testing::writeStockFile;

}  // namespace korvan::domain::stocktake::testing
