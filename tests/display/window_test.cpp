// End-to-end runs of the real binary in an SDL2 window on a private Xvfb
// server, driven with xdotool and read back with ImageMagick's import. Each
// run is compared with the same run off screen (no window system), whose
// hard copies and listing are the reference.
//
// The wait at a page's end is found by pressing the screen-print key first:
// keys pressed while the page is drawn are kept for the wait, so the hard
// copy appears once the whole page is shown and the wait has begun.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/background_process.hpp"
#include "support/process.hpp"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define VELMARN_TEST_XLIB 1
#endif

namespace {

using namespace std::chrono_literals;

const std::string conditions = "/ test\nSample=10000\nMin=80\nMax=500\nFrame=10.0\nWindow=40.0\nDots=2\n";
constexpr int frames_per_page = 300;  // 600 / Dots
constexpr int samples_per_frame = 100;

// A vowel-like signal: a 125 Hz tone rich in harmonics under a slow swell,
// with a quiet stretch, so both traces have something to show. A little
// noise keeps the prediction error above zero.
std::vector<std::int16_t> speech_samples(int frames) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * samples_per_frame);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        double t = static_cast<double>(i) / 10000.0;
        double swell = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / 1.6);
        if (std::fmod(t, 1.6) > 1.3) swell = 0.0;
        double tone = 0.0;
        for (int harmonic = 1; harmonic <= 6; ++harmonic)
            tone += std::sin(2.0 * std::numbers::pi * 125.0 * harmonic * t) / harmonic;
        double hiss = static_cast<double>(noise >> 16 & 0x3ff) - 512.0;
        samples[i] = static_cast<std::int16_t>(9000.0 * swell * tone + hiss);
    }
    return samples;
}

struct rgb_image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // row by row, three bytes a dot
};

bool read_png_rgb(const std::string& bytes, rgb_image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return false;
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    bool done = png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return done;
}

// A binary PPM (P6, maxval 255) as ImageMagick writes it.
bool read_ppm(const std::string& bytes, rgb_image& image) {
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> image.width >> image.height >> maxval;
    if (magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0) return false;
    in.get();
    std::size_t size = static_cast<std::size_t>(image.width) * image.height * 3;
    auto start = static_cast<std::size_t>(in.tellg());
    if (bytes.size() < start + size) return false;
    image.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
    return true;
}

// The dots of expected whose factor x factor block in the window's picture,
// counted from (left, top), is not wholly of the dot's colour.
int mismatched_dots(const rgb_image& picture, int left, int top, int factor, const rgb_image& expected) {
    if (left + expected.width * factor > picture.width || top + expected.height * factor > picture.height) return -1;
    int count = 0;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const std::uint8_t* want = &expected.rgb[(static_cast<std::size_t>(y) * expected.width + x) * 3];
            bool same = true;
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx) {
                    std::size_t at = (static_cast<std::size_t>(top + y * factor + dy) * picture.width + left +
                                      x * factor + dx) * 3;
                    same = same && std::equal(want, want + 3, &picture.rgb[at]);
                }
            if (!same) ++count;
        }
    }
    return count;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The listing up to the row of frame_number (rows start with the number
// right-aligned in four places), that row not included.
std::string listing_before_frame(const std::string& listing, int frame_number) {
    char row_start[16];
    std::snprintf(row_start, sizeof row_start, "\n%4d  ", frame_number);
    std::size_t found = listing.find(row_start);
    return found == std::string::npos ? listing : listing.substr(0, found + 1);
}

// A private X server for one test: Xvfb picks a free display number itself
// and reports it once it accepts connections.
class WindowRun : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef VELMARN_HAVE_WINDOW
        GTEST_SKIP() << "built without the SDL2 window";
#endif
        std::string xvfb = find_program("Xvfb");
        if (xvfb.empty() || find_program("xdotool").empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            dup2(ready[1], 3);
            int quiet = open("/dev/null", O_RDWR);
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(quiet, 2);
            for (int fd = 4; fd < 256; ++fd) close(fd);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd watch{ready[0], POLLIN, 0};
            if (poll(&watch, 1, 100) <= 0) continue;
            char buffer[32];
            ssize_t got = read(ready[0], buffer, sizeof buffer);
            if (got <= 0) break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
        close(ready[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not come up";
        display_ = std::string(":").append(trimmed(number));
    }

    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }

    // The window system's libraries (D-Bus, the GL drivers) keep memory to
    // the end and their threads upset the leak checker's stop of the world,
    // so leak checks stay with the off-screen runs in sanitizer builds.
    process_options window_options() const {
        process_options options = in_dir(dir_.path());
        options.keep_window_system = true;
        const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
        std::string without_leak_checks = sanitizer_options ? sanitizer_options : "";
        if (!without_leak_checks.empty()) without_leak_checks += ":";
        without_leak_checks += "detect_leaks=0";
        options.environment = {"DISPLAY=" + display_, "ASAN_OPTIONS=" + without_leak_checks};
        return options;
    }

    process_result xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> full = {"xdotool"};
        full.insert(full.end(), args.begin(), args.end());
        process_options options;
        options.keep_window_system = true;
        options.environment = {"DISPLAY=" + display_};
        options.timeout_seconds = 20;
        return run_process(find_program("xdotool"), full, options);
    }

    // The visible window of the run, waited for.
    std::string find_window(const background_process& run) const {
        process_result found = xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(run.pid())});
        std::istringstream ids(found.out);
        std::string first;
        ids >> first;
        return first;
    }

    void press(const std::string& window, const std::string& key) const {
        xdotool({"key", "--window", window, key});
    }

    // Asks the window to close, as a desktop's close button does.
    void request_close(const std::string& window) const {
#ifdef VELMARN_TEST_XLIB
        void* xlib = dlopen("libX11.so.6", RTLD_NOW);
        ASSERT_NE(xlib, nullptr);
        auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(xlib, "XOpenDisplay"));
        auto intern_atom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(xlib, "XInternAtom"));
        auto send_event = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(xlib, "XSendEvent"));
        auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(xlib, "XCloseDisplay"));
        ASSERT_TRUE(open_display && intern_atom && send_event && close_display);
        Display* display = open_display(display_.c_str());
        ASSERT_NE(display, nullptr);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = std::stoul(window);
        event.xclient.message_type = intern_atom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(intern_atom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        send_event(display, event.xclient.window, False, NoEventMask, &event);
        close_display(display);  // flushes the request
        dlclose(xlib);
#else
        (void)window;
        GTEST_SKIP() << "needs the Xlib headers to ask the window to close";
#endif
    }

    rgb_image window_picture(const std::string& window) const {
        process_options options;
        options.keep_window_system = true;
        options.environment = {"DISPLAY=" + display_};
        process_result grab =
            run_process(find_program("import"), {"import", "-window", window, "-depth", "8", "ppm:-"}, options);
        rgb_image picture;
        EXPECT_TRUE(read_ppm(grab.out, picture)) << grab.err;
        return picture;
    }

    // A hard copy is written under another name and renamed into place, so
    // it is whole once it is there.
    bool wait_for_file(const std::string& name, const background_process& run) const {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (dir_.exists(name)) return true;
            if (!const_cast<background_process&>(run).running()) return dir_.exists(name);
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The same run off screen in a directory of its own: the reference.
    process_result offscreen_run(const scratch_dir& reference, int frames, const std::string& keys) const {
        reference.write("speech.raw", sample_bytes(speech_samples(frames)));
        reference.write("test.cfg", conditions);
        return run_velmarn({"speech.raw", "test.cfg", "out.txt"}, in_dir(reference.path(), keys));
    }

    background_process window_run_of(int frames) const {
        dir_.write("speech.raw", sample_bytes(speech_samples(frames)));
        dir_.write("test.cfg", conditions);
        return start_velmarn({"speech.raw", "test.cfg", "out.txt"}, window_options());
    }

    scratch_dir dir_;
    pid_t server_ = -1;
    std::string display_;
};

TEST_F(WindowRun, ShowsThePageDotForDotAndAKeyEndsTheRun) {
    if (find_program("import").empty()) GTEST_SKIP() << "needs ImageMagick's import";
    scratch_dir reference;
    process_result offscreen = offscreen_run(reference, 250, "\r");
    ASSERT_EQ(offscreen.status, 0) << offscreen.out;
    ASSERT_TRUE(reference.exists("speech-001.png"));

    background_process run = window_run_of(250);
    std::string window = find_window(run);
    ASSERT_FALSE(window.empty()) << "no window";
    EXPECT_EQ(trimmed(xdotool({"getwindowname", window}).out), "Velmarn - speech.raw");

    press(window, "Print");
    ASSERT_TRUE(wait_for_file("speech-001.png", run)) << "no hard copy from the screen-print key";
    EXPECT_EQ(dir_.read("speech-001.png"), reference.read("speech-001.png"));
    EXPECT_TRUE(run.running()) << "the screen-print key ended the wait";

    rgb_image picture = window_picture(window), expected;
    // 1280 x 1024 desktop: the largest whole factor is 2.
    ASSERT_EQ(picture.width, 1280);
    ASSERT_EQ(picture.height, 960);
    ASSERT_TRUE(read_png_rgb(reference.read("speech-001.png"), expected));
    EXPECT_EQ(mismatched_dots(picture, 0, 0, 2, expected), 0);

    press(window, "Return");
    process_result result = run.finish();
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, offscreen.out);
    EXPECT_EQ(dir_.read("out.txt"), reference.read("out.txt"));
    EXPECT_FALSE(dir_.exists("speech-002.png"));
}

TEST_F(WindowRun, AResizedWindowKeepsSquareDotsCentred) {
    if (find_program("import").empty()) GTEST_SKIP() << "needs ImageMagick's import";
    scratch_dir reference;
    offscreen_run(reference, 250, "\r");
    rgb_image expected;
    ASSERT_TRUE(read_png_rgb(reference.read("speech-001.png"), expected));

    background_process run = window_run_of(250);
    std::string window = find_window(run);
    ASSERT_FALSE(window.empty()) << "no window";
    press(window, "Print");
    ASSERT_TRUE(wait_for_file("speech-001.png", run));
    // 1000 x 700 holds the screen once: 640 x 480 in the middle, black around.
    xdotool({"windowsize", "--sync", window, "1000", "700"});
    // The run shows the screen again once it has seen the new size.
    rgb_image picture;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do picture = window_picture(window);
    while (mismatched_dots(picture, 180, 110, 1, expected) != 0 && std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(picture.width, 1000);
    ASSERT_EQ(picture.height, 700);
    EXPECT_EQ(mismatched_dots(picture, 180, 110, 1, expected), 0);

    press(window, "Return");
    EXPECT_EQ(run.finish().status, 0);
}

TEST_F(WindowRun, CtrlPPrintsAndModifierKeysAloneDoNotEndTheWait) {
    scratch_dir reference;
    offscreen_run(reference, 450, "\r\r");

    background_process run = window_run_of(450);
    std::string window = find_window(run);
    ASSERT_FALSE(window.empty()) << "no window";
    press(window, "ctrl+p");
    ASSERT_TRUE(wait_for_file("speech-001.png", run));
    EXPECT_EQ(dir_.read("speech-001.png"), reference.read("speech-001.png"));
    for (const char* modifier : {"Shift_L", "Control_R", "Alt_L", "Caps_Lock"}) press(window, modifier);

    // Any key moves on: the second page, then its hard copy, then the end.
    // The keys are taken in the order pressed, so had a modifier ended the
    // first wait, "a" would end the run before the second hard copy.
    press(window, "a");
    press(window, "Print");
    ASSERT_TRUE(wait_for_file("speech-002.png", run));
    EXPECT_EQ(dir_.read("speech-002.png"), reference.read("speech-002.png"));
    press(window, "space");
    process_result result = run.finish();
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(dir_.read("out.txt"), reference.read("out.txt"));
}

TEST_F(WindowRun, ClosingTheWindowEndsWith130AndTheRowsSoFar) {
    scratch_dir reference;
    offscreen_run(reference, 450, "\r\r");
    std::string first_page_rows = listing_before_frame(reference.read("out.txt"), frames_per_page + 1);
    ASSERT_LT(first_page_rows.size(), reference.read("out.txt").size());

    background_process run = window_run_of(450);
    std::string window = find_window(run);
    ASSERT_FALSE(window.empty()) << "no window";
    press(window, "Print");
    ASSERT_TRUE(wait_for_file("speech-001.png", run));
    request_close(window);
    process_result result = run.finish(30);
    EXPECT_EQ(result.status, 130) << result.out << result.err;
    // The first page's rows are all there; the second page was never run.
    EXPECT_EQ(dir_.read("out.txt"), first_page_rows);
}

TEST_F(WindowRun, ClosingTheWindowWhileThePageIsDrawnEndsWith130) {
    scratch_dir reference;
    offscreen_run(reference, 450, "\r\r");
    std::string full_listing = reference.read("out.txt");

    background_process run = window_run_of(450);
    std::string window = find_window(run);
    ASSERT_FALSE(window.empty()) << "no window";
    request_close(window);
    process_result result = run.finish(30);
    EXPECT_EQ(result.status, 130) << result.out << result.err;
    // Whole rows only, from none to the first page's: the header, then the
    // reference's rows as far as the run got.
    std::string listing = dir_.read("out.txt");
    EXPECT_EQ(full_listing.compare(0, listing.size(), listing), 0) << listing;
    EXPECT_GE(listing.size(), listing_before_frame(full_listing, 1).size());
    EXPECT_LE(listing.size(), listing_before_frame(full_listing, frames_per_page + 1).size());
    EXPECT_EQ(listing.back(), '\n');
}

TEST_F(WindowRun, ASignalInTheKeyWaitEndsWithItsOwnStatus) {
    scratch_dir reference;
    offscreen_run(reference, 250, "\r");

    background_process run = window_run_of(250);
    std::string window = find_window(run);
    ASSERT_FALSE(window.empty()) << "no window";
    press(window, "Print");
    ASSERT_TRUE(wait_for_file("speech-001.png", run));
    // SIGTERM: a closed window would give 130, an unhandled signal 128 + 15
    // without the listing's end; the program's own handler gives 128 + 15
    // with every row written.
    run.send_signal(SIGTERM);
    process_result result = run.finish(30);
    EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
    EXPECT_EQ(dir_.read("out.txt"), reference.read("out.txt"));
}

// A named display that cannot be reached leaves the run to the off-screen
// adapter: hard copies at every key wait, keys from standard input.
TEST(WindowUnreachable, FallsBackToTheOffscreenPage) {
    scratch_dir reference, dir;
    for (const scratch_dir* run_dir : {&reference, &dir}) {
        run_dir->write("speech.raw", sample_bytes(speech_samples(250)));
        run_dir->write("test.cfg", conditions);
    }
    process_result offscreen = run_velmarn({"speech.raw", "test.cfg", "out.txt"}, in_dir(reference.path(), "\r"));
    process_options options = in_dir(dir.path(), "\r");
    options.keep_window_system = true;
    options.environment = {"DISPLAY=:9999", "WAYLAND_DISPLAY=", "ASAN_OPTIONS=detect_leaks=0"};
    options.timeout_seconds = 30;
    process_result result = run_velmarn({"speech.raw", "test.cfg", "out.txt"}, options);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, offscreen.out);
    EXPECT_EQ(result.err, offscreen.err);
    EXPECT_EQ(dir.read("speech-001.png"), reference.read("speech-001.png"));
    EXPECT_EQ(dir.read("out.txt"), reference.read("out.txt"));
}

}  // namespace
