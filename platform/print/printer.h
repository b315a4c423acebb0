#pragma once
// Printers. A printer source knows the installed printers and their default and opens a printer
// by its device name; the program's source is CUPS (through Qt's printer list), tests install a
// source that writes every document as a PDF file of its own. A printer reports its paper in
// 0.1 mm and runs one document (print job) at a time: startDoc ... newPage ... endDoc.
//
// Device names and titles are code page 850, like every text of the program; they are converted at
// this edge.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

class QPainter;
class QPaintDevice;

namespace korvan::print {

// {width, height, printable left, printable bottom, printable right, printable top}, in 0.1 mm from
// the bottom-left corner of the paper.
using PaperSize = std::array<int, 6>;

// A document that goes into a file which could not be written: the file and the system's error
// number (0 when the failure had none).
struct FileFailure {
    std::filesystem::path file;
    int osCode = 0;
};

// Where one document goes while it is printed.
class Job {
public:
    virtual ~Job() = default;
    virtual QPaintDevice& device() = 0;
    virtual bool newPage() = 0;
    // Finishes the document; false when the printer refused it or its file could not be written.
    virtual bool finish() = 0;
    // After finish() answered false: the file that could not be written; nothing when a printer
    // refused the document.
    virtual std::optional<FileFailure> fileFailure() const { return std::nullopt; }
    // A job that paints nothing (a layout run that keeps only the space's draw log): the printer
    // runs the document without a painter.
    virtual bool painted() const { return true; }
};

// One printer as its source opens it.
class Device {
public:
    virtual ~Device() = default;
    virtual Bytes name() const = 0;
    virtual PaperSize paperSize() const = 0;
    // A device that answers font metrics at the printer's resolution, also between jobs.
    virtual QPaintDevice& metrics() = 0;
    // Starts a document; nothing when the printer refuses it.
    virtual std::unique_ptr<Job> start(const Bytes& title) = 0;
    // The name a device that writes a file proposes for the next document (code page 850; empty:
    // the document's title). Printers ignore it.
    virtual void proposeFileName(const Bytes&) {}
};

class PrinterSource {
public:
    virtual ~PrinterSource() = default;
    // The installed printers' device names; empty when none is installed.
    virtual std::vector<Bytes> names() = 0;
    // The default printer's device name; empty when there is none.
    virtual Bytes defaultName() = 0;
    virtual std::unique_ptr<Device> open(const Bytes& name) = 0;
};

// The source in force: CUPS unless a test installed another. setPrinterSource(nullptr) puts CUPS
// back; answers the previous one.
PrinterSource& printerSource();
std::shared_ptr<PrinterSource> setPrinterSource(std::shared_ptr<PrinterSource> source);

// The printers of CUPS as Qt lists them.
std::shared_ptr<PrinterSource> cupsSource();

// The printer that writes a document into a PDF file the user names; every desktop has one, also
// without any CUPS queue.
inline constexpr std::string_view kPdfFilePrinter = "PDF-Datei";

// The printers of `inner` and, after them, the PDF file printer (the default stays inner's). Each
// document asks for its file with the save dialog, starting in the working folder with the
// document's title as the proposed name; when the dialog is cancelled the document runs without
// painting and goes nowhere. The program's source is this over CUPS.
std::shared_ptr<PrinterSource> withPdfFilePrinter(std::shared_ptr<PrinterSource> inner);

// Printers that write each document into the folder as "<printer>-<nnn>.pdf" (nnn counting the
// documents of the source from 001): A4 portrait, 5 mm margins all round, the document's title in
// the PDF's metadata.
std::shared_ptr<PrinterSource> pdfFolderSource(const std::filesystem::path& folder, std::vector<Bytes> names,
                                               Bytes defaultName);

// A printer of the source in force. An empty name gives the default printer; a name the source
// does not know gives an unconfigured printer (no paper, every document refused).
class Printer {
public:
    explicit Printer(const Bytes& name = {});
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    Bytes deviceName() const;
    PaperSize paperSize() const;
    // The printable area's size in 0.1 mm.
    int printableWidth() const;
    int printableHeight() const;

    // Starts a document (one print job); false when the printer refused it. A document still
    // running is ended first.
    // fileName: what a device that writes a file proposes as the file's name (empty: the title).
    bool startDoc(const Bytes& title, const Bytes& fileName = {});
    bool newPage();
    // Ends the document; false when the printer refused it or its file could not be written.
    bool endDoc();
    // After endDoc answered false: the file the document could not be written into (a folder that
    // is gone, a full disk); nothing when a printer refused it.
    const std::optional<FileFailure>& fileFailure() const { return fileFailure_; }
    // Drops the running document without handing it to the printer (a print broken off by an error).
    void abortDoc();
    bool inDoc() const { return job_ != nullptr; }
    // The page of the running document, from 1; 0 between documents.
    int page() const { return page_; }
    // The painter of the running document, nullptr between documents and for a job that paints
    // nothing.
    QPainter* painter() const { return painter_.get(); }
    // Device pixels per 0.1 mm of the running document (or of the metrics device).
    double scale() const;
    QPaintDevice* metrics() const;

    // Drawing a presentation space holds back (texts gathered into one run per font) reaches the
    // page through these: each is called while the painter is still on the page, before the page
    // is given up (a new page, the end or the drop of the document). Answers the hook's number.
    int addPageEndHook(std::function<void()> hook);
    void removePageEndHook(int number);

private:
    void pageEnds();

    std::unique_ptr<Device> device_;
    PaperSize paper_{};   // the device's paper, asked once
    double scale_ = 1.0;  // of the painter's device while a document runs, else of the metrics device
    std::unique_ptr<Job> job_;
    std::optional<FileFailure> fileFailure_;
    std::unique_ptr<QPainter> painter_;
    int page_ = 0;
    std::vector<std::pair<int, std::function<void()>>> pageEndHooks_;
    int hooksMade_ = 0;
};

}  // namespace korvan::print
