/*
 * Starts the display and closes each page with its prompt, a key wait and a cleared screen. The
 * driver number from start_graphics is passed to the other functions and picks the prompt's row
 * and wording. Graphics must be started first, or the drawing calls end the program.
 */
#include "display/page.hpp"

#include <string>

#include "display/graphics.hpp"
#include "display/page_geometry.hpp"

namespace {

// The banner's 26 cells of 8 dots end at column 622, inside the 640-dot row.
constexpr int banner_x = 415;

}  // namespace

const char banner_text[] = "Velmarn pitch analyser 1.0";
static_assert(sizeof banner_text - 1 == 26, "the banner fills 26 character cells");

int start_graphics(const char* data_file_name) {
    const std::string title = std::string("Velmarn - ") + (data_file_name ? data_file_name : "");
    // Set before initgraph, which hands the title to the adapter on opening it.
    set_display_title(title.c_str());
    int graph_driver = 0;
    int graph_mode = 0;
    detectgraph(&graph_driver, &graph_mode);
    initgraph(&graph_driver, &graph_mode, "");
    return graph_driver;
}

int prompt_y(int graph_driver) { return graph_driver == driver_pc98 ? 383 : 463; }

const char* prompt_text(bool data_ended, int graph_driver) {
    if (graph_driver == driver_pc98)
        return data_ended ? "Hit RETURN to EXIT, SHIFT+COPY for HARDCOPY."
                          : "Hit RETURN for NEXT, SHIFT+COPY for HARDCOPY.";
    return data_ended ? "Hit RETURN to EXIT, PrintScreen for HARDCOPY."
                      : "Hit RETURN for NEXT, PrintScreen for HARDCOPY.";
}

void show_banner(int graph_driver) {
    setcolor(white);
    outtextxy(banner_x, prompt_y(graph_driver), banner_text);
}

void end_page(std::int64_t page_index, bool data_ended, int graph_driver) {
    const int y = prompt_y(graph_driver);
    if (page_index == 0) {
        // Only the banner's own dots are cleared: drawn again in the
        // background colour.
        setcolor(black);
        outtextxy(banner_x, y, banner_text);
    }
    setcolor(white);
    outtextxy(0, y, prompt_text(data_ended, graph_driver));
    // Set before getch, whose off-screen wait words its notice from this flag and saves the page,
    // so clearing must follow.
    note_key_wait(data_ended);
    getch();
    cleardevice();
}
