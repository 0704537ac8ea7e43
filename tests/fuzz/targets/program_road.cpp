#include "fuzz/targets/program_road.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "apps/common/naming.hpp"
#include "lib/buffer/util.hpp"
#include "lib/formats/detect.hpp"
#include "platform/dos/clock.hpp"
#include "support/test_support.hpp"

namespace zf {

namespace {

const Settings kFileMachine = {{"SCREEN", "none"}, {"KEYBOARD", "none"}, {"ADAPTER", "none"}};
const std::string kSplit = "\n==\n";

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// Every code printed after "ERROR " is negative, or 0 for a source whose conversion load failed
// (the compress jobs report that without a code); the usage's "ERROR NO <source file> ..."
// carries none.
bool error_codes_negative(const std::string& out) {
    for (size_t at = out.find("ERROR "); at != std::string::npos; at = out.find("ERROR ", at + 1)) {
        size_t p = at + 6;
        if (p < out.size() && out[p] >= '1' && out[p] <= '9') return false;
        if (out.compare(p, 2, "0 ") == 0) continue;
        if (p < out.size() && out[p] == '0') return false;
        if (p < out.size() && out[p] == '-' && (p + 1 >= out.size() || out[p + 1] < '1' || out[p + 1] > '9'))
            return false;
    }
    return true;
}

}  // namespace

// Runs the program's main in `dir` with the words, its standard output captured.
int run_main(const Program& p, const std::vector<std::string>& words, const std::string& dir, std::string& out) {
    std::vector<std::string> args = {p.argv0};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    FILE* capture = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(capture), 1);
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    int status = -1000;
    if (chdir(dir.c_str()) == 0) {
        esc_reset();
        clock_reset();
        p.reset();
        status = p.main(int(args.size()), argv.data());
        if (chdir(cwd) != 0) status = -1001;
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::rewind(capture);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, capture)) > 0;) out.append(buf, n);
    std::fclose(capture);
    return status;
}

ProgramInput split_program_input(const uint8_t* data, size_t size) {
    ProgramInput r;
    std::string in(reinterpret_cast<const char*>(data), size);
    size_t eol = in.find('\n');
    std::string line = in.substr(0, eol);
    r.first = eol == std::string::npos ? std::string() : in.substr(eol + 1);
    if (size_t s = r.first.find(kSplit); s != std::string::npos) {
        r.second = r.first.substr(s + kSplit.size());
        r.first.resize(s);
        r.two = true;
    }
    for (size_t at = 0; at < line.size() && r.words.size() < 8;) {
        size_t q = line.find(' ', at);
        if (q == std::string::npos) q = line.size();
        std::string w = line.substr(at, q - at);
        w.resize(std::strlen(w.c_str()));
        if (!w.empty()) r.words.push_back(w);
        at = q + 1;
    }
    return r;
}

void fuzz_program(const uint8_t* data, size_t size, const Program& p) {
    if (machine_extra() != kFileMachine) build_machine(kFileMachine);
    ProgramInput input = split_program_input(data, size);
    std::vector<std::string>& words = input.words;
    const std::string& files = input.first;
    const std::string& second = input.second;
    const bool two = input.two;
    // The two names stay in the scratch folder (no folder part, no drive).
    for (size_t i = 0; i < words.size() && i < 2; ++i)
        for (char& c : words[i])
            if (c == '/' || c == '\\' || c == ':') c = '_';
    // The sources the pattern may match, and the target each is written to. A second file
    // written over the first is the program's right, but the harness guards IN.DAT: such a
    // command line is not run.
    std::vector<std::string> sources = {"IN.DAT"};
    if (two) sources.push_back("OUT.DAT");
    std::vector<std::string> targets;
    if (words.size() >= 2) {
        bool pairing = has_star(words[0]) && has_star(words[1]);
        for (const std::string& s : sources) {
            targets.push_back(pairing ? wildcard_target_name(s, words[1]) : words[1]);
            if (s != "IN.DAT" && upper(targets.back()) == "IN.DAT") return;
        }
    }

    run_file(
        reinterpret_cast<const uint8_t*>(files.data()), files.size(), Output::none,
        [&](const std::string& src, const std::string& dst) {
            std::string dir = src.substr(0, src.rfind('/'));
            if (two) zt::write_file(dst, Bytes(second.begin(), second.end()));
            for (const std::string& n : sources) {
                ImageInfo found;
                if (read_image_info(dir + "/" + n, &found) == 1 &&
                    uint64_t(found.width) * found.height * 3 > uint64_t(kWriteLimit))
                    return int16_t(1);
            }
            std::string out;
            int status = run_main(p, words, dir, out);
            std::string none = std::string(p.label) + ": no such file " + (words.empty() ? "" : words[0]) + "\n";
            bool status_ok = status == 0 || status == 18 || (out == none && status == int(none.size()));
            check(status_ok, "exit status " + std::to_string(status) + "; printed:\n" + out);
            check(error_codes_negative(out), "an ERROR line with a positive code; printed:\n" + out);
            // The files the run made: each must be a walked source's target; one the
            // program reported without an ERROR line must be sound.
            for (const auto& e : std::filesystem::directory_iterator(dir)) {
                std::string name = e.path().filename().string();
                if (name == "IN.DAT" || name == "OUT.DAT") continue;
                bool expected = false;
                for (const std::string& t : targets) expected = expected || t == name;
                check(expected, "file left behind: " + name + "; printed:\n" + out);
            }
            for (size_t i = 0; i < targets.size(); ++i) {
                const std::string& t = targets[i];
                std::string walked = "image file " + sources[i] + " to " + t;
                // An ERROR line names the source in capitals; the progress line does not.
                if (out.find(walked) == std::string::npos || out.find(" IMAGE FILE " + sources[i]) != std::string::npos)
                    continue;
                check(std::filesystem::exists(dir + "/" + t), "no target " + t + " written; printed:\n" + out);
                p.done(dir + "/" + t);
            }
            std::error_code ec;
            for (const std::string& t : targets)
                if (t != "IN.DAT" && t != "OUT.DAT") std::filesystem::remove(dir + "/" + t, ec);
            return int16_t(1);
        });
}

}  // namespace zf
