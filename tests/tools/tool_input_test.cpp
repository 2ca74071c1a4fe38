// The tools as a user runs them on input that is not a module file, on an empty module, on an XM
// they pack in memory, and host_demo's length after a stop.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/fixtures/xm_fixture.h"
#include "tools/image_compress/compress_image.h"
#include "tests/temp_path.h"

namespace gf {
namespace {

using namespace std::chrono_literals;

// The build supplies both tool paths as macros. They are pasted unquoted into shell command lines,
// so they must hold no spaces or shell characters.
const std::string kPxm = GF_PXM_PATH;
const std::string kHostDemo = GF_HOST_DEMO_PATH;

// Tests write a file through one call and read or remove it through another, so the same name has
// to give the same path for as long as a test runs.
std::string temp(const std::string& name) { return tempPath("gf_tool_input_") + name; }

// A file that cannot be opened reads as an empty string, not an error. The wait loop in the
// HostDemo test relies on this while the child has not yet created its output.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next line starts a tool on it. An existing file is replaced.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

struct ToolRun {
    // Stays -1 when the shell did not exit normally, so it matches none of the statuses the tests
    // expect.
    int status = -1;  // 124: still running when the time ran out
    std::string out;
    std::string err;
};

// Runs a command line with no terminal and no sound card; each test has its own output files.
ToolRun run(const std::string& commandLine) {
    // The files are named after the running test, so run() works only inside a test body. Several
    // runs in one test share the names, which is fine because each run reads and removes its files
    // before it returns.
    const std::string base = temp(testing::UnitTest::GetInstance()->current_test_info()->name());
    // The variable set before timeout is inherited by the tool. With standard input on /dev/null a
    // tool that reads keys meets end of file instead of waiting for someone to type.
    const std::string command = "SDL_AUDIODRIVER=dummy timeout 60 " + commandLine + " </dev/null >" + base +
                                ".out 2>" + base + ".err";
    // std::system gives a wait status, not an exit code: a tool that exits with 2 comes back as a
    // value that WEXITSTATUS has to unpack.
    const int raw = std::system(command.c_str());
    ToolRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readText(base + ".out");
    r.err = readText(base + ".err");
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return r;
}

// Returns the samples interleaved, channel after channel within each frame. A file that cannot be
// opened gives an empty vector, so two unreadable files would compare as equal.
std::vector<int16_t> readSound(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<int16_t> samples(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    // The read may deliver fewer frames than the header announces. Cutting the vector to what
    // arrived keeps unread zeros from passing as sound.
    samples.resize(static_cast<size_t>(got) * static_cast<size_t>(info.channels));
    return samples;
}

TEST(ToolInput, EveryToolRefusesWhatIsNotAFileToRead) {
    const std::string dir = temp("dir");
    const std::string fifo = temp("fifo");
    const std::string big = temp("big.pxm");
    std::filesystem::create_directory(dir);
    // mkfifo fails if the name exists, so a pipe left behind by an interrupted run has to go
    // first.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // resize_file needs an existing file, hence the empty one written here. It then grows to
    // 67108864 + 1 = 67108865 bytes, one more than the limit, which is the number the message must
    // show.
    writeBytes(big, {});
    std::filesystem::resize_file(big, (64u << 20) + 1);  // sparse: takes no room

    struct Input {
        std::string path;
        std::string says;
    };
    // A device never ends and a pipe without writer blocks the open: each must be refused at once.
    const Input inputs[] = {
        {dir, dir + ": a directory, not a file to read"},
        {"/dev/zero", "/dev/zero: a character device, not a file to read"},
        {fifo, fifo + ": a pipe, not a file to read"},
        {big, big + ": 67108865 bytes, more than the 64 MiB a tool reads"},
        {"/nonexistent/song.pxm", "/nonexistent/song.pxm: No such file or directory"},
    };
    // MODULE is a placeholder that the loop below swaps for each input, giving 5 x 5 = 25 runs.
    const std::string tools[] = {
        kPxm + " render MODULE -o " + temp("out.wav"),
        kPxm + " play MODULE",
        kPxm + " info MODULE",
        kPxm + " pack MODULE -o " + temp("out.pxm"),
        kHostDemo + " MODULE --seconds 1",
    };
    for (const std::string& tool : tools) {
        for (const Input& input : inputs) {
            std::string command = tool;
            // Only the first MODULE is replaced, and the search starts at the tool's own path, so
            // that path must not contain the word. The 6 is the word's length.
            command.replace(command.find("MODULE"), 6, input.path);
            SCOPED_TRACE(command);
            const ToolRun r = run(command);
            // A tool that blocked on the pipe or kept reading the device would be ended by the
            // time limit and show 124 here, so status 1 also proves that it came back by itself.
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(input.says), std::string::npos) << r.err;
        }
    }
    // The refusal has to come before the output is created: none of the render runs may leave even
    // an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(temp("out.wav")));
    std::filesystem::remove(dir);
    std::remove(fifo.c_str());
    std::remove(big.c_str());
}

TEST(ToolInput, InfoOnAnEmptyFileShowsOnlyTheSizeAndTheError) {
    const std::string empty = temp("empty.pxm");
    writeBytes(empty, {});
    const ToolRun r = run(kPxm + " info " + empty);
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 can match only at the very start, so this checks a prefix: the size
    // line comes first and the error follows it directly.
    EXPECT_EQ(r.out.rfind("Module: 0 bytes\nUnreadable past this point: headerSize at offset 0: needs 4 bytes", 0), 0u)
        << r.out;
    // With no header read there are no header values to show. Finding either word would mean that
    // info printed fields it never had.
    EXPECT_EQ(r.out.find("Header:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("speed"), std::string::npos) << r.out;
    std::remove(empty.c_str());
}

// Every program reads numbers one way (plain decimal), refuses an option given twice and an
// empty module name, and says what is wrong on standard error.
TEST(ToolInput, ArgumentsAreReadOneWayEverywhere) {
    const std::string xm = temp("args.xm");
    const std::string pxm = temp("args.pxm");
    writeBytes(xm, test::writeXm(test::smallXm()));
    // Later cases need a real packed module, to show that pack refuses one and that info fails for
    // another reason than its input. Without it they would test the wrong message, so the test
    // stops here.
    ASSERT_EQ(run(kPxm + " pack " + xm + " -o " + pxm).status, 0);
    struct Case {
        std::string command;
        // 2 means the command line itself is wrong; 1 means it was understood but the input or the
        // output could not be used.
        int status;
        std::string says;
    };
    // The same text is expected for four values. 0x10, +5 and 1e-9 are forms strtod accepts, and
    // all are above 0, so they are refused for how they are written, while 0 is refused for its
    // value.
    const std::string seconds = "--seconds takes a plain decimal number above 0 and up to 86400";
    // A pair of single quotes reaches the tool as an empty argument. In the last case the inner
    // shell's redirection overrides the one run() adds: /dev/full fails writes with "no space
    // left", so info must notice that its text was lost and not report success.
    const Case cases[] = {
        {kHostDemo + " --seconds 0", 2, seconds},
        {kHostDemo + " --seconds 0x10", 2, seconds},
        {kHostDemo + " --seconds +5", 2, seconds},
        {kHostDemo + " --seconds 1e-9", 2, seconds},
        {kHostDemo + " --seconds 1 --seconds 1", 2, "--seconds given twice"},
        {kHostDemo + " ''", 2, "an empty module name"},
        {kHostDemo + " --loud", 2, "unknown option '--loud'"},
        {kHostDemo + " " + xm, 1, "this is an XM, not a packed module; pack it first"},
        {kPxm + " pack " + xm + " -o " + temp("x.pxm") + " --gain 0x10", 2, "--gain takes a whole number from 0 to 255"},
        {kPxm + " pack " + xm + " -o " + temp("x.pxm") + " --gain +5", 2, "--gain takes a whole number"},
        {kPxm + " pack " + xm + " -o " + temp("x.pxm") + " --crossfade 1e1", 2, "--crossfade takes a whole number"},
        {kPxm + " pack " + xm + " -o " + temp("x.pxm") + " --linear --linear", 2, "--linear given twice"},
        {kPxm + " pack " + xm + " -o " + temp("x.pxm") + " -o " + temp("y.pxm"), 2, "-o given twice"},
        {kPxm + " pack '' -o " + temp("x.pxm"), 2, "an empty file name"},
        {kPxm + " pack " + pxm + " -o " + temp("x.pxm"), 1, "a packed module already; there is nothing to pack"},
        {kPxm + " info " + pxm + " --rows --rows", 2, "--rows given twice"},
        {kPxm + " info ''", 2, "an empty module name"},
        {kPxm + " info " + xm, 1, "this is an XM; pack it first"},
        {kPxm + " pack " + xm + " -o " + temp("x.pxm") + " --fit 32K", 2, "--fit takes a whole number of bytes"},
        {kPxm + " play --no-view --no-view", 2, "--no-view given twice"},
        {kPxm + " play " + xm + " --codec gsm --codec gsm", 2, "--codec given twice"},
        {kPxm + " play ''", 2, "an empty module name"},
        {kPxm + " play " + xm + " --fit 0", 2, "--fit takes a whole number of bytes"},
        {"sh -c '" + kPxm + " info " + pxm + " >/dev/full'", 1, "pxm info: writing the description failed: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun r = run(c.command);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    std::remove(xm.c_str());
    std::remove(pxm.c_str());
    // None of the cases that name x.pxm should create it. Removing a missing file does no harm,
    // and this clears it if a case went wrong.
    std::remove(temp("x.pxm").c_str());
}

// An output that is the input under any name is refused before anything is written: the input
// keeps its bytes.
TEST(ToolInput, AnOutputThatIsTheInputIsRefused) {
    const std::vector<uint8_t> xmBytes = test::writeXm(test::smallXm());
    const std::string xm = temp("same.xm");
    // This holds XM bytes under a .wav name, so that one path can serve render both as a readable
    // input and as an output with a sound file's extension.
    const std::string wavNamedXm = temp("same-xm.wav");
    writeBytes(xm, xmBytes);
    writeBytes(wavNamedXm, xmBytes);
    // link and symlink fail when the new name exists, so leftovers are removed before each is
    // made.
    std::remove(temp("hard.xm").c_str());
    std::remove(temp("hard.wav").c_str());
    // A hard link is a second name for the same file. Comparing paths, even resolved ones, cannot
    // tell that; the files' identities have to be compared.
    ASSERT_EQ(link(xm.c_str(), temp("hard.xm").c_str()), 0);
    ASSERT_EQ(link(wavNamedXm.c_str(), temp("hard.wav").c_str()), 0);
    std::remove(temp("soft.xm").c_str());
    ASSERT_EQ(symlink(xm.c_str(), temp("soft.xm").c_str()), 0);
    struct Case {
        std::string arguments;
        std::string input;
    };
    // The third case spells the same path differently: "./" goes in after the last slash, so
    // /a/same.xm becomes /a/./same.xm. Without a slash, rfind gives npos, npos + 1 is 0, and the
    // result is ./same.xm.
    const Case cases[] = {
        {"pack " + xm + " -o " + xm, xm},
        {"pack " + xm + " -o " + temp("hard.xm"), xm},
        {"pack " + xm + " -o " + std::string(xm).insert(xm.rfind('/') + 1, "./"), xm},
        {"pack " + xm + " -o " + temp("soft.xm"), xm},
        {"render " + wavNamedXm + " -o " + wavNamedXm, wavNamedXm},
        {"render " + wavNamedXm + " -o " + temp("hard.wav"), wavNamedXm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun r = run(kPxm + " " + c.arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("the output is the"), std::string::npos) << r.err;
        // Standard output must be empty, so the refusal also precedes any progress or summary
        // text.
        EXPECT_EQ(r.out, "");
        const std::string kept = readText(c.input);
        // An output opened for writing before the check would already have been cut to nothing,
        // and the comparison with the original bytes would show it.
        EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), xmBytes);
    }
    for (const char* name : {"same.xm", "same-xm.wav", "hard.xm", "hard.wav", "soft.xm"}) std::remove(temp(name).c_str());
}

TEST(ToolInput, AnXmRendersAsTheModulePackedFromItWithTheSameOptions) {
    const std::string xm = temp("direct.xm");
    const std::string pxm = temp("direct.pxm");
    writeBytes(xm, test::writeXm(test::smallXm()));
    // One string feeds both pack and the direct render, so the two runs cannot drift apart in
    // their options.
    const std::string options = " --codec imaadpcm --gain 20 --crossfade 10";
    const std::string length = " --chunks 150";

    ASSERT_EQ(run(kPxm + " pack " + xm + " -o " + pxm + options).status, 0);
    ASSERT_EQ(run(kPxm + " render " + pxm + " -o " + temp("packed.flac") + length).status, 0);
    const ToolRun direct = run(kPxm + " render " + xm + " -o " + temp("direct.flac") + length + options);
    ASSERT_EQ(direct.status, 0) << direct.err;
    // The control: the same XM without options. If it sounded the same as the others, their
    // equality would not show that render applied the options.
    const ToolRun plain = run(kPxm + " render " + xm + " -o " + temp("plain.flac") + length);
    ASSERT_EQ(plain.status, 0) << plain.err;

    // Pack options given with a packed module do not apply, and the user hears of it.
    const ToolRun packedWithOptions = run(kPxm + " render " + pxm + " -o " + temp("packed.flac") + length + options);
    ASSERT_EQ(packedWithOptions.status, 0) << packedWithOptions.err;
    EXPECT_NE(packedWithOptions.out.find("is a packed module already; the pack options do not apply"), std::string::npos)
        << packedWithOptions.out;

    const std::vector<int16_t> packedFirst = readSound(temp("packed.flac"));
    // 150 chunks x 884 frames x 2 channels = 265200 samples. Together with the check for a sample
    // other than 0, this rules out a match between two empty or silent files.
    ASSERT_EQ(packedFirst.size(), 150u * 884 * 2);
    EXPECT_TRUE(std::any_of(packedFirst.begin(), packedFirst.end(), [](int16_t s) { return s != 0; }));
    EXPECT_EQ(readSound(temp("direct.flac")), packedFirst);
    EXPECT_NE(readSound(temp("plain.flac")), packedFirst) << "the pack options were not used";
    for (const char* name : {"direct.xm", "direct.pxm", "packed.flac", "direct.flac", "plain.flac"})
        std::remove(temp(name).c_str());
}

// --fit: a listing line per sample, the totals and the song-wide SNR; the render of the XM with
// the same budget is the render of the module pack wrote; a budget too small is refused naming
// the smallest size.
TEST(ToolInput, PackFitListsItsChoicesAndRenderFitsTheSame) {
    const std::string xm = temp("fit.xm");
    const std::string pxm = temp("fit.pxm");
    writeBytes(xm, test::writeXm(test::smallXm()));
    const ToolRun pack = run(kPxm + " pack " + xm + " -o " + pxm + " --fit 1024");
    ASSERT_EQ(pack.status, 0) << pack.err;
    // The listing counts instruments from 1 and samples from 0: the 16-bit sine is the first
    // sample of the fixture's second instrument.
    EXPECT_NE(pack.out.find("instrument   2 sample  0 \"sine 16-bit\""), std::string::npos) << pack.out;
    EXPECT_NE(pack.out.find("never heard: dropped"), std::string::npos) << pack.out;
    EXPECT_NE(pack.out.find("of 1024 bytes inside a player"), std::string::npos) << pack.out;
    EXPECT_NE(pack.out.find("song-wide SNR"), std::string::npos) << pack.out;

    const std::string length = " --chunks 100";
    ASSERT_EQ(run(kPxm + " render " + pxm + " -o " + temp("fit_packed.flac") + length).status, 0);
    const ToolRun direct = run(kPxm + " render " + xm + " -o " + temp("fit_direct.flac") + length + " --fit 1024");
    ASSERT_EQ(direct.status, 0) << direct.err;
    // Both renders have exited with 0 by now, so this compares two finished files: fitting inside
    // render must reach the same choices as pack did.
    EXPECT_EQ(readSound(temp("fit_direct.flac")), readSound(temp("fit_packed.flac")));
    // The fit is a pack option that applied: the render says what it fitted, not that it did not apply.
    EXPECT_NE(direct.out.find("fitted into"), std::string::npos) << direct.out;
    EXPECT_EQ(direct.out.find("do not apply"), std::string::npos) << direct.out;

    // This reuses the name of the good module, so it has to come after the last render that reads
    // that module.
    const ToolRun tooSmall = run(kPxm + " pack " + xm + " -o " + pxm + " --fit 50");
    EXPECT_EQ(tooSmall.status, 1);
    EXPECT_NE(tooSmall.err.find("no choice fits in 50 bytes: the smallest module is "), std::string::npos)
        << tooSmall.err;
    // 50 is a proper number that cannot be met, status 1; 12x is no number at all, status 2.
    EXPECT_EQ(run(kPxm + " pack " + xm + " -o " + pxm + " --fit 12x").status, 2);
    for (const char* name : {"fit.xm", "fit.pxm", "fit_packed.flac", "fit_direct.flac"}) std::remove(temp(name).c_str());
}

// What pack and info say a module takes inside a player is the size of the stream a player would
// carry; an image over what a player takes is said to be so, not given as a size, and is not
// compressed to find that out.
TEST(ToolInput, PackAndInfoGiveTheSizeOfTheCompressedImage) {
    const std::string xm = temp("noisy.xm");
    const std::string pxm = temp("noisy.pxm");
    // The two sizes are meant to land on either side of the player's limit: 17 << 20 is 17825792
    // frames, against a limit of 16 << 20 = 16777216 bytes. Each pass overwrites the same two
    // files.
    for (const size_t frames : {size_t{300000}, size_t{17} << 20}) {
        SCOPED_TRACE(frames);
        writeBytes(xm, test::writeXm(test::noisyXm(frames)));
        const ToolRun pack = run(kPxm + " pack " + xm + " -o " + pxm);
        ASSERT_EQ(pack.status, 0) << pack.err;
        const ToolRun info = run(kPxm + " info " + pxm);
        ASSERT_EQ(info.status, 0) << info.err;
        const std::string image = readText(pxm);
        // The expected text is worked out from the image pack really wrote, so a change in the
        // format's size does not break the test. Only an image within the limit is compressed here
        // to get its size.
        const std::string says =
            image.size() > (16u << 20)
                ? "none: the image is " + std::to_string(image.size()) +
                      " bytes, more than the 16777216 bytes a player takes\n"
                : std::to_string(tools::compressImage(std::vector<uint8_t>(image.begin(), image.end())).size()) +
                      " bytes (compressed)\n";
        // The leading line break ties the match to the start of a line, and the one that ends the
        // expected text allows nothing after it. The two tools differ only in the capital letter.
        EXPECT_NE(pack.out.find("\ninside a player: " + says), std::string::npos) << pack.out;
        EXPECT_NE(info.out.find("\nInside a player: " + says), std::string::npos) << info.out;
    }
    std::remove(xm.c_str());
    std::remove(pxm.c_str());
}

TEST(ToolInput, AnAmigaTableXmIsRefusedUnlessLinearIsAsked) {
    const std::string xm = temp("amiga.xm");
    writeBytes(xm, test::writeXm(test::amigaXm()));
    struct Case {
        std::string command;
        int status;
        std::string says;  // on stderr when refused, else on stdout
    };
    // The refused runs come first and share their output names with the accepted ones, so pack and
    // render are each tried both without and with --linear.
    const Case cases[] = {
        {kPxm + " pack " + xm + " -o " + temp("amiga.pxm"), 1, "Amiga frequency table"},
        {kPxm + " render " + xm + " -o " + temp("amiga.wav") + " --chunks 5", 1, "--linear packs it"},
        {kPxm + " play " + xm, 1, "--linear packs it"},
        {kPxm + " pack " + xm + " -o " + temp("amiga.pxm") + " --linear", 0,
         "note: Amiga frequency table packed with linear periods: notes keep their pitch; slides and vibrato"},
        {kPxm + " render " + xm + " -o " + temp("amiga.wav") + " --chunks 5 --linear", 0,
         "note: Amiga frequency table packed with linear periods"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun r = run(c.command);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string& text = c.status == 0 ? r.out : r.err;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        // A refusal must also name the option that gets the user past it, whichever message it
        // carries.
        if (c.status != 0) {
            EXPECT_NE(text.find("--linear"), std::string::npos) << text;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(temp("amiga.pxm")));
    for (const char* name : {"amiga.xm", "amiga.pxm", "amiga.wav"}) std::remove(temp(name).c_str());
}

// A stop longer than the whole run: once continued, host_demo is past its time and ends at once
// (a wait computed as negative used to mean "no limit"), without a burst of late reports.
TEST(HostDemo, EndsOnTimeAfterAStopAndContinue) {
    const std::string out = temp("host_demo.out");
    // The test forks by itself instead of using run(), because it needs the process id of
    // host_demo to stop and continue it; a shell and timeout would stand in between.
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const int in = open("/dev/null", O_RDONLY);
        const int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(to, 1);
        execl(kHostDemo.c_str(), "host_demo", "--seconds", "1", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without flushing buffers or running exit
        // handlers copied from the test process, and 127 then fails the status check below.
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Waits up to 3000 x 10 ms = 30 s for the first complete line, so that the stop hits a running
    // program and not one still starting up.
    for (int i = 0; i < 3000 && readText(out).find('\n') == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_NE(readText(out).find("t="), std::string::npos) << "host_demo did not start";
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    // 1.5 s is longer than the whole 1 s run, so the end time has passed before the program
    // continues.
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(kill(pid, SIGCONT), 0);

    int status = 0;
    bool ended = false;
    for (int i = 0; i < 2000 && !ended; ++i) {
        // waitpid gives 0 while the child runs and its id once it has ended. That call also reaps
        // the child, so the loop must not ask again afterwards.
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    // A child that did not end is killed and reaped so it does not outlive the test. Its status is
    // then a signal, not an exit, and the exit check fails too.
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "host_demo still ran 20 s after it was continued";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string printed = readText(out);
    // Reports missed during the stop must not all be printed on waking; ten lines leave room for
    // the normal ones of a 1 s run.
    EXPECT_LE(std::count(printed.begin(), printed.end(), '\n'), 10) << printed;
    std::remove(out.c_str());
}

}  // namespace
}  // namespace gf
