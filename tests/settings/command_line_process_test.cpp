// The command-line path of a real process: arguments as a shell passes them through execve, read
// back by the process through GetCommandLineA and split.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What one run of the echo program gave back. `finished` starts false and stays so when the pipe
// or the spawn fails, when the time runs out, or when the exit code is not 0, so the tests assert
// it before they compare `items` and `rest`.
struct EchoResult {
    bool finished = false;
    std::vector<std::string> items; // the program name first
    std::string rest;               // the lines after the items
};

// Two hex digits make one byte: "6120" gives "a" and a blank. Empty hex gives an empty string,
// which is how an empty argument arrives, as "item " with nothing after it.
std::string fromHex(const std::string& hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return text;
}

// Starts the program at `path` with the argument vector `argv` (argv[0] included), collects what
// it prints, and gives up after 30 seconds.
EchoResult runEcho(const std::string& path, const std::vector<std::string>& argv) {
    EchoResult result;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    // The child carries out these actions in the order they were added: its standard output
    // becomes the write end of the pipe, then it closes the read end, which it does not use.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    // The pointers borrow the text of `argv`, which outlives the spawn. The cast is there because
    // posix_spawn takes pointers to non-const char.
    std::vector<char*> pointers;
    for (const std::string& a : argv) {
        pointers.push_back(const_cast<char*>(a.c_str()));
    }
    // The vector carries no count, so a null pointer has to end it.
    pointers.push_back(nullptr);
    pid_t child = 0;
    // The file to run is given apart from argv[0], so a test can pass an empty program name and
    // still start the program. The result is an error number, 0 on success.
    int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Reading reaches the end of the output only when no write end is open. If the parent kept its
    // own, the loop below would run until the deadline even after the child had exited.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return result;
    }

    std::string output;
    time_t deadline = time(nullptr) + 30;
    bool ended = false;
    while (!ended && time(nullptr) < deadline) {
        pollfd p{pipeEnds[0], POLLIN, 0};
        // Waiting at most a second at a time lets the loop look at the deadline even when the
        // child prints nothing. A closed pipe also wakes poll, and read then returns 0.
        if (poll(&p, 1, 1000) <= 0) {
            continue;
        }
        char chunk[4096];
        ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
        if (got <= 0) {
            ended = true;
        } else {
            // A read can stop in the middle of a line: the 10000 x's of one test alone are 20000
            // hex digits, against a chunk of 4096. Lines are therefore cut only once the output is
            // complete.
            output.append(chunk, static_cast<size_t>(got));
        }
    }
    close(pipeEnds[0]);
    // Without the kill, waitpid below could block on a child that is still running after the
    // deadline.
    if (!ended) {
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.finished = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;

    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        std::string line = output.substr(start, end - start);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (line.rfind("item ", 0) == 0) {
            result.items.push_back(fromHex(line.substr(5)));
        } else {
            result.rest += line + "\n";
        }
        // Steps over the line break. After a last line without one, `start` passes the size and
        // the loop ends.
        start = end + 1;
    }
    return result;
}

// Gives each test a temporary directory in which both the program's directory and its own name
// contain a blank, so the program name must survive splitting as one item.
class CommandLineProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/stylara-cl-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable buffer with a closing
        // zero.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        directory = name.data();
        blankDirectory = directory + "/dir with blank";
        ASSERT_EQ(mkdir(blankDirectory.c_str(), 0700), 0);
        program = blankDirectory + "/echo prog";
        // A link gives the program a path with blanks without copying it. A relative target would
        // be looked up from the link's own directory.
        ASSERT_EQ(symlink(COMMAND_LINE_ECHO, program.c_str()), 0);
    }
    void TearDown() override {
        // Removed from the inside out, because rmdir takes only empty directories. The unlink
        // removes the link, not its target.
        unlink(program.c_str());
        rmdir(blankDirectory.c_str());
        rmdir(directory.c_str());
    }
    std::string directory;
    std::string blankDirectory;
    std::string program;
};

// Covers blanks, an empty argument, control codes, bytes above 127 and a long text. The vid line
// is 31 because the tab before $1F is skipped and hex 1F is 31.
TEST_F(CommandLineProcess, ArgumentsWithoutQuotesComeBackUnchanged) {
    std::vector<std::string> argv = {program,
                                     "plain",
                                     "with blank",
                                     "",
                                     "tab\there",
                                     "line\nbreak",
                                     "it's\\",
                                     "\xc3\xa9t\xc3\xa9",
                                     "/vid:\t$1F",
                                     "\x01"
                                     "control",
                                     std::string(10000, 'x') + " longer than one read"};
    EchoResult result = runEcho(program, argv);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.items, argv);
    EXPECT_EQ(result.rest, "vid 31\nsame 1\n");
}

// Arguments holding quotes are expected to enter the text without further quotes around them: with
// those, the second one would split into "say a" and "b c". The doubled quote in x""y simply
// vanishes.
TEST_F(CommandLineProcess, QuotesInAnArgumentAct) {
    std::vector<std::string> argv = {program,      "say \"a b\" c", "x\"\"y",
                                     "\"/vid:7\"", "a\"b",          "c d"};
    // An odd quote switches for the rest of the text: a"b, a blank and "c d" read as ab c, then
    // d, and the final quote opens nothing more.
    std::vector<std::string> expected = {program, "say", "a b", "c", "xy", "/vid:7", "ab c", "d"};
    EchoResult result = runEcho(program, argv);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.items, expected);
    EXPECT_EQ(result.rest, "vid 7\nsame 1\n");
}

// The empty name must still count as an item. If it were lost, /vid:5 would be taken for the
// program name and vid would keep its default.
TEST_F(CommandLineProcess, EmptyProgramNameIsKept) {
    EchoResult result = runEcho(program, {"", "/vid:5"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.items, (std::vector<std::string>{"", "/vid:5"}));
    EXPECT_EQ(result.rest, "vid 5\nsame 1\n");
}

} // namespace
