// Where the parts of an overview's row stand (points), the same on every
// page: the one geometry of the layout (overview_plot.hpp) and of the
// drawing (overview_rows.hpp).
#pragma once

struct row_geometry {
    double width = 1000;          // of the page
    double plot_left = 64, plot_width = 856;
    double title_height = 56;
    double wave_height = 48, gap = 4, spectrum_height = 150;
    double axis_height = 20, row_gap = 18;
    double row_height() const { return wave_height + gap + spectrum_height + axis_height + row_gap; }
    double rows_height() const { return wave_height + gap + spectrum_height; }
};
