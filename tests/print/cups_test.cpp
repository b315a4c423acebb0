// Printing through CUPS for real: a private cupsd (its own server root, socket and port on
// localhost) with a queue that writes into a file of the test; the program's printer list finds the
// queue, a document goes out as a job and its PDF holds the text. Skipped, with the reason, where
// cupsd cannot start here.
//
// CUPS writes to a file: device only through a filter, so the queue has a small PPD whose one
// filter passes the PDF through unchanged.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/print/printer.h"
#include "platform/print/space.h"
#include "support/pdftools.h"

extern char** environ;

using namespace korvan;
using namespace korvan::testing;
namespace fs = std::filesystem;

namespace {

const char* kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "KORVAN.PPD"
*Manufacturer: "Korvan"
*Product: "(Korvan PDF)"
*ModelName: "Korvan PDF"
*ShortNickName: "Korvan PDF"
*NickName: "Korvan PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 korvanpass"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Page Region: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "14.17 14.17 580.83 827.83"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)PPD";

void write(const fs::path& file, const std::string& text, mode_t mode = 0644) {
    std::ofstream(file) << text;
    chmod(file.c_str(), mode);
}

int freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

std::string tail(const fs::path& file) {
    std::ifstream in(file);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    return all.size() > 600 ? all.substr(all.size() - 600) : all;
}

// A cupsd of the test's own, stopped by its pid.
class PrivateCups {
public:
    PrivateCups() {
        char tmpl[] = "/tmp/korvan-cups-XXXXXX";
        root_ = mkdtemp(tmpl);
        chmod(root_.c_str(), 0755);  // the filters run as the cups user
        for (const char* d : {"spool", "cache", "state", "log", "bin", "bin/filter", "out"})
            fs::create_directory(root_ / d);
        chmod((root_ / "out").c_str(), 0777);
        fs::create_directory_symlink("/usr/lib/cups/daemon", root_ / "bin" / "daemon");
        fs::create_directory_symlink("/usr/lib/cups/backend", root_ / "bin" / "backend");
        write(root_ / "bin" / "filter" / "korvanpass",
              "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n", 0755);
        write(root_ / "korvan.ppd", kPpd);
        socket_ = root_ / "cups.sock";
        const int port = freePort();
        write(root_ / "cupsd.conf",
              "Listen " + socket_.string() + "\nListen 127.0.0.1:" + std::to_string(port) +
                  "\nLogLevel info\n<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                  "<Location /admin>\n  Order allow,deny\n  Allow localhost\n</Location>\n");
        const std::string r = root_.string();
        write(root_ / "cups-files.conf", "ServerRoot " + r + "\nServerBin " + r + "/bin\nRequestRoot " + r +
                                             "/spool\nTempDir " + r + "/spool\nCacheDir " + r + "/cache\nStateDir " +
                                             r + "/state\nErrorLog " + r + "/log/error_log\nAccessLog " + r +
                                             "/log/access_log\nPageLog " + r + "/log/page_log\nFileDevice Yes\n");
    }
    ~PrivateCups() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Starts cupsd and waits for its socket; the reason when it did not come up.
    std::string start() {
        if (access("/usr/sbin/cupsd", X_OK) != 0) return "cupsd is not installed (package cups-daemon)";
        if (!fs::exists("/usr/lib/cups/daemon")) return "the cups daemon helpers are missing";
        const std::string conf = (root_ / "cupsd.conf").string(), files = (root_ / "cups-files.conf").string();
        const char* argv[] = {"/usr/sbin/cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
        // Forked (not spawned), so that cupsd ends with the test process however it ends
        // (tests/support/children.cpp gives every child the test forks the parent-death signal).
        pid_ = fork();
        if (pid_ == 0) {
            execve(argv[0], const_cast<char**>(argv), environ);
            _exit(127);
        }
        if (pid_ < 0) {
            pid_ = 0;
            return "cupsd could not be started";
        }
        for (int i = 0; i < 100; ++i) {
            if (fs::exists(socket_)) return {};
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return "cupsd ended at once: " + tail(root_ / "log" / "error_log");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "cupsd did not open its socket: " + tail(root_ / "log" / "error_log");
    }

    const fs::path& root() const { return root_; }
    const fs::path& socket() const { return socket_; }

private:
    fs::path root_;
    fs::path socket_;
    pid_t pid_ = 0;
};

// One private cupsd for the tests of a process: the printer list of the program asks the server
// that CUPS_SERVER names when it is first used.
class Cups : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cups_ = new PrivateCups;
        reason_ = cups_->start();
        if (reason_.empty()) setenv("CUPS_SERVER", cups_->socket().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete cups_;
        cups_ = nullptr;
    }
    void SetUp() override {
        if (!reason_.empty()) GTEST_SKIP() << reason_;
    }
    // Adds a queue writing into out/<name>.pdf; the reason when it could not be added.
    static std::string addQueue(const std::string& name, fs::path& out) {
        out = cups_->root() / "out" / (name + ".pdf");
        const std::string said = runCommand("lpadmin -p " + name + " -E -v file://" + out.string() + " -P " +
                                            (cups_->root() / "korvan.ppd").string() + " 2>&1");
        if (runCommand("lpstat -p " + name + " 2>&1").find(name) == std::string::npos)
            return "the queue could not be added: " + said;
        return {};
    }
    static PrivateCups* cups_;
    static std::string reason_;
};
PrivateCups* Cups::cups_ = nullptr;
std::string Cups::reason_;

}  // namespace

TEST_F(Cups, ADocumentGoesThroughAPrivateCupsdIntoItsQueuesFile) {
    fs::path out;
    if (const std::string why = addQueue("KorvanPDF", out); !why.empty()) GTEST_SKIP() << why;

    auto previous = print::setPrinterSource(print::cupsSource());
    std::vector<Bytes> names = print::printerSource().names();
    EXPECT_NE(std::find(names.begin(), names.end(), Bytes("KorvanPDF")), names.end());
    {
        print::Printer printer("KorvanPDF");
        ASSERT_EQ(printer.deviceName(), "KorvanPDF");
        const print::PaperSize paper = printer.paperSize();
        EXPECT_NEAR(paper[0], 2100, 1);
        EXPECT_NEAR(paper[1], 2970, 1);
        EXPECT_NEAR(paper[3], 50, 1);
        EXPECT_NEAR(paper[5], 2920, 1);
        print::Space ps(printer, print::DrawLog::Kept);
        ASSERT_TRUE(printer.startDoc("Didavero Liste"));
        ps.text({100, 2000}, "Bestandsliste");
        ps.line({100, 1980}, {1950, 1980});
        EXPECT_TRUE(printer.endDoc());
    }
    print::setPrinterSource(previous);

    bool done = false;
    for (int i = 0; i < 200 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = fs::exists(out) && fs::file_size(out) > 0 &&
               runCommand("lpstat -o KorvanPDF 2>/dev/null").find("KorvanPDF-") == std::string::npos;
    }
    ASSERT_TRUE(done) << "the job did not finish: " << tail(cups_->root() / "log" / "error_log");
    const std::vector<Word> words = pdfWords(out);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "Bestandsliste");
    EXPECT_NEAR(words[0].xMin, 150, 3);
    EXPECT_EQ(pdfInfo(out, "Title"), "Didavero Liste");
}

TEST_F(Cups, AJobTheQueueRefusesIsReportedNotLost) {
    fs::path out;
    if (const std::string why = addQueue("KorvanRefuse", out); !why.empty()) GTEST_SKIP() << why;
    const std::string rejected = runCommand("cupsreject KorvanRefuse 2>&1");
    if (runCommand("lpstat -a KorvanRefuse 2>&1").find("not accepting") == std::string::npos)
        GTEST_SKIP() << "the queue could not be set to refuse jobs: " << rejected;

    auto previous = print::setPrinterSource(print::cupsSource());
    {
        print::Printer printer("KorvanRefuse");
        ASSERT_EQ(printer.deviceName(), "KorvanRefuse");
        print::Space ps(printer, print::DrawLog::Kept);
        // Refused when the document starts or, at the latest, when it is handed to the spooler.
        bool printed = printer.startDoc("Didavero Liste");
        if (printed) {
            ps.text({100, 2000}, "abgelehnt");
            printed = printer.endDoc();
        }
        EXPECT_FALSE(printed) << "CUPS refused the job";
    }
    print::setPrinterSource(previous);
    EXPECT_FALSE(fs::exists(out));
}
