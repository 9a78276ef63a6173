// The drawing of an overview apart from its files: draw_overview measures
// and draws the pages (cairo, FFTW, libpng) and writes each through files,
// which the caller owns. write_overview (overview_plot.hpp) gives it the
// table files of the recording library; the picture module
// (picture_module.hpp) is this drawing loaded into velmarn-batch only when
// a run asks for pictures, writing through the program's own table files,
// so an interrupt removes a half-written picture as it removes a table.
#pragma once

#include <cstdio>
#include <string>

#include "plot/plot_settings.hpp"
#include "recording/table_writer.hpp"

// Where the pages of an overview go: each file is created, written through
// its stream and committed; one not committed is dropped by the next
// create or by the end of the drawing.
class overview_files {
public:
    // "" or why not.
    virtual std::string create(const std::string& path) = 0;
    virtual std::FILE* stream() = 0;
    // "" or why not.
    virtual std::string commit() = 0;

protected:
    ~overview_files() = default;
};

// The table files of the recording library: a fresh hidden file renamed
// into place by commit.
class overview_table_files final : public overview_files {
public:
    std::string create(const std::string& path) override { return file_.create(path); }
    std::FILE* stream() override { return file_.stream(); }
    std::string commit() override { return file_.commit(); }

private:
    table_file file_;
};

// Draws the overview of recording (path names the first page, as for
// write_overview) into files; "" or why not.
std::string draw_overview(const std::string& path, const overview_recording& recording,
                          const plot_settings& settings, overview_files& files);
