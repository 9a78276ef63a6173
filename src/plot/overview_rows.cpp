#include "plot/overview_rows.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "plot/plot_axes.hpp"
#include "recording/table_numbers.hpp"

namespace {

// FFTW's planner is not reentrant: plans are made and destroyed one at a
// time in the process (executing them is safe side by side).
std::mutex planner_lock;

constexpr double spectrum_step_db = 1.6;   // stored values a dB
constexpr double spectrum_floor_db = -140;  // stored 0
constexpr double dynamic_range_db = 50;
constexpr double envelope_points = 2;  // the waveform's columns, in points

// The samples of a recording around a row: those from first on, read on
// as the rows need them and dropped once behind; zeros outside the recording.
class sample_window {
public:
    sample_window(const overview_recording& recording) : recording_(recording) {}
    // Makes samples [from, to) at hand; false on a read fault.
    bool hold(std::int64_t from, std::int64_t to) {
        if (from > first_) {
            const std::int64_t dropped = std::min<std::int64_t>(from - first_, static_cast<std::int64_t>(held_.size()));
            held_.erase(held_.begin(), held_.begin() + dropped);
            first_ += dropped;
        }
        to = std::min(to, recording_.sample_count);
        while (!ended_ && first_ + static_cast<std::int64_t>(held_.size()) < to) {
            const std::int64_t wanted = to - first_ - static_cast<std::int64_t>(held_.size());
            const std::size_t at = held_.size();
            held_.resize(at + static_cast<std::size_t>(wanted));
            const std::int64_t got = recording_.read(held_.data() + at, wanted);
            if (got < 0) return false;
            held_.resize(at + static_cast<std::size_t>(got));
            if (got < wanted) ended_ = true;
        }
        return true;
    }
    std::int16_t at(std::int64_t index) const {
        const std::int64_t offset = index - first_;
        if (index < 0 || offset < 0 || offset >= static_cast<std::int64_t>(held_.size())) return 0;
        return held_[static_cast<std::size_t>(offset)];
    }

private:
    const overview_recording& recording_;
    std::vector<std::int16_t> held_;
    std::int64_t first_ = 0;
    bool ended_ = false;
};

// One recording's transform: the window, the buffers and the plan.
class spectrum_maker {
public:
    spectrum_maker(int rate, const measured_recording& measured) {
        length_ = std::max(16, static_cast<int>(std::lround(rate * 0.040)));
        size_ = 1;
        while (size_ < length_) size_ *= 2;
        window_.resize(static_cast<std::size_t>(length_));
        double sum = 0;
        for (int i = 0; i < length_; ++i) {
            const double phase = 2 * M_PI * (i + 0.5) / length_;
            window_[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(phase));
            sum += window_[static_cast<std::size_t>(i)];
        }
        normaliser_ = 1.0 / (sum * 32768.0 / 2);  // a full-scale sine's peak bin at 0 dB
        input_ = fftwf_alloc_real(static_cast<std::size_t>(size_));
        output_ = fftwf_alloc_complex(static_cast<std::size_t>(size_ / 2 + 1));
        std::lock_guard<std::mutex> hold(planner_lock);
        plan_ = fftwf_plan_dft_r2c_1d(size_, input_, output_, FFTW_ESTIMATE);
        bin_hz_ = static_cast<double>(rate) / size_;
        pixels_ = measured.spectrum_pixels;
        top_hz_ = measured.top_hz;
    }
    ~spectrum_maker() {
        {
            std::lock_guard<std::mutex> hold(planner_lock);
            fftwf_destroy_plan(plan_);
        }
        fftwf_free(input_);
        fftwf_free(output_);
    }
    spectrum_maker(const spectrum_maker&) = delete;
    spectrum_maker& operator=(const spectrum_maker&) = delete;
    int half_length() const { return length_ / 2; }

    // The column centred on sample centre, pixel 0 the lowest band.
    void column(const sample_window& samples, std::int64_t centre, std::uint8_t* pixels) {
        const std::int64_t first = centre - length_ / 2;
        float previous = samples.at(first - 1);
        for (int i = 0; i < size_; ++i) {
            if (i >= length_) {
                input_[i] = 0;
                continue;
            }
            const float sample = samples.at(first + i);
            input_[i] = (sample - 0.95f * previous) * window_[static_cast<std::size_t>(i)];
            previous = sample;
        }
        fftwf_execute(plan_);
        for (int pixel = 0; pixel < pixels_; ++pixel) {
            const int from = static_cast<int>(std::floor(pixel * top_hz_ / pixels_ / bin_hz_));
            const int to = std::max(from + 1, static_cast<int>(std::floor((pixel + 1) * top_hz_ / pixels_ / bin_hz_)));
            double strongest = 0;
            for (int bin = from; bin < to && bin <= size_ / 2; ++bin)
                strongest = std::max(strongest, static_cast<double>(output_[bin][0]) * output_[bin][0] +
                                                    static_cast<double>(output_[bin][1]) * output_[bin][1]);
            const double db = 10 * std::log10(strongest * normaliser_ * normaliser_ + 1e-30);
            const double stored = std::round((db - spectrum_floor_db) * spectrum_step_db);
            pixels[pixel] = static_cast<std::uint8_t>(std::clamp(stored, 0.0, 255.0));
        }
    }

private:
    int length_ = 0, size_ = 0, pixels_ = 160;
    double bin_hz_ = 1, top_hz_ = 5000, normaliser_ = 1;
    std::vector<float> window_;
    float* input_ = nullptr;
    fftwf_complex* output_ = nullptr;
    fftwf_plan plan_ = nullptr;
};

void measure_envelope(const sample_window& samples, const row_geometry& geometry, std::int64_t row_samples,
                      measured_row& row, std::int32_t& peak) {
    const int columns = static_cast<int>(geometry.plot_width / envelope_points);
    row.low.assign(static_cast<std::size_t>(columns), 0);
    row.high.assign(static_cast<std::size_t>(columns), 0);
    for (int c = 0; c < columns; ++c) {
        const std::int64_t from = row.first_sample + row_samples * c / columns;
        const std::int64_t to = std::min(row.end_sample, row.first_sample + row_samples * (c + 1) / columns);
        std::int16_t low = 0, high = 0;
        for (std::int64_t i = from; i < to; ++i) {
            low = std::min(low, samples.at(i));
            high = std::max(high, samples.at(i));
        }
        row.low[static_cast<std::size_t>(c)] = low;
        row.high[static_cast<std::size_t>(c)] = high;
        peak = std::max({peak, -static_cast<std::int32_t>(low), static_cast<std::int32_t>(high)});
    }
}

}  // namespace

int whole_pixel_count(double pixels, int wanted) {
    const auto whole = static_cast<int>(std::lround(pixels));
    int best = whole;
    for (int size = 1; size <= whole; ++size)
        if (whole % size == 0 && std::abs(whole / size - wanted) < std::abs(best - wanted)) best = whole / size;
    return best;
}

std::string measure_rows(const overview_recording& recording, const plot_settings& settings,
                         const row_geometry& geometry, measured_recording& measured) {
    const double seconds = static_cast<double>(recording.sample_count) / recording.rate;
    const std::int64_t rows = overview_row_count(seconds, settings);
    const auto row_samples = static_cast<std::int64_t>(std::llround(settings.row_seconds * recording.rate));
    measured.top_hz = std::min(5000.0, recording.rate / 2.0);
    measured.spectrum_columns = static_cast<int>(std::clamp(settings.row_seconds * 50, 100.0, 1200.0));
    if (settings.format == plot_format::png) {
        // A PNG's columns and bands each a whole number of its pixels (at
        // 1 pixel a point, 428 columns of 2 and 75 bands of 2): the image's
        // blocks then repeat exactly, which deflate keeps small, and half
        // the bands halve what is left. The vector formats keep every band.
        measured.spectrum_columns = whole_pixel_count(geometry.plot_width * png_pixels_per_point,
                                                      measured.spectrum_columns);
        measured.spectrum_pixels = whole_pixel_count(geometry.spectrum_height * png_pixels_per_point,
                                                     measured.spectrum_pixels / 2);
    }
    sample_window samples(recording);
    spectrum_maker maker(recording.rate, measured);
    const int columns = measured.spectrum_columns, pixels = measured.spectrum_pixels;
    measured.rows.resize(static_cast<std::size_t>(rows));
    for (std::int64_t r = 0; r < rows; ++r) {
        measured_row& row = measured.rows[static_cast<std::size_t>(r)];
        row.first_sample = r * row_samples;
        row.end_sample = std::min(recording.sample_count, row.first_sample + row_samples);
        if (!samples.hold(row.first_sample - maker.half_length() - 1, row.end_sample + maker.half_length() + 1))
            return "cannot read the recording for its picture";
        measure_envelope(samples, geometry, row_samples, row, measured.peak);
        row.spectrum.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(pixels), 0);
        for (int c = 0; c < columns; ++c) {
            const std::int64_t centre = row.first_sample + (row_samples * (2 * c + 1)) / (2 * columns);
            if (centre >= row.end_sample) break;
            std::uint8_t* column = row.spectrum.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(pixels);
            maker.column(samples, centre, column);
            measured.loudest = std::max(measured.loudest, *std::max_element(column, column + pixels));
        }
    }
    return "";
}

namespace {

constexpr double label_size = 10;

void draw_envelope(cairo_t* cr, const plot_settings& settings, const row_geometry& geometry,
                   const measured_recording& measured,
                   const measured_row& row, double top, std::int64_t row_samples) {
    const double middle = top + geometry.wave_height / 2;
    const double scale = measured.peak > 0 ? (geometry.wave_height / 2 - 1) / measured.peak : 0;
    const int columns = static_cast<int>(row.low.size());
    const auto shown = row_samples > 0 ? static_cast<int>(std::min<std::int64_t>(
                                             columns, (row.end_sample - row.first_sample) * columns / row_samples + 1))
                                       : 0;
    // On a grid of 1/4 point: short numbers in an SVG.
    auto on_grid = [](double v) { return std::round(v * 4) / 4; };
    auto x = [&](int c) { return geometry.plot_left + (c + 0.5) * envelope_points; };
    cairo_new_path(cr);
    for (int c = 0; c < shown; ++c)
        cairo_line_to(cr, x(c), on_grid(middle - row.high[static_cast<std::size_t>(c)] * scale - 0.25));
    for (int c = shown - 1; c >= 0; --c)
        cairo_line_to(cr, x(c), on_grid(middle - row.low[static_cast<std::size_t>(c)] * scale + 0.25));
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    // Crisp edges on a PNG's pixels: its outline's shades would cost more
    // bytes than all its text.
    if (settings.format == plot_format::png) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_fill(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

// The opacity (0..255) of a spectrogram pixel of strength 0..1 in that
// many levels.
long opacity(double strength, int levels) {
    const double step = 255.0 / (levels - 1);
    return std::lround(std::round(strength * (levels - 1)) * step);
}

// The row's spectrogram as one image, strong bins dark: black of 16
// opacities over the white page (png_grey_levels on a PNG, the greys of its
// palette),
// so the embedded image holds one channel of few values, which compresses
// well.
void draw_spectrum(cairo_t* cr, const plot_settings& settings, const row_geometry& geometry,
                   const measured_recording& measured, const measured_row& row, double top) {
    const int columns = measured.spectrum_columns, pixels = measured.spectrum_pixels;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, columns, pixels);
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const double range = dynamic_range_db * spectrum_step_db;
    const double bottom = measured.loudest - range;
    const int levels = settings.format == plot_format::png ? png_grey_levels : 16;
    for (int c = 0; c < columns; ++c)
        for (int p = 0; p < pixels; ++p) {
            const double value = row.spectrum[static_cast<std::size_t>(c) * static_cast<std::size_t>(pixels) +
                                              static_cast<std::size_t>(p)];
            const double strength = std::clamp((value - bottom) / range, 0.0, 1.0);
            const auto alpha = static_cast<std::uint32_t>(opacity(strength, levels));
            reinterpret_cast<std::uint32_t*>(data + (pixels - 1 - p) * stride)[c] = alpha << 24;  // premultiplied black
        }
    cairo_surface_mark_dirty(image);
    cairo_save(cr);
    cairo_translate(cr, geometry.plot_left, top + geometry.wave_height + geometry.gap);
    cairo_scale(cr, geometry.plot_width / columns, geometry.spectrum_height / pixels);
    cairo_set_source_surface(cr, image, 0, 0);
    // A PNG's image is scaled here: whole blocks of one grey keep its pages
    // a third of the size; vector pictures leave the smoothing to the viewer.
    cairo_pattern_set_filter(cairo_get_source(cr),
                             settings.format == plot_format::png ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_rectangle(cr, 0, 0, columns, pixels);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
}

double f0_position(double f0, const row_frame& frame) {
    return std::log(f0 / frame.f0_low) / std::log(frame.f0_high / frame.f0_low);
}

// The voiced frames of the row as dots, one path.
void draw_dots(cairo_t* cr, const overview_recording& recording, const plot_settings& settings,
               const row_geometry& geometry, const row_frame& frame) {
    const recording_contour& contour = *recording.contour;
    const double start = frame.index * settings.row_seconds, end = start + settings.row_seconds;
    const auto count = static_cast<std::int64_t>(contour.frames.size());
    std::int64_t low = 0, high = count;  // the first frame at or after start
    while (low < high) {
        const std::int64_t middle = (low + high) / 2;
        if (frame_time(contour.condition, middle) < start) low = middle + 1;
        else high = middle;
    }
    const double spectrum_top = frame.top + geometry.wave_height + geometry.gap;
    // Each dot a point stroked with a round cap (one move and a close in the
    // path), its centre on a grid of 1/8 point: short numbers in an SVG.
    auto on_grid = [](double v) { return std::round(v * 8) / 8; };
    cairo_new_path(cr);
    for (std::int64_t i = low; i < count; ++i) {
        const double time = frame_time(contour.condition, i);
        if (time >= end) break;
        const contour_frame& point = contour.frames[static_cast<std::size_t>(i)];
        if (!point.voiced || !(point.f0 > 0)) continue;
        const double position = f0_position(point.f0, frame);
        if (position < 0 || position > 1) continue;
        const double x = geometry.plot_left + (time - start) / settings.row_seconds * geometry.plot_width;
        const double y = spectrum_top + (1 - position) * geometry.spectrum_height;
        cairo_move_to(cr, on_grid(x), on_grid(y));
        cairo_close_path(cr);
    }
    cairo_set_source_rgb(cr, contour_red / 255.0, contour_green / 255.0, contour_blue / 255.0);
    cairo_set_line_width(cr, 2.4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // On a PNG's pixels the dots are whole pixels of the red: their shades
    // over the spectrogram's greys would cost as many bytes as the rest.
    if (settings.format == plot_format::png) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_stroke(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void draw_tick(cairo_t* cr, double x1, double y1, double x2, double y2) {
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
}

// An axis's unit, turned to run upwards, centred on (x, y).
void draw_unit(cairo_t* cr, const char* unit, double x, double y) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -M_PI / 2);
    draw_label(cr, unit, 0, 0, text_anchor::centre);
    cairo_restore(cr);
}

// The time ticks under the row, the kHz at its left, the F0 at its right.
void draw_row_axes(cairo_t* cr, const plot_settings& settings, const row_geometry& geometry,
                   const measured_recording& measured, const row_frame& frame) {
    const double spectrum_top = frame.top + geometry.wave_height + geometry.gap;
    const double spectrum_bottom = spectrum_top + geometry.spectrum_height;
    const double left = geometry.plot_left, right = left + geometry.plot_width;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.6);
    cairo_rectangle(cr, left, frame.top, geometry.plot_width, geometry.wave_height);
    cairo_rectangle(cr, left, spectrum_top, geometry.plot_width, geometry.spectrum_height);
    cairo_stroke(cr);
    const double step = time_tick_step(settings.row_seconds);
    const double start = frame.index * settings.row_seconds;
    const auto ticks = static_cast<int>(std::floor(settings.row_seconds / step + 1e-9));
    cairo_set_font_size(cr, label_size);
    for (int k = 0; k <= ticks; ++k) {
        const double x = left + k * step / settings.row_seconds * geometry.plot_width;
        draw_tick(cr, x, spectrum_bottom, x, spectrum_bottom + 4);
        draw_label(cr, tick_label(start + k * step, step), x, spectrum_bottom + 14, text_anchor::centre);
    }
    for (double khz = 0; khz * 1000 <= measured.top_hz + 1e-6; khz += 1) {
        const double y = spectrum_bottom - khz * 1000 / measured.top_hz * geometry.spectrum_height;
        draw_tick(cr, left - 4, y, left, y);
        draw_label(cr, tick_label(khz, 1), left - 6, y + 3.5, text_anchor::right);
    }
    draw_unit(cr, "kHz", left - 30, spectrum_top + geometry.spectrum_height / 2);
    const bool semitones = settings.units == plot_units::semitones;
    const std::vector<double> f0_ticks =
        semitones ? semitone_ticks(frame.f0_low, frame.f0_high) : hz_ticks(frame.f0_low, frame.f0_high);
    for (double tick : f0_ticks) {
        const double hz = semitones ? 100 * std::pow(2.0, tick / 12) : tick;
        const double y = spectrum_top + (1 - f0_position(hz, frame)) * geometry.spectrum_height;
        draw_tick(cr, right, y, right + 4, y);
        draw_label(cr, tick_label(tick, 1), right + 6, y + 3.5, text_anchor::left);
    }
    draw_unit(cr, semitones ? "st re 100 Hz" : "F0 (Hz)", right + 40, spectrum_top + geometry.spectrum_height / 2);
}

}  // namespace

void draw_row(cairo_t* cr, const overview_recording& recording, const plot_settings& settings,
              const row_geometry& geometry, const measured_recording& measured, const row_frame& frame) {
    const measured_row& row = measured.rows[static_cast<std::size_t>(frame.index)];
    const auto row_samples = static_cast<std::int64_t>(std::llround(settings.row_seconds * recording.rate));
    draw_envelope(cr, settings, geometry, measured, row, frame.top, row_samples);
    draw_spectrum(cr, settings, geometry, measured, row, frame.top);
    if (recording.contour) draw_dots(cr, recording, settings, geometry, frame);
    draw_row_axes(cr, settings, geometry, measured, frame);
}
