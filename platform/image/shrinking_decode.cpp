/*
 * Decodes a PNG or JPEG row by row into a bitmap that fits a given box, so the full-size pixels
 * are never held together. decode_shrinking resets this thread's byte meter, picks a decoder by
 * the leading bytes, and returns false for data it leaves to another decoder; `result` counts only
 * when it returns true. Each decoder makes the bitmap, one row buffer and a row_shrinker, feeds
 * the rows through in order and moves the bitmap out at the end. Library errors return by longjmp,
 * so these objects are kept on the heap behind a pointer.
 */
#include "platform/image/shrinking_decode.h"

#include "platform/image/pixel_ops.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace platform::image {

namespace {

// Bytes held by the decoding running on this thread, and the most held at once.
struct byte_meter {
    std::size_t now = 0;
    std::size_t peak = 0;
    void add(std::size_t n) {
        now += n;
        peak = std::max(peak, now);
    }
    // Stops at 0 instead of wrapping round if more is removed than is held.
    void remove(std::size_t n) { now -= std::min(now, n); }
};
// One per thread, so decodings on different threads do not mix their counts. The peak outlives the
// decoding and stays readable until the next reset on the same thread.
thread_local byte_meter meter;

// The largest size within the box, proportions kept (never 0).
void fit_in_box_(int width, int height, int box_width, int box_height, int& out_width,
                 int& out_height) {
    // The tighter side decides: 4000 x 3000 in a 200 x 200 box gives factor 0.05 and 200 x 150. A
    // 1000 x 2 picture in a 100 x 100 box would round to a height of 0 and gets 1. The factor is
    // not capped at 1, so the decoders turn away pictures that already fit.
    const double factor =
        std::min(static_cast<double>(box_width) / width, static_cast<double>(box_height) / height);
    out_width = std::max(1, static_cast<int>(std::lround(width * factor)));
    out_height = std::max(1, static_cast<int>(std::lround(height * factor)));
}

// Adds straight RGBA rows of a source picture into a smaller bitmap: every
// pixel of the bitmap is the average (in premultiplied colour) of the source
// pixels that fall on it.
class row_shrinker {
public:
    // `out` must be a `to_width` x `to_height` pargb32 bitmap.
    row_shrinker(int from_width, int from_height, bitmap& out)
        : from_width_(from_width), from_height_(from_height), out_(out),
          sums_(static_cast<std::size_t>(out.width) * 4),
          column_(static_cast<std::size_t>(from_width)),
          column_count_(static_cast<std::size_t>(out.width)) {
        // From 5 columns to 2, the sources map to 0, 0, 0, 1, 1 and the counts are 3 and 2. The
        // source must be at least as wide and as high as the bitmap: otherwise some count stays 0
        // and flush_ divides by it.
        for (int x = 0; x < from_width_; ++x) {
            const int to =
                static_cast<int>(static_cast<std::int64_t>(x) * out_.width / from_width_);
            column_[static_cast<std::size_t>(x)] = to;
            ++column_count_[static_cast<std::size_t>(to)];
        }
        meter.add(bytes_());
    }
    // The vectors keep their size after construction, so this takes off exactly what the
    // constructor added.
    ~row_shrinker() { meter.remove(bytes_()); }
    row_shrinker(const row_shrinker&) = delete;
    row_shrinker& operator=(const row_shrinker&) = delete;

    // Expects rows from top to bottom, from_width_ pixels each. Rows are summed while they map to
    // the same bitmap row; the first one that maps elsewhere writes out the finished row. Rows
    // past from_height_ are ignored.
    void add_row(const std::uint8_t* rgba) {
        if (next_row_ >= from_height_)
            return;
        const int to =
            static_cast<int>(static_cast<std::int64_t>(next_row_) * out_.height / from_height_);
        if (rows_in_ > 0 && to != to_row_)
            flush_();
        to_row_ = to;
        for (int x = 0; x < from_width_; ++x, rgba += 4) {
            std::uint64_t* sum = &sums_[static_cast<std::size_t>(column_[x]) * 4];
            const std::uint8_t a = rgba[3];
            // An opaque pixel (a photograph's every one) is its own
            // premultiplied colour: the division is spared.
            if (a == 255) {
                // The order is swapped here: the source has red first, the sums and the bitmap
                // blue first.
                sum[0] += rgba[2];
                sum[1] += rgba[1];
                sum[2] += rgba[0];
            } else {
                sum[0] += premultiply(rgba[2], a);
                sum[1] += premultiply(rgba[1], a);
                sum[2] += premultiply(rgba[0], a);
            }
            sum[3] += a;
        }
        ++rows_in_;
        // No later row will arrive to trigger the write, so the last bitmap row is flushed here.
        if (++next_row_ == from_height_)
            flush_();
    }

    // Rows never decoded (a cut file) stay transparent.
    int rows_added() const { return next_row_; }

private:
    std::size_t bytes_() const {
        return sums_.size() * sizeof(std::uint64_t) + column_.size() * sizeof(int) +
               column_count_.size() * sizeof(int);
    }

    // Divides by the number of source pixels behind each bitmap pixel, rounding to nearest: bytes
    // 100 and 101 give (201 + 1) / 2 = 101. The sums are cleared on the way, ready for the next
    // bitmap row.
    void flush_() {
        std::uint8_t* o = out_.pixel(0, to_row_);
        for (int x = 0; x < out_.width; ++x, o += 4) {
            std::uint64_t* sum = &sums_[static_cast<std::size_t>(x) * 4];
            const std::uint64_t count =
                static_cast<std::uint64_t>(column_count_[static_cast<std::size_t>(x)]) * rows_in_;
            for (int c = 0; c < 4; ++c) {
                o[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
                sum[c] = 0;
            }
        }
        rows_in_ = 0;
    }

    int from_width_, from_height_;
    bitmap& out_;
    std::vector<std::uint64_t> sums_; // B, G, R, A of each pixel of the row being made
    std::vector<int> column_;         // the bitmap's column of each source column
    std::vector<int> column_count_;   // source columns falling on each bitmap column
    int next_row_ = 0;
    int to_row_ = 0;
    int rows_in_ = 0; // source rows added into the row being made
};

// A bitmap whose bytes are counted while it is made.
struct counted_bitmap {
    bitmap picture;
    // Remembered separately because the decoders move `picture` away before the destructor runs;
    // its own size could no longer tell how much to take off. Stays 0 when make fails.
    std::size_t counted = 0;
    status make(int width, int height) {
        status s = create(width, height, pixel_format::pargb32, picture);
        if (s == status::ok) {
            counted = picture.pixels.size();
            meter.add(counted);
        }
        return s;
    }
    ~counted_bitmap() { meter.remove(counted); }
};

// A row buffer whose bytes are counted.
struct counted_row {
    std::vector<std::uint8_t> bytes;
    explicit counted_row(std::size_t n) : bytes(n) { meter.add(n); }
    ~counted_row() { meter.remove(bytes.size()); }
};

// ---- PNG --------------------------------------------------------------------

// What a decoding makes, held behind a pointer that the jump back from a
// decoder's fault leaves as it was.
struct decoding_work {
    // The order matters: members are destroyed in reverse, so `shrink`, which refers to the bitmap
    // inside `picture`, goes first.
    std::unique_ptr<counted_bitmap> picture;
    std::unique_ptr<counted_row> row;
    std::unique_ptr<row_shrinker> shrink;
};

// Handed to libpng as both its error pointer and its read pointer, so the callbacks below reach
// the same object.
struct png_state {
    decoding_work work;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // Never passes `size`, which keeps the subtraction in png_read_ from wrapping.
    std::size_t at = 0;
    std::string error;
    std::jmp_buf jump;
};

// libpng requires that its error handler does not return. The text is copied into the state first,
// as `message` may point to memory that the jump abandons.
void png_fail_(png_structp png, png_const_charp message) {
    auto* state = static_cast<png_state*>(png_get_error_ptr(png));
    state->error = message ? message : "damaged PNG";
    std::longjmp(state->jump, 1);
}

void png_warn_(png_structp, png_const_charp) {}

void png_read_(png_structp png, png_bytep into, png_size_t length) {
    auto* state = static_cast<png_state*>(png_get_io_ptr(png));
    // png_error leaves through png_fail_ and its jump, so the copy below runs only when enough
    // bytes remain.
    if (state->size - state->at < length)
        png_error(png, "the PNG file is cut short");
    std::memcpy(into, state->data + state->at, length);
    state->at += length;
}

// libpng's own memory, counted: each block carries its size before it.
png_voidp png_alloc_(png_structp, png_alloc_size_t size) {
    // A header of the largest basic alignment keeps the returned pointer as well aligned as
    // malloc's own, though only a size is stored in it. png_free_ must step back by the same
    // amount.
    constexpr std::size_t head = alignof(std::max_align_t);
    auto* block = static_cast<unsigned char*>(std::malloc(size + head));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    meter.add(size);
    return block + head;
}

void png_free_(png_structp, png_voidp p) {
    if (!p)
        return;
    constexpr std::size_t head = alignof(std::max_align_t);
    auto* block = static_cast<unsigned char*>(p) - head;
    png_alloc_size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    meter.remove(size);
    std::free(block);
}

bool decode_png_(const void* data, std::size_t size, int fit_width, int fit_height, bitmap& out,
                 status& result) {
    // Everything the jump back may find changed lives behind this pointer.
    auto state = std::make_unique<png_state>();
    state->data = static_cast<const std::uint8_t*>(data);
    state->size = size;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, state.get(), png_fail_,
                                               png_warn_, nullptr, png_alloc_, png_free_);
    // Returning false means that nothing was decided and another decoder may take the data.
    // Returning true means that `result` holds the outcome, good or bad.
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // Holds the addresses of `png` and `info`, so one object covers every return, including the
    // one where `info` is null. It is declared after `state` and so runs before the state is
    // freed.
    struct done {
        png_structp* png;
        png_infop* info;
        ~done() { png_destroy_read_struct(png, info, nullptr); }
    } destroy{&png, &info};
    if (!info)
        return false;
    decoding_work& work = state->work;
    // Returns 0 when first called and non-zero when png_fail_ jumps back. It has to come before
    // the reading calls below, which report their errors through that jump.
    if (setjmp(state->jump)) {
        // A fault in the rows: the picture is refused as the whole decoding would.
        result = report_failure(status::generic_error, "PNG: " + state->error);
        return true;
    }
    png_set_read_fn(png, state.get(), png_read_);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Interlaced files are declined because their rows do not arrive complete from top to bottom,
    // as row_shrinker needs. So are pictures that already fit the box, which have nothing to
    // shrink. The pixel count is formed in 64 bits so that it cannot wrap.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE || width == 0 || height == 0 ||
        static_cast<std::uint64_t>(width) * height > max_image_pixels ||
        (width <= static_cast<png_uint_32>(fit_width) &&
         height <= static_cast<png_uint_32>(fit_height)))
        return false;
    // Every kind of PNG becomes 8-bit R, G, B, A.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Adds an opaque fourth byte only where the picture has no alpha of its own.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    // The row buffer is made for four bytes per pixel, so the row size is confirmed before libpng
    // writes into it.
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4)
        return false;
    int to_width = 0, to_height = 0;
    fit_in_box_(static_cast<int>(width), static_cast<int>(height), fit_width, fit_height, to_width,
                to_height);
    work.picture = std::make_unique<counted_bitmap>();
    if ((result = work.picture->make(to_width, to_height)) != status::ok)
        return true;
    work.row = std::make_unique<counted_row>(static_cast<std::size_t>(width) * 4);
    work.shrink = std::make_unique<row_shrinker>(static_cast<int>(width), static_cast<int>(height),
                                                 work.picture->picture);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, work.row->bytes.data(), nullptr);
        work.shrink->add_row(work.row->bytes.data());
    }
    // Reached only when all rows have come through; an error on the way leaves `out` as it was.
    out = std::move(work.picture->picture);
    result = status::ok;
    return true;
}

// ---- JPEG -------------------------------------------------------------------

// The decoding's error state, found through the decoder's client data.
struct jpeg_fault {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    decoding_work work;
};

// The library expects error_exit not to return. The message is formatted into the fault object
// before the jump, while the decoder's error details are still at hand.
void jpeg_fail_(j_common_ptr info) {
    auto* fault = static_cast<jpeg_fault*>(info->client_data);
    info->err->format_message(info, fault->message);
    std::longjmp(fault->jump, 1);
}

// Receives warnings as well as trace messages. Dropping them lets decoding carry on past damage
// that the library can work around.
void jpeg_quiet_(j_common_ptr, int) {}

bool decode_jpeg_(const void* data, std::size_t size, int fit_width, int fit_height, bitmap& out,
                  status& result) {
    auto fault = std::make_unique<jpeg_fault>();
    auto info = std::make_unique<jpeg_decompress_struct>();
    // jpeg_std_error fills in the default handlers, among them the format_message used by
    // jpeg_fail_, so the two replacements must come after it.
    info->err = jpeg_std_error(&fault->manager);
    fault->manager.error_exit = jpeg_fail_;
    fault->manager.emit_message = jpeg_quiet_;
    jpeg_create_decompress(info.get());
    info->client_data = fault.get();
    struct done {
        jpeg_decompress_struct* info;
        ~done() { jpeg_destroy_decompress(info); }
    } destroy{info.get()};
    decoding_work& work = fault->work;
    if (setjmp(fault->jump)) {
        result = report_failure(status::generic_error, std::string("JPEG: ") + fault->message);
        return true;
    }
    jpeg_mem_src(info.get(), static_cast<const unsigned char*>(data),
                 static_cast<unsigned long>(size));
    if (jpeg_read_header(info.get(), TRUE) != JPEG_HEADER_OK)
        return false;
    const JDIMENSION width = info->image_width, height = info->image_height;
    // The library does not convert CMYK or YCCK to the RGBA asked for below, so those are
    // declined. The other conditions are the ones used for PNG.
    if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK || width == 0 ||
        height == 0 || static_cast<std::uint64_t>(width) * height > max_image_pixels ||
        (width <= static_cast<JDIMENSION>(fit_width) &&
         height <= static_cast<JDIMENSION>(fit_height)))
        return false;
    int to_width = 0, to_height = 0;
    fit_in_box_(static_cast<int>(width), static_cast<int>(height), fit_width, fit_height, to_width,
                to_height);
    // The decoder's own smallest reduced size (n/8) that still covers the
    // size wanted; the rows then shrink to it exactly.
    info->out_color_space = JCS_EXT_RGBA;
    info->scale_denom = 8;
    // For 1000 x 800 in a 300 x 300 box the target is 300 x 240. Sizes 125 x 100 and 250 x 200 are
    // too small, and n = 3 gives 375 x 300 and stops. At n = 8 the picture has its full size,
    // which covers any target that passed the checks above. Stopping at a smaller size would break
    // row_shrinker's need for a source at least as large as the bitmap.
    for (unsigned n = 1; n <= 8; ++n) {
        info->scale_num = n;
        jpeg_calc_output_dimensions(info.get());
        if (info->output_width >= static_cast<JDIMENSION>(to_width) &&
            info->output_height >= static_cast<JDIMENSION>(to_height))
            break;
    }
    jpeg_start_decompress(info.get());
    if (info->output_components != 4)
        return false;
    work.picture = std::make_unique<counted_bitmap>();
    if ((result = work.picture->make(to_width, to_height)) != status::ok)
        return true;
    // From here on the reduced output size counts, not the size in the file: the rows arrive
    // already scaled by n/8.
    work.row = std::make_unique<counted_row>(static_cast<std::size_t>(info->output_width) * 4);
    work.shrink = std::make_unique<row_shrinker>(static_cast<int>(info->output_width),
                                                 static_cast<int>(info->output_height),
                                                 work.picture->picture);
    while (info->output_scanline < info->output_height) {
        JSAMPROW rows[1] = {work.row->bytes.data()};
        if (jpeg_read_scanlines(info.get(), rows, 1) != 1)
            break;
        work.shrink->add_row(work.row->bytes.data());
    }
    // Finishing comes before the hand-over, so an error raised here still ends in the refusal
    // above with `out` unchanged.
    jpeg_finish_decompress(info.get());
    out = std::move(work.picture->picture);
    result = status::ok;
    return true;
}

} // namespace

bool decode_shrinking(const void* data, std::size_t size, int fit_width, int fit_height,
                      bitmap& out, status& result) {
    if (!data || fit_width <= 0 || fit_height <= 0)
        return false;
    // Starts a fresh count, so the peak belongs to this call alone. Data that neither decoder
    // recognises leaves it at 0.
    meter = byte_meter{};
    const auto* b = static_cast<const unsigned char*>(data);
    // The length is tested first, so a very short buffer is not read past its end.
    if (size >= 8 && png_sig_cmp(b, 0, 8) == 0)
        return decode_png_(data, size, fit_width, fit_height, out, result);
    if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return decode_jpeg_(data, size, fit_width, fit_height, out, result);
    return false;
}

std::size_t last_decode_peak_bytes() {
    return meter.peak;
}

// Lets a decoding done elsewhere report its memory, replacing this thread's count so that
// last_decode_peak_bytes returns `bytes`. It has to be called after decode_shrinking, whose reset
// would wipe it.
void note_whole_decode_bytes(std::size_t bytes) {
    meter = byte_meter{};
    meter.add(bytes);
}

} // namespace platform::image
