// The SDL2 window adapter: shows the in-memory screen in a desktop window.
//
// The 640 x 480 screen is drawn at the largest whole scale that fits the
// desktop, dots kept square and crisp (nearest scaling, whole factors only,
// letterboxed when the window is resized). Drawing calls screen_changed after
// every operation; it presents at most every present_interval_ms so that the
// page grows visibly while presenting costs the analysis next to nothing.
//
// Keys: the wait for a key ends on any key except the screen-print key
// (PrintScreen, or Ctrl+P where the desktop keeps PrintScreen for itself),
// which writes the page as a hard copy and keeps waiting. Modifier keys alone
// and key repeats are not keys. Keys pressed while the page is still being
// drawn are kept, as a console keyboard buffer keeps them, and are taken by
// the next wait in the order they were pressed.
//
// Closing the window ends the program at once with status 130, whenever it
// happens; interrupts end it with 128 + the signal's number, also while the
// wait for a key is blocked.
//
// The SDL2 library is loaded when a window is first asked for and a window
// system is named, not when the program starts: a run without a display
// (hard copies only) does not pay for loading it and the many libraries it
// brings. Where it cannot be loaded, there is no window.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "display/adapter.hpp"
#include "display/graphics.hpp"
#include "base/program_exit.hpp"

namespace {

constexpr Uint64 present_interval_ms = 33;
// Short enough that an interrupt raised during the wait is seen at once.
constexpr int key_wait_slice_ms = 50;
constexpr int closed_window_status = 130;

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
bool video_started = false;
Uint64 last_present_ticks = 0;
std::uint32_t palette_argb[16];

// Keys pressed and not yet taken by a wait. A full buffer drops new keys, as
// the console's does.
struct pending_key {
    int code;
    bool screen_print;
};
constexpr int typeahead_size = 16;
pending_key typeahead[typeahead_size];
int typeahead_first = 0;
int typeahead_count = 0;

// The SDL2 functions the window uses, from the library loaded at run time.
struct sdl_functions {
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_Init) Init;
    decltype(&SDL_Quit) Quit;
    decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver;
    decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
    decltype(&SDL_LockTexture) LockTexture;
    decltype(&SDL_UnlockTexture) UnlockTexture;
    decltype(&SDL_SetRenderDrawColor) SetRenderDrawColor;
    decltype(&SDL_RenderClear) RenderClear;
    decltype(&SDL_RenderCopy) RenderCopy;
    decltype(&SDL_RenderPresent) RenderPresent;
    decltype(&SDL_GetTicks64) GetTicks64;
    decltype(&SDL_PollEvent) PollEvent;
    decltype(&SDL_WaitEventTimeout) WaitEventTimeout;
    decltype(&SDL_DestroyTexture) DestroyTexture;
    decltype(&SDL_DestroyRenderer) DestroyRenderer;
    decltype(&SDL_DestroyWindow) DestroyWindow;
    decltype(&SDL_CreateWindow) CreateWindow;
    decltype(&SDL_CreateRenderer) CreateRenderer;
    decltype(&SDL_CreateTexture) CreateTexture;
    decltype(&SDL_RenderSetLogicalSize) RenderSetLogicalSize;
    decltype(&SDL_RenderSetIntegerScale) RenderSetIntegerScale;
    decltype(&SDL_SetWindowMinimumSize) SetWindowMinimumSize;
};
sdl_functions sdl{};
void* sdl_library = nullptr;

// Loads SDL2 and finds every function of sdl_functions, once; false when
// the library or one of its functions is missing.
bool load_sdl() {
    if (sdl_library) return true;
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    sdl_functions found{};
    bool complete = true;
    auto find = [&](auto& function, const char* name) {
        void* address = dlsym(library, name);
        if (!address) complete = false;
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
    };
    find(found.SetHint, "SDL_SetHint");
    find(found.Init, "SDL_Init");
    find(found.Quit, "SDL_Quit");
    find(found.GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver");
    find(found.GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds");
    find(found.LockTexture, "SDL_LockTexture");
    find(found.UnlockTexture, "SDL_UnlockTexture");
    find(found.SetRenderDrawColor, "SDL_SetRenderDrawColor");
    find(found.RenderClear, "SDL_RenderClear");
    find(found.RenderCopy, "SDL_RenderCopy");
    find(found.RenderPresent, "SDL_RenderPresent");
    find(found.GetTicks64, "SDL_GetTicks64");
    find(found.PollEvent, "SDL_PollEvent");
    find(found.WaitEventTimeout, "SDL_WaitEventTimeout");
    find(found.DestroyTexture, "SDL_DestroyTexture");
    find(found.DestroyRenderer, "SDL_DestroyRenderer");
    find(found.DestroyWindow, "SDL_DestroyWindow");
    find(found.CreateWindow, "SDL_CreateWindow");
    find(found.CreateRenderer, "SDL_CreateRenderer");
    find(found.CreateTexture, "SDL_CreateTexture");
    find(found.RenderSetLogicalSize, "SDL_RenderSetLogicalSize");
    find(found.RenderSetIntegerScale, "SDL_RenderSetIntegerScale");
    find(found.SetWindowMinimumSize, "SDL_SetWindowMinimumSize");
    if (!complete) {
        dlclose(library);
        return false;
    }
    sdl = found;
    sdl_library = library;
    return true;
}

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// The window systems to try: the ones the environment names. Left to
// itself SDL would go on to the console's display hardware or to a window
// nobody sees, which waits for keys that never come.
const char* window_system_drivers() {
    bool x11 = named("DISPLAY"), wayland = named("WAYLAND_DISPLAY");
    return x11 && wayland ? "x11,wayland" : x11 ? "x11" : wayland ? "wayland" : nullptr;
}

bool on_a_window_system() {
    const char* driver = sdl.GetCurrentVideoDriver();
    return driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

// The largest whole factor at which the screen fits the usable desktop area
// (the desktop less its panels); 1 when even that does not fit.
int desktop_scale() {
    SDL_Rect usable{};
    int display = 0;
    if (sdl.GetDisplayUsableBounds(display, &usable) != 0) return 1;
    int across = usable.w / screen_width;
    int down = usable.h / screen_height;
    int scale = across < down ? across : down;
    return scale < 1 ? 1 : scale;
}

void present() {
    if (!renderer) return;
    void* pixels = nullptr;
    int pitch = 0;
    if (sdl.LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
        const std::uint8_t* dots = screen_dots();
        for (int y = 0; y < screen_height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
            const std::uint8_t* source = dots + y * screen_width;
            for (int x = 0; x < screen_width; ++x) row[x] = palette_argb[source[x] & 15];
        }
        sdl.UnlockTexture(texture);
    }
    sdl.SetRenderDrawColor(renderer, 0, 0, 0, 255);
    sdl.RenderClear(renderer);
    sdl.RenderCopy(renderer, texture, nullptr, nullptr);
    sdl.RenderPresent(renderer);
    last_present_ticks = sdl.GetTicks64();
}

bool modifier_only(SDL_Scancode scancode) {
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) ||
           scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
           scancode == SDL_SCANCODE_SCROLLLOCK || scancode == SDL_SCANCODE_MODE;
}

// The code a console read would give for the key: its character, the
// control code for Ctrl with a letter, 0 for keys without a character.
int console_code(const SDL_Keysym& key) {
    switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return '\r';
    case SDLK_ESCAPE: return 27;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return '\t';
    default: break;
    }
    if (key.sym < 32 || key.sym > 126) return 0;
    bool letter = key.sym >= 'a' && key.sym <= 'z';
    if (letter && (key.mod & KMOD_CTRL)) return key.sym - 'a' + 1;
    if (letter && (key.mod & (KMOD_SHIFT | KMOD_CAPS))) return key.sym - 'a' + 'A';
    return key.sym;
}

bool screen_print_key(const SDL_Keysym& key) {
    return key.scancode == SDL_SCANCODE_PRINTSCREEN || (key.sym == SDLK_p && (key.mod & KMOD_CTRL));
}

void keep_key(const SDL_Keysym& key) {
    if (typeahead_count == typeahead_size) return;
    typeahead[(typeahead_first + typeahead_count) % typeahead_size] = {console_code(key), screen_print_key(key)};
    ++typeahead_count;
}

// Handles one event: a closed window ends the program, exposure and resizing
// show the screen again, key presses are kept for the wait.
void handle_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: end_program(closed_window_status);
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: end_program(closed_window_status);
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED: present(); break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
        if (!event.key.repeat && !modifier_only(event.key.keysym.scancode)) keep_key(event.key.keysym);
        break;
    default: break;
    }
}

void pump_events() {
    SDL_Event event;
    while (sdl.PollEvent(&event)) handle_event(event);
}

void close_window() {
    if (texture) sdl.DestroyTexture(texture);
    if (renderer) sdl.DestroyRenderer(renderer);
    if (window) sdl.DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    if (video_started) sdl.Quit();
    video_started = false;
    typeahead_first = typeahead_count = 0;
}

bool open_window(const char* title) {
    if (window) return true;
    const char* drivers = window_system_drivers();
    if (!drivers || !load_sdl()) return false;
    // The program's own handlers make SIGINT, SIGTERM and SIGHUP cancel the
    // run's token; SDL's would turn them into a quit event instead.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    sdl.SetHint(SDL_HINT_VIDEODRIVER, drivers);
    if (sdl.Init(SDL_INIT_VIDEO) != 0) return false;
    video_started = true;
    if (!on_a_window_system()) {
        close_window();
        return false;
    }

    int scale = desktop_scale();
    window = sdl.CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen_width * scale,
                              screen_height * scale, SDL_WINDOW_RESIZABLE);
    if (window) {
        renderer = sdl.CreateRenderer(window, -1, 0);
        if (!renderer) renderer = sdl.CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer) {
        texture = sdl.CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    screen_width, screen_height);
    }
    if (!texture || sdl.RenderSetLogicalSize(renderer, screen_width, screen_height) != 0 ||
        sdl.RenderSetIntegerScale(renderer, SDL_TRUE) != 0) {
        close_window();
        return false;
    }
    // Smaller, the whole screen could not be shown with whole-dot scaling.
    sdl.SetWindowMinimumSize(window, screen_width, screen_height);
    for (int colour = 0; colour < 16; ++colour) {
        rgb_colour rgb = palette_colour(colour);
        palette_argb[colour] = 0xff000000u | std::uint32_t{rgb.red} << 16 | std::uint32_t{rgb.green} << 8 | rgb.blue;
    }
    typeahead_first = typeahead_count = 0;
    present();
    return true;
}

void window_screen_changed() {
    if (!renderer) return;
    if (sdl.GetTicks64() - last_present_ticks < present_interval_ms) return;
    pump_events();
    present();
}

int window_wait_key(const cancellation_token* cancel) {
    if (!renderer) return 0;
    pump_events();
    present();
    for (;;) {
        while (typeahead_count > 0) {
            pending_key key = typeahead[typeahead_first];
            typeahead_first = (typeahead_first + 1) % typeahead_size;
            --typeahead_count;
            if (!key.screen_print) return key.code;
            write_hard_copy();
        }
        SDL_Event event;
        bool got = sdl.WaitEventTimeout(&event, key_wait_slice_ms) != 0;
        if (cancel) end_if_cancelled(*cancel);
        if (got) handle_event(event);
    }
}

const display_adapter the_window_adapter = {open_window, window_screen_changed, window_wait_key, close_window};

}  // namespace

const display_adapter* window_adapter() { return &the_window_adapter; }
