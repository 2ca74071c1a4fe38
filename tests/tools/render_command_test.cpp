// pxm render as a user runs it: its arguments, its refusals, and the WAV it writes, which
// must be the stream of the offline render, sample for sample.
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/embedded_song.h"
#include "output/offline_render.h"
#include "output/output_device.h"
#include "packer/module_writer.h"
#include "song/loader.h"
#include "tests/temp_path.h"

namespace gf {
namespace {

struct CommandResult {
    // Stays -1 unless the shell exited normally. The cases expect only 0, 1 or 2, so -1 fails any
    // of their comparisons.
    int status = -1;
    std::string errors;
};

// The arguments reach the shell unquoted. That lets a case pass an empty word as '', but paths put
// into them must not contain spaces or characters special to the shell.
CommandResult runRender(const std::string& arguments) {
    // ctest runs the cases side by side: every case has its own file.
    const std::string errorsPath = tempPath("gf_render_stderr_") +
                                   testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    const std::string command =
        std::string(GF_PXM_PATH) + " render " + arguments + " >/dev/null 2>" + errorsPath;
    CommandResult run;
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, so the code has to be unpacked before
    // it can be compared with 1 or 2.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errorsPath);
    run.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(errorsPath.c_str());
    return run;
}

struct Sound {
    // Zeroed because libsndfile expects the format field to be 0 when it opens a file for reading.
    SF_INFO info{};
    // Interleaved, one value per channel in each frame. Stays empty if the file cannot be opened,
    // so the failure shows up in the caller's size or content check.
    std::vector<int16_t> samples;
};

// Any format libsndfile reads; the samples as far as they could be read.
Sound readSound(const std::string& path) {
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    if (file == nullptr) return sound;
    sound.samples.resize(static_cast<size_t>(sound.info.frames) * static_cast<size_t>(sound.info.channels));
    const sf_count_t got = sf_readf_short(file, sound.samples.data(), sound.info.frames);
    // sf_readf_short counts frames, not values. Shrinking to what was really read makes a
    // truncated file fail on its length instead of passing off the zeros left by the first resize
    // as sound.
    sound.samples.resize(static_cast<size_t>(got) * static_cast<size_t>(sound.info.channels));
    sf_close(file);
    return sound;
}

// Produces the reference that the command's output is compared with, loading and rendering the
// same image without the command line. A load failure is recorded as a test failure and gives an
// empty vector; a loaded song is freed here, after its samples have been rendered into a vector of
// their own.
std::vector<int16_t> renderInProcess(const uint8_t* image, size_t size, int32_t chunks) {
    setOutputGeometry(44100);
    LoadResult loaded = loadSongChecked(image, size);
    EXPECT_NE(loaded.song, nullptr) << loaded.error;
    if (loaded.song == nullptr) return {};
    std::vector<int16_t> samples = renderOffline(*loaded.song, 92, chunks);
    freeSong(loaded.song);
    return samples;
}

TEST(RenderCommand, RefusesUnclearArguments) {
    const std::string out = tempPath("gf_render_refused.wav");
    // Output files on a full disk: the failed write is an error, never a short file with status 0.
    const std::string fullWav = tempPath("gf_render_full.wav");
    const std::string fullFlac = tempPath("gf_render_full.flac");
    for (const std::string& link : {fullWav, fullFlac}) {
        // symlink fails if the name already exists, so a link left by an interrupted run has to go
        // first. The links keep the .wav and .flac endings because the format is chosen from the
        // name.
        std::remove(link.c_str());
        ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    }
    struct Case {
        std::string arguments;
        int status;
        std::string says;
    };
    // The --chunks limit matches the 86400 second limit: 86400 * 44100 = 3810240000 frames, and at
    // 884 frames a chunk that holds 4310226 whole chunks with 216 frames left over. So 4310227 is
    // the first count refused. Signs, hexadecimal and exponents are refused even where the value
    // itself would be in range, as with +5 or 1e3.
    const Case cases[] = {
        {"", 2, "no output file"},
        {"-o", 2, "-o needs a file name"},
        {"-o " + out + " --seconds 2 --chunks 3", 2, "not both"},
        {"-o " + out + " --seconds -1", 2, "--seconds takes a plain decimal number above 0 and up to 86400"},
        {"-o " + out + " --seconds abc", 2, "--seconds takes a plain decimal number above 0"},
        {"-o " + out + " --seconds 0x10", 2, "--seconds takes a plain decimal number above 0"},
        {"-o " + out + " --seconds +5", 2, "--seconds takes a plain decimal number above 0"},
        {"-o " + out + " --seconds 1e-9", 2, "--seconds takes a plain decimal number above 0"},
        {"-o " + out + " --seconds 86400.01", 2, "--seconds takes a plain decimal number above 0"},
        {"-o " + out + " --seconds", 2, "--seconds takes a plain decimal number above 0"},
        {"-o " + out + " --chunks 2.5", 2, "--chunks takes a whole number from 1 to 4310226"},
        {"-o " + out + " --chunks 1e3", 2, "--chunks takes a whole number from 1 to 4310226"},
        {"-o " + out + " --chunks 4310227", 2, "--chunks takes a whole number from 1 to 4310226"},
        {"-o " + out + " --chunks 0", 2, "--chunks takes a whole number from 1 to 4310226"},
        {"-o " + out + " --seconds 1 --seconds 2", 2, "--seconds given twice"},
        {"-o " + out + " --output " + out, 2, "--output given twice"},
        {"-o " + out + " --gain 1 --gain 2", 2, "--gain given twice"},
        {"-o " + out + " --gain 0x10", 2, "--gain takes a whole number from 0 to 255"},
        {"-o " + out + " --crossfade +5", 2, "--crossfade takes a whole number from 0 to 100"},
        {"'' -o " + out, 2, "an empty module name"},
        {"-o " + out + " --loud", 2, "unknown option '--loud'"},
        {"a.pxm b.pxm -o " + out, 2, "more than one module"},
        {"/nonexistent/song.pxm -o " + out, 1, "/nonexistent/song.pxm: No such file or directory"},
        {"-o " + out + " --codec flac", 2, "unknown codec 'flac'"},
        {"-o " + out + " --codec truespeech", 1, "TrueSpeech has no encoder"},
        // The format follows the extension; Opus cannot hold the render's rate.
        {"-o out.mp3", 2, "cannot tell the format of 'out.mp3' from its extension: use .wav, .flac or .ogg"},
        {"-o out", 2, "cannot tell the format of 'out'"},
        {"-o " + tempPath("gf_render.opus"), 1, "Opus holds only 8, 12, 16, 24 and 48 kHz"},
        {"-o " + fullWav + " --seconds 5", 1, "No space left on device"},
        {"-o " + fullFlac + " --seconds 5", 1, "writing '" + fullFlac + "' failed"},
        {"-o /nonexistent/dir/out.wav --chunks 1", 1, "cannot create '/nonexistent/dir/out.wav': No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandResult run = runRender(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
        // Status 2 marks a command line that is wrong in itself and must come with the usage text.
        // Status 1 marks a well-formed request that could not be carried out; for it only the
        // message is checked.
        if (c.status == 2) {
            EXPECT_NE(run.errors.find("usage: pxm render"), std::string::npos);
        }
    }
    // Removes the link itself, not the device it points to.
    std::remove(fullWav.c_str());
    std::remove(fullFlac.c_str());
}

TEST(RenderCommand, PassesOnTheLoadersRefusal) {
    const std::string module = tempPath("gf_render_broken.pxm");
    std::vector<uint8_t> bytes = embeddedSongImage();
    bytes.resize(bytes.size() / 2);  // cut off in the middle
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command opens it.
    std::ofstream(module, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    // The expected text comes from the loader itself, given the same bytes, so rewording a loader
    // message does not break this test.
    const std::string expected = loadSongChecked(bytes.data(), bytes.size()).error;
    // With an empty error the search below would be satisfied by the module name and a colon
    // alone.
    ASSERT_FALSE(expected.empty());

    const CommandResult run = runRender(module + " -o " + tempPath("gf_render_broken.wav"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find(module + ": " + expected), std::string::npos) << run.errors;
    std::remove(module.c_str());
}

TEST(RenderCommand, WritesTheOfflineStream) {
    const std::vector<uint8_t> image = embeddedSongImage();
    // Rendered once, at the longest length in the table: 120 * 884 = 106080 frames. A longer case
    // needs a larger count here, or the comparison below would read past the end of this vector.
    const std::vector<int16_t> expected = renderInProcess(image.data(), image.size(), 120);

    // Whole chunks, and a length in seconds that ends inside a chunk: a prefix of the stream. WAV
    // and FLAC hold it exactly; Ogg Vorbis is lossy and only its length is the stream's.
    struct Case {
        std::string file;
        std::string length;
        size_t frames;
        int format;
    };
    // 1.5 seconds is 1.5 * 44100 = 66150 frames: 74 whole chunks (65416 frames) and 734 frames of
    // the next, so the cut falls inside a chunk.
    const Case cases[] = {
        {"gf_render_embedded.wav", "--chunks 120", 120 * 884, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"gf_render_embedded.wav", "--seconds 1.5", 66150, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"gf_render_embedded.flac", "--seconds 1.5", 66150, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"gf_render_embedded.ogg", "--chunks 120", 120 * 884, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.length);
        const std::string out = testing::TempDir() + c.file;
        ASSERT_EQ(runRender("-o " + out + " " + c.length).status, 0);
        const Sound sound = readSound(out);
        EXPECT_EQ(sound.info.samplerate, 44100);
        EXPECT_EQ(sound.info.channels, 2);
        EXPECT_EQ(sound.info.format, c.format);
        // Two values per stereo frame. This has to stop the test on a mismatch, since std::equal
        // below takes its length from the file's samples alone.
        ASSERT_EQ(sound.samples.size(), c.frames * 2);
        // The submask drops the container and keeps the encoding, so WAV and FLAC are both
        // compared while Vorbis is passed over.
        if ((c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
            EXPECT_TRUE(std::equal(sound.samples.begin(), sound.samples.end(), expected.begin()));
        }
        std::remove(out.c_str());
    }
}

TEST(RenderCommand, RendersAModuleFile) {
    packer::PackedModuleDescription desc;
    desc.channelCount = 2;
    desc.initialBpm = 140;
    desc.orders = {0};
    packer::PatternDescription pattern;
    pattern.rows = 4;
    pattern.cells = {{49, 1, 0, 0, 0}, {}, {}, {61, 1, 0x30, 0, 0}};
    desc.patterns = {pattern};
    packer::InstrumentDescription instrument;
    std::vector<uint8_t> alaw(800);
    // Steps of 7 wrapped at 64 keep the bytes within 0x80 to 0xBF and reach all 64 values before
    // repeating: byte 9 is 0xBF, byte 10 is 0x86.
    for (size_t i = 0; i < alaw.size(); ++i) alaw[i] = static_cast<uint8_t>(0x80 + (i * 7) % 64);
    packer::SampleDescription sample = packer::alawSample(alaw);
    sample.type = 1;
    sample.loopStart = 0;
    // Equal to the size of alaw, so the loop spans the whole sample; change the two together.
    sample.loopEnd = 800;
    instrument.samples = {sample};
    desc.instruments = {instrument};
    const std::vector<uint8_t> bytes = packer::writeModule(desc);

    const std::string module = tempPath("gf_render_small.pxm");
    const std::string out = tempPath("gf_render_small.wav");
    std::ofstream(module, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    const CommandResult run = runRender(module + " -o " + out + " --chunks 50");
    ASSERT_EQ(run.status, 0) << run.errors;
    const Sound wav = readSound(out);
    const std::vector<int16_t> expected = renderInProcess(bytes.data(), bytes.size(), 50);
    // Compares length as well as content: 50 chunks * 884 frames * 2 channels = 88400 values.
    EXPECT_EQ(wav.samples, expected);
    // Two silent renders would also be equal, so the reference must contain some sound for the
    // match to mean anything.
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](int16_t s) { return s != 0; }));
    std::remove(module.c_str());
    std::remove(out.c_str());
}

}  // namespace
}  // namespace gf
