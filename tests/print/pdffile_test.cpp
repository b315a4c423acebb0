// The PDF file printer beside the printer queues: listed last, never the default while the queues
// have one, and the default of a machine without any queue is none (the choice marks the first).

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "platform/print/printer.h"

using namespace korvan;

TEST(PdfFilePrinter, IsListedAfterTheQueuesAndNeverTheDefault) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    struct Case {
        const char* what;
        std::vector<Bytes> queues;
        Bytes queueDefault;
        std::vector<Bytes> names;
    } cases[] = {
        {"no queue at all", {}, "", {"PDF-Datei"}},
        {"a queue with its default", {"Laser", "Etiketten"}, "Laser", {"Laser", "Etiketten", "PDF-Datei"}},
        {"queues without a default", {"Laser"}, "", {"Laser", "PDF-Datei"}},
    };
    for (const Case& c : cases) {
        auto source = print::withPdfFilePrinter(print::pdfFolderSource(dir, c.queues, c.queueDefault));
        EXPECT_EQ(source->names(), c.names) << c.what;
        EXPECT_EQ(source->defaultName(), c.queueDefault) << c.what;
        auto device = source->open(Bytes(print::kPdfFilePrinter));
        ASSERT_TRUE(device) << c.what;
        EXPECT_EQ(device->paperSize()[0], 2100) << c.what << ": A4";
        if (!c.queues.empty()) {
            EXPECT_TRUE(source->open(c.queues.front())) << c.what;
        }
    }
}
