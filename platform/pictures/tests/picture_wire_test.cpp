// The wire of the picture helper: both sides send and read its messages and
// font lines through one module, and a peer of another version is told as
// such.
#include "platform/pictures/picture_wire.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace platform::pictures;

TEST(picture_wire, font_lines_are_read_as_they_were_written) {
    const std::vector<wire::font_line> fonts = {
        {1, 0, wire::font_hand::handed, {"Book Serif", "Serif Book"}},
        {4294967295u, 2, wire::font_hand::held, {}},
        {7, -1, wire::font_hand::forget, {}},
        {9, 0, wire::font_hand::held, {"A\tfamily\nwith breaks"}},
    };
    const std::string text = wire::write_font_lines(fonts);
    EXPECT_EQ(text.substr(0, 25), "1\t0\t1\tBook Serif\tSerif Bo");
    std::vector<wire::font_line> read;
    ASSERT_TRUE(wire::read_font_lines(text, read));
    ASSERT_EQ(read.size(), fonts.size());
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(read[i], fonts[i]) << i;
    // A family's tab or line break is a space: it cannot start a field.
    EXPECT_EQ(read[3].families, std::vector<std::string>{"A family with breaks"});
    EXPECT_TRUE(wire::read_font_lines("", read));
    EXPECT_TRUE(read.empty());
}

TEST(picture_wire, font_lines_of_any_other_shape_are_refused_whole) {
    for (const char* text : {
             "1\t0\t1\tBook\n2\t0\n",     // too few fields
             "1\t0\t1\tBook",             // an unended line
             "x\t0\t1\tBook\n",           // an id that is no number
             "1\t0\t3\tBook\n",           // a hand of no kind
             "1\t0\t11\tBook\n",          // a hand of two characters
             "4294967296\t0\t1\tBook\n",  // an id past 32 bits
             "1\t99999999999\t1\tBook\n", // a face past its bounds
             "1\t+2\t1\tBook\n",          // a sign where none is written
         }) {
        SCOPED_TRACE(text);
        std::vector<wire::font_line> read;
        EXPECT_FALSE(wire::read_font_lines(text, read));
        EXPECT_TRUE(read.empty());
    }
}

// A socket pair of the wire's kind, closed at the end.
struct pair_of_sockets {
    pair_of_sockets() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fd), 0); }
    ~pair_of_sockets() {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
    int fd[2] = {-1, -1};
};

TEST(picture_wire, a_request_and_its_reply_cross_with_their_descriptors) {
    pair_of_sockets sockets;
    const int bytes = ::memfd_create("wire-test", MFD_CLOEXEC);
    ASSERT_GE(bytes, 0);
    wire::request asked;
    asked.what = wire::job::svg_draw;
    asked.width = 40;
    asked.cpu_ms = 900;
    const std::string lines = wire::write_font_lines({{3, 1, wire::font_hand::held, {"Book"}}});
    ASSERT_TRUE(wire::send_request(sockets.fd[0], asked, lines, {bytes}));
    ::close(bytes);
    wire::request got;
    std::string text;
    std::vector<int> fds;
    ASSERT_EQ(wire::read_request(sockets.fd[1], got, text, fds), wire::read::message);
    EXPECT_EQ(got.what, wire::job::svg_draw);
    EXPECT_EQ(got.width, 40);
    EXPECT_EQ(got.cpu_ms, 900u);
    EXPECT_EQ(text, lines);
    ASSERT_EQ(fds.size(), 1u);
    ::close(fds[0]);

    wire::reply answer;
    answer.result = wire::outcome::no_picture;
    std::snprintf(answer.why, sizeof answer.why, "%s", "not an SVG");
    ASSERT_TRUE(wire::send_reply(sockets.fd[1], answer));
    wire::reply read;
    int pixels = 0;
    ASSERT_EQ(wire::read_reply(sockets.fd[0], read, pixels), wire::read::message);
    EXPECT_EQ(read.result, wire::outcome::no_picture);
    EXPECT_STREQ(read.why, "not an SVG");
    EXPECT_EQ(pixels, -1);
    // Nothing more waits; once the helper's end closes, the program's end
    // reads that it has gone.
    EXPECT_EQ(wire::read_reply(sockets.fd[0], read, pixels), wire::read::nothing_yet);
    ::close(sockets.fd[1]);
    sockets.fd[1] = -1;
    EXPECT_EQ(wire::read_reply(sockets.fd[0], read, pixels), wire::read::closed);
}

TEST(picture_wire, a_peer_of_another_version_is_told_from_one_speaking_nonsense) {
    struct row {
        const char* name;
        std::vector<std::uint32_t> words;
        wire::read expected;
    };
    for (const row& r : {
             row{"another version, records of another size",
                 {wire::reply_mark, wire::version + 1, 0, 0},
                 wire::read::other_version},
             row{"an older helper without a version",
                 {wire::reply_mark, 0},
                 wire::read::other_version},
             row{"no mark", {0x12345678, wire::version, 0}, wire::read::nonsense},
             row{"a record cut short", {wire::reply_mark, wire::version, 0}, wire::read::nonsense},
         }) {
        SCOPED_TRACE(r.name);
        pair_of_sockets sockets;
        ASSERT_EQ(::send(sockets.fd[1], r.words.data(), r.words.size() * 4, 0),
                  static_cast<ssize_t>(r.words.size() * 4));
        wire::reply read;
        int fd = 0;
        EXPECT_EQ(wire::read_reply(sockets.fd[0], read, fd), r.expected);
        EXPECT_EQ(fd, -1);
    }
}

} // namespace
