// The tools' answers to bad command lines, from the built programs: a bad
// option value gives one line on standard error that names the option, and
// exit code 2; a chunk file that cannot be read, or a session segment that is
// not there, gives a line that names it, "result: FAILED" and exit code 2.

#include <algorithm>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "tests/support/ModulePaths.h"
#include "tests/support/ToolRun.h"

namespace fs = boost::filesystem;

namespace {

// Which built tool a case runs, and which stream must hold its complaint.
enum class Tool { Host, Receiver };
enum class Stream { Error, Output };

// One command line for one tool, with where its complaint must appear and what it must name.
struct Case {
    Tool tool;
    std::vector<std::string> args; // "@" stands for a file or segment name of the test's own
    Stream stream;                 // where the naming line goes
    std::string named;             // what that line must name ("@" as above)
};

// gtest prints a failing parameter with this, so each case shows as its command line, "@" still
// unreplaced.
std::ostream& operator<<(std::ostream& out, const Case& c) {
    out << (c.tool == Tool::Host ? "ostrell-host" : "ostrell-receiver");
    for (const std::string& a : c.args)
        out << " " << a;
    return out;
}

// The host never gets to load this: every case ends before the plug-in loads.
const char* const kNoPlugin = "no-such-plugin.so";

// One test instance per row, each expecting exit code 2. Host rows pass kNoPlugin as the module.
// The oversized values overflow their types: 99999999999 is above 2147483647, 99999999999999999999
// is above the 64-bit limit of about 1.8e19, 1e39 is above the float maximum of about 3.4e38. Rows
// that name "@" run into the missing chunk file or the unmade segment, after the options before
// them were taken.
const Case kCases[] = {
    {Tool::Host, {kNoPlugin, "--block-size", "abc"}, Stream::Error, "--block-size"},
    {Tool::Host, {kNoPlugin, "--block-size", "99999999999"}, Stream::Error, "--block-size"},
    {Tool::Host, {kNoPlugin, "--block-size", "0"}, Stream::Error, "--block-size"},
    {Tool::Host, {kNoPlugin, "--block-size", "-64"}, Stream::Error, "--block-size"},
    {Tool::Host, {kNoPlugin, "--block-size", "64k"}, Stream::Error, "--block-size"},
    {Tool::Host, {kNoPlugin, "--block-size", ""}, Stream::Error, "--block-size"},
    {Tool::Host, {kNoPlugin, "--blocks", "abc"}, Stream::Error, "--blocks"},
    {Tool::Host, {kNoPlugin, "--blocks", "-1"}, Stream::Error, "--blocks"},
    {Tool::Host, {kNoPlugin, "--blocks", "99999999999999999999"}, Stream::Error, "--blocks"},
    {Tool::Host, {kNoPlugin, "--param", "0=abc"}, Stream::Error, "--param"},
    {Tool::Host, {kNoPlugin, "--param", "abc=0.5"}, Stream::Error, "--param"},
    {Tool::Host, {kNoPlugin, "--param", "0.5"}, Stream::Error, "--param"},
    {Tool::Host, {kNoPlugin, "--param", "0=nan"}, Stream::Error, "--param"},
    {Tool::Host, {kNoPlugin, "--param", "0=1e39"}, Stream::Error, "--param"},
    {Tool::Host, {kNoPlugin, "--param", "99999999999=0.5"}, Stream::Error, "--param"},
    {Tool::Host, {kNoPlugin, "--hold-ms", "abc"}, Stream::Error, "--hold-ms"},
    {Tool::Host, {kNoPlugin, "--hold-ms", "-5"}, Stream::Error, "--hold-ms"},
    {Tool::Host, {kNoPlugin, "--sample-rate", "abc"}, Stream::Error, "--sample-rate"},
    {Tool::Host, {kNoPlugin, "--sample-rate", "0"}, Stream::Error, "--sample-rate"},
    {Tool::Host, {kNoPlugin, "--sample-rate", "-48000"}, Stream::Error, "--sample-rate"},
    {Tool::Host, {kNoPlugin, "--sample-rate", "inf"}, Stream::Error, "--sample-rate"},
    {Tool::Host, {kNoPlugin, "--sample-rate", "48000Hz"}, Stream::Error, "--sample-rate"},
    {Tool::Host, {kNoPlugin, "--latency-wait-ms", "soon"}, Stream::Error, "--latency-wait-ms"},
    {Tool::Host, {kNoPlugin, "--chunk-in", "@"}, Stream::Output, "--chunk-in: cannot read @"},
    // Good values of every option get through to the missing chunk file.
    {Tool::Host,
     {kNoPlugin, "--block-size", "64", "--sample-rate", "44100.5", "--blocks", "0", "--hold-ms", "0", "--param",
      "511=0.25", "--latency-wait-ms", "10", "--chunk-in", "@"},
     Stream::Output,
     "--chunk-in: cannot read @"},
    {Tool::Receiver, {"--session", "@", "--seconds", "abc"}, Stream::Error, "--seconds"},
    {Tool::Receiver, {"--session", "@", "--seconds", "-1"}, Stream::Error, "--seconds"},
    {Tool::Receiver, {"--session", "@", "--seconds", "nan"}, Stream::Error, "--seconds"},
    {Tool::Receiver, {"--session", "@", "--seconds", "1e300"}, Stream::Error, "--seconds"},
    {Tool::Receiver, {"--session", "@", "--expect", "abc"}, Stream::Error, "--expect"},
    {Tool::Receiver, {"--session", "@", "--expect", "-2"}, Stream::Error, "--expect"},
    {Tool::Receiver, {"--session", "@", "--expect", "99999999999"}, Stream::Error, "--expect"},
    {Tool::Receiver, {"--session", "@", "--min-halves", "abc"}, Stream::Error, "--min-halves"},
    {Tool::Receiver, {"--session", "@", "--min-halves", "1.5"}, Stream::Error, "--min-halves"},
    {Tool::Receiver, {"--session", "@"}, Stream::Output, "session segment @"},
    {Tool::Receiver,
     {"--session", "@", "--seconds", "0.5", "--expect", "0", "--min-halves", "0"},
     Stream::Output,
     "session segment @"},
};

// Only the first "@" is replaced, and text without one comes back unchanged; "session segment @"
// with name "ostrell-test-ab12cd34" gives "session segment ostrell-test-ab12cd34".
std::string replaced(std::string text, const std::string& by) {
    const auto at = text.find('@');
    return at == std::string::npos ? text : text.replace(at, 1, by);
}

// Splits at '\n' and drops every '\r'; "a\r\nb\n" gives {"a", "b"}, and empty lines inside the
// text are kept as empty strings.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else if (c != '\r') { // a Windows tool's text-mode output
            line += c;
        }
    }
    // A last line without a newline is kept, while a final newline adds no empty line.
    if (!line.empty())
        out.push_back(line);
    return out;
}

// True when any line holds `part` as a substring; false for no lines.
bool contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Each case runs in a fresh, uniquely named temporary folder, removed with all it holds
// afterwards.
class ToolOptions : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // unique_path replaces each '%' with a random hex digit, so cases and parallel runs do not
        // share folders.
        folder = fs::temp_directory_path() / fs::unique_path("ostrell-tools-%%%%-%%%%");
        fs::create_directories(folder);
    }
    void TearDown() override {
        boost::system::error_code ignored;
        // Errors are ignored so a failed removal does not throw out of TearDown.
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
};

TEST_P(ToolOptions, NamesWhatIsWrongAndExitsWithTwo) {
    const Case& c = GetParam();
    // A file that is not there, and a session segment name that no process makes.
    const std::string name = c.tool == Tool::Host ? (folder / "missing.chunk").string()
                                                  : "ostrell-test-" + fs::unique_path("%%%%%%%%").string();
    // Every "@" in the case's arguments becomes the missing file's path for the host or the fresh
    // segment name for the receiver.
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(replaced(a, name));
    const std::string program = c.tool == Tool::Host ? ostrelltest::hostToolPath() : ostrelltest::receiverToolPath();

    // Both streams go to files in the case's folder; a tool that hangs past 60 seconds is killed
    // and gets -1, which fails the exit-code check.
    ostrelltest::ToolRun run(program, args, (folder / "out.txt").string(), (folder / "err.txt").string());
    const int code = run.wait(std::chrono::seconds(60));
    // lines() strips the '\r' of text-mode output, so the checks below see the same lines on every
    // platform.
    const std::vector<std::string> out = lines(run.text()), err = lines(run.errorText());
    const std::string named = replaced(c.named, name);
    // Both streams, as read, are printed with any failing expectation below.
    SCOPED_TRACE("stdout:\n" + run.text() + "stderr:\n" + run.errorText());

    EXPECT_EQ(code, 2);
    // A bad option value gives exactly one stderr line containing the option followed by ": ", and
    // no stdout at all.
    if (c.stream == Stream::Error) {
        ASSERT_EQ(err.size(), 1u);
        EXPECT_NE(err[0].find(named + ": "), std::string::npos);
        EXPECT_TRUE(out.empty());
    } else {
        // A missing file or segment gives some stdout line holding "FAILED: ", some line naming
        // it, and "result: FAILED" as the very last line.
        EXPECT_TRUE(contains(out, "FAILED: ")) << "no line names " << named;
        EXPECT_TRUE(contains(out, named));
        // ASSERT stops the test before out.back() could touch an empty vector.
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), "result: FAILED");
    }
}

// Makes one test of NamesWhatIsWrongAndExitsWithTwo for each row of kCases, numbered in row order.
INSTANTIATE_TEST_SUITE_P(BadCommandLines, ToolOptions, ::testing::ValuesIn(kCases));

} // namespace
