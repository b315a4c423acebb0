/*
 * Offers the program's printers through one replaceable PrinterSource: the CUPS printers, a folder
 * that turns each print into a numbered PDF file, and an added entry that asks the user for a PDF
 * file. A source opens a Device by name; the device reports its paper, lends a paint device for
 * measuring, and starts one Job per document. PDF and CUPS jobs draw into an in-memory buffer that
 * is written to a file or handed to lp only when the job finishes. Printer ties these together: it
 * opens the named or default device, holds a QPainter on the job's device from startDoc to endDoc,
 * and runs page-end hooks before each page break. The zlib packing done at page breaks and at the
 * end runs under FastPageCompression.
 */
#include "platform/print/printer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/print/pagecompression.h"
#include "platform/ui/events.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"

namespace korvan::print {

namespace {

QString fromCp(const Bytes& s) { return ui::qs(s); }
Bytes toCp(const QString& s) { return ui::fromQs(s); }

// Rounds millimetres to whole tenths, e.g. 210 mm gives 2100 and 4.96 mm gives 50.
int tenths(double mm) { return int(std::lround(mm * 10.0)); }

// Device units per tenth of a millimetre: an inch is 254 tenths, so 1200 dpi gives about 4.72.
// Without a device the scale is 1.0.
double scaleOf(const QPaintDevice* d) { return d ? d->logicalDpiX() / 254.0 : 1.0; }

// Six tenths of a millimetre: full width and height, then the printable area's left, bottom, right
// and top, measured from the paper's lower left corner. A4 with 5 mm margins gives {2100, 2970,
// 50, 50, 2050, 2920}.
PaperSize paperOf(const QPageLayout& layout) {
    const QRectF full = layout.fullRect(QPageLayout::Millimeter);
    const QRectF paint = layout.paintRect(QPageLayout::Millimeter);
    return {tenths(full.width()),  tenths(full.height()),
            tenths(paint.left()),  tenths(full.height() - paint.bottom()),
            tenths(paint.right()), tenths(full.height() - paint.top())};
}

// ---- PDF files ---------------------------------------------------------------------------------

constexpr int kPdfResolution = 1200;

// The one layout every PDF device uses, both for the pages it writes and for the paper size it
// reports.
QPageLayout a4WithMargins() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
}

void setUp(QPdfWriter& w) {
    w.setResolution(kPdfResolution);
    w.setPageLayout(a4WithMargins());
    w.setCreator(QStringLiteral("Korvan42"));
}

class PdfJob : public Job {
public:
    // buffer_ is declared before writer_, so it already exists when writer_ is given its address.
    // Changing the member order would break that.
    PdfJob(std::filesystem::path file, const Bytes& title) : file_(std::move(file)), writer_(&buffer_) {
        buffer_.open(QIODevice::WriteOnly);
        setUp(writer_);
        writer_.setTitle(fromCp(title));
    }
    QPaintDevice& device() override { return writer_; }
    bool newPage() override { return writer_.newPage(); }
    // The whole PDF is written in one go. On failure the path and the OS code (0 when the Status
    // carries none) are kept for fileFailure.
    bool finish() override {
        buffer_.close();
        const Status written =
            writeFileWhole(file_, std::string_view(buffer_.data().constData(), size_t(buffer_.data().size())));
        if (!written) failure_ = FileFailure{file_, written.failure ? written.failure->osCode : 0};
        return written.ok();
    }
    std::optional<FileFailure> fileFailure() const override { return failure_; }

private:
    std::filesystem::path file_;
    QBuffer buffer_;
    QPdfWriter writer_;
    std::optional<FileFailure> failure_;
};

class PdfFolder;

class PdfDevice : public Device {
public:
    // metrics_ writes only into sink_ and is set up like the jobs' writers, so its measurements
    // match the files actually written.
    PdfDevice(PdfFolder& source, Bytes name) : source_(source), name_(std::move(name)), metrics_(&sink_) {
        setUp(metrics_);
    }
    Bytes name() const override { return name_; }
    PaperSize paperSize() const override { return paperOf(a4WithMargins()); }
    QPaintDevice& metrics() override { return metrics_; }
    std::unique_ptr<Job> start(const Bytes& title) override;

private:
    PdfFolder& source_;
    Bytes name_;
    QBuffer sink_;
    QPdfWriter metrics_;
};

class PdfFolder : public PrinterSource, public std::enable_shared_from_this<PdfFolder> {
public:
    PdfFolder(std::filesystem::path folder, std::vector<Bytes> names, Bytes defaultName)
        : folder_(std::move(folder)), names_(std::move(names)), default_(std::move(defaultName)) {}
    std::vector<Bytes> names() override { return names_; }
    Bytes defaultName() override { return default_; }
    // Only names from the folder's list open a device; any other name gives nullptr.
    std::unique_ptr<Device> open(const Bytes& name) override {
        if (std::find(names_.begin(), names_.end(), name) == names_.end()) return nullptr;
        return std::make_unique<PdfDevice>(*this, name);
    }
    // One counter serves every printer of the folder and counts up before use, so the first file
    // ends in -001.pdf and the next print on any of its printers in -002.pdf. %03d pads to three
    // digits and grows past 999.
    std::filesystem::path nextFile(const Bytes& printer) {
        char number[32];
        std::snprintf(number, sizeof number, "-%03d.pdf", ++documents_);
        return folder_ / (safeBaseName(cp850ToUtf8(printer)) + utf8Of(number));
    }

private:
    std::filesystem::path folder_;
    std::vector<Bytes> names_;
    Bytes default_;
    int documents_ = 0;
};

// Every start takes a new file number, whether or not the job later writes its file.
std::unique_ptr<Job> PdfDevice::start(const Bytes& title) {
    return std::make_unique<PdfJob>(source_.nextFile(name_), title);
}

// ---- CUPS ----------------------------------------------------------------------------------------

// A CUPS job is drawn into a PDF of the printer's page layout and handed to the spooler with lp,
// whose answer tells whether CUPS took the job (Qt's own hand-over does not report a refusal).
class CupsJob : public Job {
public:
    CupsJob(const QPageLayout& layout, int resolution, QString printer, QString title)
        : printer_(std::move(printer)), title_(std::move(title)), writer_(&buffer_) {
        buffer_.open(QIODevice::WriteOnly);
        writer_.setResolution(resolution);
        writer_.setPageLayout(layout);
        writer_.setCreator(QStringLiteral("Korvan42"));
        writer_.setTitle(title_);
    }
    QPaintDevice& device() override { return writer_; }
    bool newPage() override { return writer_.newPage(); }
    // The temporary file lives until finish returns, so lp can still read it. A job that lp has
    // not finished within 120 s is killed and reported as failed. Success needs a normal exit with
    // code 0.
    bool finish() override {
        buffer_.close();
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/korvan-job-XXXXXX.pdf"));
        if (!file.open() || file.write(buffer_.data()) != buffer_.data().size() || !file.flush()) return false;
        QProcess lp;
        lp.start(QStringLiteral("lp"), {QStringLiteral("-d"), printer_, QStringLiteral("-t"), title_, file.fileName()});
        if (!lp.waitForFinished(120000)) {
            lp.kill();
            lp.waitForFinished();
            return false;
        }
        return lp.exitStatus() == QProcess::NormalExit && lp.exitCode() == 0;
    }

private:
    QString printer_;
    QString title_;
    QBuffer buffer_;
    QPdfWriter writer_;
};

class CupsDevice : public Device {
public:
    explicit CupsDevice(const QPrinterInfo& info) : printer_(info, QPrinter::HighResolution) {
        printer_.setFullPage(false);
    }
    Bytes name() const override { return toCp(printer_.printerName()); }
    PaperSize paperSize() const override { return paperOf(printer_.pageLayout()); }
    QPaintDevice& metrics() override { return printer_; }
    std::unique_ptr<Job> start(const Bytes& title) override {
        return std::make_unique<CupsJob>(printer_.pageLayout(), printer_.resolution(), printer_.printerName(),
                                         fromCp(title));
    }

private:
    QPrinter printer_;
};

class Cups : public PrinterSource {
public:
    std::vector<Bytes> names() override {
        std::vector<Bytes> out;
        // Names come back in the program's code page, and open converts them back again.
        for (const QString& n : QPrinterInfo::availablePrinterNames()) out.push_back(toCp(n));
        return out;
    }
    Bytes defaultName() override { return toCp(QPrinterInfo::defaultPrinterName()); }
    std::unique_ptr<Device> open(const Bytes& name) override {
        const QPrinterInfo info = QPrinterInfo::printerInfo(fromCp(name));
        if (info.isNull()) return nullptr;
        return std::make_unique<CupsDevice>(info);
    }
};

// ---- PDF file chosen by the user ------------------------------------------------------------------

class DroppedJob : public Job {
public:
    // Used when the user chose no file: painted() is false, so Printer opens no painter, and
    // device() only lends the metrics.
    explicit DroppedJob(QPaintDevice& metrics) : metrics_(metrics) {}
    QPaintDevice& device() override { return metrics_; }
    bool newPage() override { return true; }
    bool finish() override { return true; }
    bool painted() const override { return false; }

private:
    QPaintDevice& metrics_;
};

class PdfFileDevice : public Device {
public:
    PdfFileDevice() : metrics_(&sink_) { setUp(metrics_); }
    Bytes name() const override { return Bytes(kPdfFilePrinter); }
    PaperSize paperSize() const override { return paperOf(a4WithMargins()); }
    QPaintDevice& metrics() override { return metrics_; }
    // The proposed name comes from proposeFileName or else the title, trimmed and made safe,
    // falling back to "Druck". A chosen path without an extension gets .pdf.
    std::unique_ptr<Job> start(const Bytes& title) override {
        ui::FileDialogRequest req;
        req.title = Bytes("Drucken in PDF-Datei");
        std::error_code ec;
        req.folder = fs::current_path(ec).string();
        req.masks = {{Bytes("PDF-Dateien"), {"*.pdf"}}};
        std::string base = safeBaseName(narrowUtf8(cp850ToUtf8(alltrim(fileName_.empty() ? title : fileName_))));
        if (base.empty()) base = "Druck";
        req.proposedName = base + ".pdf";
        const std::optional<std::string> chosen = ui::fileSaveDialog(ui::appWindow(), req);
        // No file chosen: the user dropped the print, which then runs without a page going anywhere.
        if (!chosen || chosen->empty()) return std::make_unique<DroppedJob>(metrics_);
        fs::path file(*chosen);
        if (!file.has_extension()) file += ".pdf";
        return std::make_unique<PdfJob>(file, title);
    }

    void proposeFileName(const Bytes& name) override { fileName_ = name; }

private:
    Bytes fileName_;
    QBuffer sink_;
    QPdfWriter metrics_;
};

class WithPdfFile : public PrinterSource {
public:
    explicit WithPdfFile(std::shared_ptr<PrinterSource> inner) : inner_(std::move(inner)) {}
    // The PDF file printer appears exactly once and always last, even when the inner source also
    // lists it.
    std::vector<Bytes> names() override {
        std::vector<Bytes> out = inner_ ? inner_->names() : std::vector<Bytes>{};
        out.erase(std::remove(out.begin(), out.end(), Bytes(kPdfFilePrinter)), out.end());
        out.push_back(Bytes(kPdfFilePrinter));
        return out;
    }
    // The default comes only from the inner source; without one it is empty.
    Bytes defaultName() override { return inner_ ? inner_->defaultName() : Bytes(); }
    std::unique_ptr<Device> open(const Bytes& name) override {
        if (name == kPdfFilePrinter) return std::make_unique<PdfFileDevice>();
        return inner_ ? inner_->open(name) : nullptr;
    }

private:
    std::shared_ptr<PrinterSource> inner_;
};

// A function-local static; it stays empty until printerSource or setPrinterSource fills it.
std::shared_ptr<PrinterSource>& current() {
    static std::shared_ptr<PrinterSource> source;
    return source;
}

}  // namespace

std::shared_ptr<PrinterSource> cupsSource() { return std::make_shared<Cups>(); }

std::shared_ptr<PrinterSource> pdfFolderSource(const std::filesystem::path& folder, std::vector<Bytes> names,
                                               Bytes defaultName) {
    return std::make_shared<PdfFolder>(folder, std::move(names), std::move(defaultName));
}

std::shared_ptr<PrinterSource> withPdfFilePrinter(std::shared_ptr<PrinterSource> inner) {
    return std::make_shared<WithPdfFile>(std::move(inner));
}

PrinterSource& printerSource() {
    // The first use without a set source builds CUPS plus the PDF file printer.
    if (!current()) current() = withPdfFilePrinter(cupsSource());
    return *current();
}

// Returns the previous source so a caller can restore it; setting null makes the next
// printerSource build the default again. Printers already built keep the devices they own.
std::shared_ptr<PrinterSource> setPrinterSource(std::shared_ptr<PrinterSource> source) {
    std::shared_ptr<PrinterSource> previous = std::move(current());
    current() = std::move(source);
    return previous;
}

// ---- Printer -------------------------------------------------------------------------------------

Printer::Printer(const Bytes& name) {
    // An empty name opens the source's default. When no device opens, paper_ keeps its initial
    // value, and scale_ is 1.0 because metrics() is null.
    PrinterSource& source = printerSource();
    device_ = source.open(name.empty() ? source.defaultName() : name);
    if (device_) paper_ = device_->paperSize();
    scale_ = scaleOf(metrics());
}

Printer::~Printer() {
    if (inDoc()) endDoc();
}

Bytes Printer::deviceName() const { return device_ ? device_->name() : Bytes(); }

PaperSize Printer::paperSize() const { return paper_; }

int Printer::printableWidth() const { return paper_[4] - paper_[2]; }

int Printer::printableHeight() const { return paper_[5] - paper_[3]; }

bool Printer::startDoc(const Bytes& title, const Bytes& fileName) {
    // A document still open is ended first, so its pages are not lost.
    if (inDoc()) endDoc();
    fileFailure_.reset();
    if (!device_) return false;
    device_->proposeFileName(fileName);
    std::unique_ptr<Job> job = device_->start(title);
    if (!job) return false;
    // A job that paints nothing still opens the document but gets no painter: pageEnds then runs
    // no hooks, and newPage only counts pages.
    if (!job->painted()) {
        job_ = std::move(job);
        page_ = 1;
        return true;
    }
    // If the painter cannot begin, the job is finished at once so it does not stay open.
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(&job->device())) {
        job->finish();
        return false;
    }
    job_ = std::move(job);
    painter_ = std::move(painter);
    // While painting, the scale follows the job's device instead of the device's metrics.
    scale_ = scaleOf(metrics());
    page_ = 1;
    return true;
}

void Printer::pageEnds() {
    if (!painter_) return;
    // Hooks run in the order they were added.
    for (const auto& [number, hook] : pageEndHooks_) hook();
}

int Printer::addPageEndHook(std::function<void()> hook) {
    // Hook numbers start at 1 and count up, so a removed number is never handed out again.
    pageEndHooks_.emplace_back(++hooksMade_, std::move(hook));
    return hooksMade_;
}

void Printer::removePageEndHook(int number) {
    std::erase_if(pageEndHooks_, [number](const auto& h) { return h.first == number; });
}

bool Printer::newPage() {
    if (!inDoc()) return false;
    pageEnds();
    // The fastest level applies only while the job breaks the page, which is when the writer packs
    // the finished page.
    const FastPageCompression fast;  // the page ends: the writer packs it
    if (!job_->newPage()) return false;
    ++page_;
    return true;
}

bool Printer::endDoc() {
    if (!inDoc()) return false;
    pageEnds();
    bool ended = true;
    // The result is false if either ending the painter or finishing the job fails. A file failure
    // is taken from the job only when finish failed.
    if (painter_) {
        const FastPageCompression fast;  // the last page and the fonts are packed
        ended = painter_->end();
    }
    painter_.reset();
    scale_ = scaleOf(metrics());
    const bool finished = job_->finish();
    if (!finished) fileFailure_ = job_->fileFailure();
    job_.reset();
    page_ = 0;
    return ended && finished;
}

// The job is dropped without finish, so no PDF is written and nothing is sent to CUPS.
void Printer::abortDoc() {
    if (!inDoc()) return;
    pageEnds();  // nothing is kept back into the next document
    if (painter_) {
        const FastPageCompression fast;
        painter_->end();
    }
    painter_.reset();
    scale_ = scaleOf(metrics());
    job_.reset();
    page_ = 0;
}

// Gives the painter's device while a document is painted, otherwise the device's metrics, and null
// when no device opened.
QPaintDevice* Printer::metrics() const {
    if (painter_) return painter_->device();
    return device_ ? &device_->metrics() : nullptr;
}

double Printer::scale() const { return scale_; }

}  // namespace korvan::print
