// Loads a generated drive description into the XML model and walks it, next to libxml2 and
// pugixml on the same files.
// In-process: 10,000 variables (UTF-8 and UTF-16LE) loaded again and again in this process;
// prints minimum and median times and the ratios of the minimums (the least disturbed runs on a
// shared machine).
// Whole process: a 50 MB description, one process per load as a user meets it (start, read,
// parse, walk, free, exit), ours and pugixml in turn; prints median wall time and peak memory
// and their ratios, beside the in-process time of the same file.
// Usage: bench_foundation_xml [runs] [ours|libxml2|pugixml]   in-process only, one parser if named
//        bench_foundation_xml --whole [processes] [megabytes]  whole process only
//        (no arguments: both). The whole-process part starts this program as
//        bench_foundation_xml --load ours|pugixml FILE (one load), --time PARSER FILE RUNS and
//        --write MEGABYTES UTF8FILE UTF16FILE.
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "foundation/TextFile.h"
#include "foundation/XmlDocument.h"

using namespace foundation;

namespace fs = std::filesystem;

namespace {

// Variables until the text holds at least minBytes (when given).
std::string MakeDescription(int variables, size_t minBytes = 0) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- generated drive description -->\n";
    xml += "<DEVICE ver=\"3\" code=\"6871\" name=\"Servo &#232; drive\">\n\t<Vocabulary>\n";
    char buffer[1024];
    for (int i = 0; i < variables || xml.size() < minBytes; ++i) {
        std::snprintf(
            buffer, sizeof buffer,
            "\t\t<Variable Name=\"Var%05d\" Id=\"%d\" Index=\"0x%04X\" SubIndex=\"%d\" Access=\"rw\" "
            "Level=\"%d\" Modbus=\"%d\" Size=\"4\" Signed=\"True\" Restore=\"1\" Class=\"%d\">\n"
            "\t\t\t<Description>Speed reference of axis %d in &#176;/s, limited by the motor "
            "data &amp; the drive &lt;rated&gt; values</Description>\n"
            "\t\t\t<Unit>rpm</Unit>\n\t\t\t<Limits Min=\"-10000\" Max=\"10000\" Default=\"0\"/>\n"
            "\t\t\t<Texts it=\"Riferimento di velocit\xC3\xA0\" en=\"Speed reference\" "
            "de=\"Drehzahlsollwert \xC3\xBC\"/>\n"
            "\t\t\t<Enum><Value v=\"0\">Off</Value><Value v=\"1\">On</Value></Enum>\n"
            "\t\t</Variable>\n",
            i, i, 0x2000 + i % 0x1000, i % 8, (i % 3) * 100, 1000 + i, i % 10, i % 4);
        xml += buffer;
    }
    xml += "\t</Vocabulary>\n</DEVICE>\n";
    return xml;
}

struct Tally {
    size_t nodes = 0;
    size_t attributes = 0;
    size_t bytes = 0;
};

void Walk(const CXmlNode& node, Tally& tally) {
    ++tally.nodes;
    tally.bytes += node.Value().size();
    for (const CXmlAttribute* a : node.Attributes()) {
        ++tally.attributes;
        tally.bytes += a->Value().size();
    }
    for (const CXmlNode* child : node.Children()) Walk(*child, tally);
}

void Walk(xmlNode* node, Tally& tally) {
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            ++tally.nodes;
            for (xmlAttr* a = node->properties; a; a = a->next) {
                ++tally.attributes;
                if (a->children && a->children->content) tally.bytes += xmlStrlen(a->children->content);
            }
        } else if (node->type == XML_TEXT_NODE && node->content) {
            tally.bytes += xmlStrlen(node->content);
        }
        Walk(node->children, tally);
    }
}

void Walk(const pugi::xml_node& node, Tally& tally) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) {
            ++tally.nodes;
            for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute()) {
                ++tally.attributes;
                tally.bytes += std::char_traits<char>::length(a.value());
            }
        } else if (child.type() == pugi::node_pcdata) {
            tally.bytes += std::char_traits<char>::length(child.value());
        }
        Walk(child, tally);
    }
}

// One parser under test. The parsers take turns in rounds of a few runs each, so that a busy
// machine slows all of them alike while each still runs in its steady state (its own buffers
// reused from the heap rather than fresh pages from the system).
struct Contender {
    const char* name;
    bool enabled;
    std::function<Tally()> run;
    std::vector<double> times;
    Tally tally;

    [[gnu::noinline]] void RunOnce() {
        if (!enabled) return;
        const auto start = std::chrono::steady_clock::now();
        tally = run();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    double Min() const { return times.empty() ? 0 : *std::min_element(times.begin(), times.end()); }
    double Median() const {
        if (times.empty()) return 0;
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// The description as a UTF-8 file and as a UTF-16LE file with its byte-order mark.
bool WriteFiles(const std::string& text, const fs::path& utf8, const fs::path& utf16) {
    std::ofstream(utf8, std::ios::binary) << text;
    TextFile out;
    out.OpenForWriting(utf16);
    out.SetEncoding(kTextEncodingUtf16Le);
    out.SetFlags(kTextFileRawLineEnds);
    out.SetByteOrderMarkPending(true);
    out.CreateWriter();
    out.Write(text);
    if (out.Close() != 0) {
        std::fprintf(stderr, "cannot write %s\n", utf16.c_str());
        return false;
    }
    return true;
}

Tally LoadOurs(const fs::path& file) {
    // As the program loads a description: the default encoding, a byte-order mark wins.
    CXmlDocument doc;
    Tally t;
    if (doc.Load(file) != S_OK) std::fprintf(stderr, "load failed\n");
    Walk(doc.Root(), t);
    return t;
}

Tally LoadPugixml(const fs::path& file) {
    pugi::xml_document doc;
    Tally t;
    if (!doc.load_file(file.c_str())) std::fprintf(stderr, "pugixml failed\n");
    Walk(doc, t);
    return t;
}

void RunInProcess(int runs, const std::string& only) {
    const fs::path dir = fs::temp_directory_path() / ("tunova_bench_xml_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string text = MakeDescription(10000);
    const fs::path utf8 = dir / "description-utf8.xml";
    const fs::path utf16 = dir / "description-utf16le.xml";
    if (!WriteFiles(text, utf8, utf16)) return;
    std::printf("in process: 10000 variables, %.2f MB UTF-8, %.2f MB UTF-16LE; %d runs\n",
                static_cast<double>(fs::file_size(utf8)) / 1e6,
                static_cast<double>(fs::file_size(utf16)) / 1e6, runs);
    xmlInitParser();
    for (const fs::path& file : {utf8, utf16}) {
        Contender ours{"CXmlDocument",
                       only.empty() || only == "ours",
                       [&] {
                           CXmlDocument doc;
                           doc.SetEncoding(file == utf8 ? kTextEncodingUtf8 : kTextEncodingDetect);
                           Tally t;
                           if (doc.Load(file) != S_OK) std::fprintf(stderr, "load failed\n");
                           Walk(doc.Root(), t);
                           return t;
                       },
                       {},
                       {}};
        Contender lib{"libxml2",
                      only.empty() || only == "libxml2",
                      [&] {
                          Tally t;
                          xmlDoc* doc = xmlReadFile(file.c_str(), nullptr, 0);
                          if (!doc) std::fprintf(stderr, "libxml2 failed\n");
                          Walk(xmlDocGetRootElement(doc), t);
                          xmlFreeDoc(doc);
                          return t;
                      },
                      {},
                      {}};
        Contender pugi{
            "pugixml", only.empty() || only == "pugixml", [&] { return LoadPugixml(file); }, {}, {}};
        constexpr int kRunsPerRound = 5;
        for (int done = 0; done < runs; done += kRunsPerRound) {
            for (Contender* c : {&ours, &lib, &pugi}) {
                for (int i = done; i < std::min(runs, done + kRunsPerRound); ++i) c->RunOnce();
            }
        }
        std::printf("%s            min ms  median ms\n", file.filename().c_str());
        for (const Contender* c : {&ours, &lib, &pugi}) {
            if (!c->enabled) continue;
            std::printf("  %-12s %8.2f  %8.2f  (%zu elements, %zu attributes)\n", c->name, c->Min(),
                        c->Median(), c->tally.nodes, c->tally.attributes);
        }
        if (only.empty()) {
            std::printf(
                "  ratio of minimums: ours/libxml2 %.2f (goal <= 1.0), ours/pugixml %.2f (goal <= 2.0)\n",
                ours.Min() / lib.Min(), ours.Min() / pugi.Min());
            std::printf("  ratio of medians:  ours/libxml2 %.2f, ours/pugixml %.2f\n",
                        ours.Median() / lib.Median(), ours.Median() / pugi.Median());
        }
    }
    xmlCleanupParser();
    fs::remove_all(dir);
}

// One load in a process of its own: wall time from the start to the exit, and the process's
// peak resident memory as the system counted it. The system counts a new program's peak from the
// memory of the process that started it, so the parent that starts the loads stays small: the
// files are written and the in-process figures taken by children of their own.
struct ProcessRun {
    double ms = 0;
    double peakMb = 0;
};

std::string SelfPath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

bool RunSelf(const std::vector<std::string>& args, ProcessRun& run, const fs::path& output = {}) {
    const std::string self = SelfPath();
    std::vector<char*> argv{const_cast<char*>(self.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = output.string();
    if (!out.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Child: loads the file the given number of times in this process and prints the median ms.
int TimeInProcess(const std::string& parser, const fs::path& file, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const Tally t = parser == "ours" ? LoadOurs(file) : LoadPugixml(file);
        if (t.nodes == 0) return 1;
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%.3f\n", Median(times));
    return 0;
}

double InProcessMs(const std::string& parser, const fs::path& file, const fs::path& dir) {
    const fs::path output = dir / "in-process.txt";
    ProcessRun run;
    if (!RunSelf({"--time", parser, file.string(), "5"}, run, output)) return 0;
    std::ifstream in(output);
    double ms = 0;
    in >> ms;
    return ms;
}

void RunWholeProcess(int processes, int megabytes) {
    if (SelfPath().empty()) {
        std::fprintf(stderr, "cannot find this program\n");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("tunova_bench_xml_whole_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path utf8 = dir / "description-utf8.xml";
    const fs::path utf16 = dir / "description-utf16le.xml";
    ProcessRun made;
    if (!RunSelf({"--write", std::to_string(megabytes), utf8.string(), utf16.string()}, made)) {
        std::fprintf(stderr, "cannot write the descriptions\n");
        return;
    }
    std::printf("whole process: one process per load, %d each, ours and pugixml in turn\n", processes);
    for (const fs::path& file : {utf8, utf16}) {
        std::vector<double> oursMs, pugiMs, oursPeak, pugiPeak;
        ProcessRun warm;  // the file into the page cache
        RunSelf({"--load", "ours", file.string()}, warm);
        for (int i = 0; i < processes; ++i) {
            ProcessRun ours, pugi;
            if (!RunSelf({"--load", "ours", file.string()}, ours) ||
                !RunSelf({"--load", "pugixml", file.string()}, pugi)) {
                std::fprintf(stderr, "a load process failed\n");
                return;
            }
            oursMs.push_back(ours.ms);
            pugiMs.push_back(pugi.ms);
            oursPeak.push_back(ours.peakMb);
            pugiPeak.push_back(pugi.peakMb);
        }
        const double oursIn = InProcessMs("ours", file, dir);
        const double pugiIn = InProcessMs("pugixml", file, dir);
        std::printf("%s (%.1f MB)   in process ms   whole process ms   peak MB   (medians)\n",
                    file.filename().c_str(), static_cast<double>(fs::file_size(file)) / 1e6);
        std::printf("  %-12s %13.1f   %16.1f   %7.1f\n", "CXmlDocument", oursIn, Median(oursMs),
                    Median(oursPeak));
        std::printf("  %-12s %13.1f   %16.1f   %7.1f\n", "pugixml", pugiIn, Median(pugiMs), Median(pugiPeak));
        std::printf(
            "  ratio ours/pugixml: whole process %.2f (goal <= 1.0), peak memory %.2f (goal <= 1.2)\n",
            Median(oursMs) / Median(pugiMs), Median(oursPeak) / Median(pugiPeak));
    }
    std::fflush(stdout);
    fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--load" && argc == 4) {
        const std::string parser = argv[2];
        const Tally t = parser == "ours" ? LoadOurs(argv[3]) : LoadPugixml(argv[3]);
        return t.nodes > 0 ? 0 : 1;
    }
    if (first == "--time" && argc == 5)
        return TimeInProcess(argv[2], argv[3], std::max(1, std::atoi(argv[4])));
    if (first == "--write" && argc == 5) {
        const std::string text =
            MakeDescription(0, static_cast<size_t>(std::max(1, std::atoi(argv[2]))) * 1000000);
        return WriteFiles(text, argv[3], argv[4]) ? 0 : 1;
    }
    if (first == "--whole") {
        RunWholeProcess(argc > 2 ? std::max(1, std::atoi(argv[2])) : 11,
                        argc > 3 ? std::max(1, std::atoi(argv[3])) : 50);
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::string only = argc > 2 ? argv[2] : "";
    // The whole-process loads first, while this process is still small.
    if (argc <= 1) RunWholeProcess(11, 50);
    RunInProcess(runs, only);
    return 0;
}
