// Files written whole or absent: the permissions a replaced or new file gets, the files the
// user protected, and what a failure removes (only what this run made).
#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "temp_files.h"

namespace {

using kdev::OutputFile;

std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

bool writeWhole(const std::string& path, const std::string& text, std::string* error,
                OutputFile::Mode mode = OutputFile::Mode::Whole) {
    OutputFile file;
    return file.open(path, error, mode) && file.write(text.data(), text.size()) &&
           file.commit(error);
}

// Sets the umask for one test and puts the old one back.
struct Umask {
    explicit Umask(mode_t mask) : old(umask(mask)) {}
    ~Umask() { umask(old); }
    mode_t old;
};

TEST(OutputFile, AReplacedFileKeepsItsModeAndANewOneGetsTheUmasks) {
    const Umask mask(022);
    TempDir dir;
    std::string error;
    writeFile(dir.file("private"), "old");
    ASSERT_EQ(chmod(dir.file("private").c_str(), 0600), 0);
    ASSERT_TRUE(writeWhole(dir.file("private"), "new", &error)) << error;
    EXPECT_EQ(readFile(dir.file("private")), "new");
    EXPECT_EQ(modeOf(dir.file("private")), 0600u);

    ASSERT_TRUE(writeWhole(dir.file("fresh"), "new", &error)) << error;
    EXPECT_EQ(modeOf(dir.file("fresh")), 0644u);
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"fresh", "private"}));
}

// As a shell's `>` refuses it; for root, whom the system lets write anything, a file without
// its owner's write bit counts as protected all the same.
TEST(OutputFile, AFileTheUserProtectedIsNotReplaced) {
    for (const OutputFile::Mode mode : {OutputFile::Mode::Whole, OutputFile::Mode::Streamed}) {
        TempDir dir;
        const std::string target = dir.file("golden.png");
        writeFile(target, "golden");
        ASSERT_EQ(chmod(target.c_str(), 0444), 0);
        std::string error;
        EXPECT_FALSE(writeWhole(target, "new", &error, mode));
        EXPECT_EQ(error, "cannot write " + target + ": Permission denied");
        EXPECT_EQ(readFile(target), "golden");
        EXPECT_EQ(names(dir.path()), std::vector<std::string>{"golden.png"});
    }
}

// Written over a longer file, by name or through a link, the file holds only what this run
// wrote, as after a shell's `>`: a trace left with the tail of an older, longer one would read
// as events that never happened.
TEST(OutputFile, WrittenOverALongerFileItHoldsOnlyTheNewContent) {
    const std::string old = std::string(200000, 'x') + "\n";  // more than a buffer's worth
    for (const OutputFile::Mode mode : {OutputFile::Mode::Whole, OutputFile::Mode::Streamed}) {
        for (const bool throughLink : {false, true}) {
            SCOPED_TRACE(std::string(mode == OutputFile::Mode::Whole ? "whole" : "streamed") +
                         (throughLink ? ", through a link" : ""));
            TempDir dir;
            writeFile(dir.file("real"), old);
            const std::string name = throughLink ? dir.file("link") : dir.file("real");
            if (throughLink) std::filesystem::create_symlink("real", name);
            std::string error;
            const std::string fresh = "{\"event\":\"new\"}\n";
            ASSERT_TRUE(writeWhole(name, fresh, &error, mode)) << error;
            const std::string now = readFile(dir.file("real"));
            EXPECT_EQ(now.size(), fresh.size()) << "the old file's tail is left after the new";
            EXPECT_EQ(now.substr(0, 80), fresh);
            EXPECT_EQ(std::filesystem::is_symlink(name), throughLink);
        }
    }
}

// A streamed file removes on failure only the file it made, not what its name means by then,
// and leaves a file (or a link's target) that was there before, saying where.
TEST(OutputFile, AFailedStreamRemovesOnlyTheFileItMade) {
    TempDir dir;
    std::string error;
    {
        // Made here: removed.
        OutputFile file;
        ASSERT_TRUE(file.open(dir.file("made"), &error, OutputFile::Mode::Streamed));
        file.fail(ENOSPC);
        EXPECT_FALSE(file.commit(&error));
        EXPECT_EQ(error, "cannot write " + dir.file("made") + ": No space left on device");
        EXPECT_TRUE(names(dir.path()).empty());
    }
    {
        // Made here, but the name was given to another file since: that one stays.
        OutputFile file;
        ASSERT_TRUE(file.open(dir.file("made"), &error, OutputFile::Mode::Streamed));
        writeFile(dir.file("other"), "someone else's");
        std::filesystem::rename(dir.file("other"), dir.file("made"));
        file.abandon();
        EXPECT_EQ(readFile(dir.file("made")), "someone else's");
        std::filesystem::remove(dir.file("made"));
    }
    {
        // A link to a file that was there: both stay, and the line says where the part went.
        writeFile(dir.file("real.json"), "old");
        std::filesystem::create_symlink("real.json", dir.file("trace.json"));
        OutputFile file;
        ASSERT_TRUE(file.open(dir.file("trace.json"), &error, OutputFile::Mode::Streamed));
        ASSERT_TRUE(file.write("part", 4));
        ASSERT_TRUE(file.flush());
        file.fail(EFBIG);
        EXPECT_FALSE(file.commit(&error));
        EXPECT_EQ(error, "cannot write " + dir.file("trace.json") +
                             ": File too large; the part written is left in " +
                             std::filesystem::canonical(dir.file("real.json")).string());
        EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"real.json", "trace.json"}));
        EXPECT_EQ(readFile(dir.file("real.json")), "part");
    }
}

// A symbolic link is written through, as a shell's `>` writes, also when it points to nothing
// yet: the file it names is made, and the link stays a link. Were the link replaced by a file,
// whoever reads what it points to would never see the output.
TEST(OutputFile, ALinkIsWrittenThroughWhenItPointsToNothingYet) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
        std::string written;                                     // where the bytes must land
    };
    const std::vector<Case> cases = {
        {"beside it", {{"out.png", "real.png"}}, "real.png"},
        {"into a folder", {{"out.png", "sub/real.png"}}, "sub/real.png"},
        {"a chain", {{"out.png", "sub/hop"}, {"sub/hop", "../real.png"}}, "real.png"},
    };
    for (const OutputFile::Mode mode : {OutputFile::Mode::Whole, OutputFile::Mode::Streamed}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mode == OutputFile::Mode::Whole ? "whole, " : "streamed, ") +
                         c.what);
            TempDir dir;
            std::filesystem::create_directory(dir.file("sub"));
            for (const auto& [name, to] : c.links)
                std::filesystem::create_symlink(to, dir.file(name));
            std::string error;
            ASSERT_TRUE(writeWhole(dir.file("out.png"), "picture", &error, mode)) << error;
            EXPECT_TRUE(std::filesystem::is_symlink(dir.file("out.png")));
            EXPECT_EQ(readFile(dir.file(c.written)), "picture");
            EXPECT_EQ(readFile(dir.file("out.png")), "picture");
        }
    }
    // A streamed file made through a link and then given up goes again; the link stays.
    TempDir dir;
    std::filesystem::create_symlink("real.json", dir.file("trace.json"));
    std::string error;
    OutputFile file;
    ASSERT_TRUE(file.open(dir.file("trace.json"), &error, OutputFile::Mode::Streamed));
    ASSERT_TRUE(file.write("part", 4));
    file.fail(EFBIG);
    EXPECT_FALSE(file.commit(&error));
    EXPECT_EQ(error, "cannot write " + dir.file("trace.json") + ": File too large");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"trace.json"});
}

// A link that leads to a folder, round in a circle, or into a folder that is not there is one
// error, and nothing is made anywhere.
TEST(OutputFile, ALinkThatLeadsNowhereWritableIsOneError) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sub", "Is a directory"},
        {"loop", "Too many levels of symbolic links"},
        {"missing/real.png", "No such file or directory"},
    };
    for (const OutputFile::Mode mode : {OutputFile::Mode::Whole, OutputFile::Mode::Streamed}) {
        for (const auto& [to, why] : cases) {
            SCOPED_TRACE(to);
            TempDir dir;
            std::filesystem::create_directory(dir.file("sub"));
            std::filesystem::create_symlink("out.png", dir.file("loop"));
            std::filesystem::create_symlink(to, dir.file("out.png"));
            std::string error;
            EXPECT_FALSE(writeWhole(dir.file("out.png"), "picture", &error, mode));
            EXPECT_EQ(error, "cannot write " + dir.file("out.png") + ": " + why);
            EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"loop", "out.png", "sub"}));
            EXPECT_TRUE(names(dir.file("sub")).empty());
        }
    }
}

// A FIFO is opened once a reader has it, as `>` waits for one; until then the open can be
// stopped, and then says why nothing was written.
TEST(OutputFile, AFifoWaitsForItsReaderUnlessTheRunIsStopped) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string read;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            read.append(buffer, static_cast<std::size_t>(n));
        if (fd >= 0) close(fd);
    });
    std::string error;
    // More than the pipe holds: the writes wait for room (the descriptor blocks once open).
    const std::string text(300000, 'p');
    EXPECT_TRUE(writeWhole(fifo, text, &error)) << error;
    reader.join();
    EXPECT_EQ(read.size(), text.size());

    // Nobody comes, and the run is asked to stop.
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    kdev::setWriteStopDescriptor(stop[0]);
    ASSERT_EQ(write(stop[1], "x", 1), 1);
    EXPECT_FALSE(writeWhole(fifo, text, &error));
    EXPECT_EQ(error,
              "cannot write " + fifo + ": nobody was reading it when the run was asked to stop");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"fifo"});
    kdev::setWriteStopDescriptor(-1);
    close(stop[0]);
    close(stop[1]);
}

}  // namespace
