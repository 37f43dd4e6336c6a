/*
 * Packs each request or reply into one socket message with its descriptors attached, and unpacks
 * it on the other side. Both senders go through send_, both readers through receive_ and then
 * check_, which looks at mark and version before a record's other fields count. A reader that
 * returns anything but a message has closed the descriptors that came with it. Font lines travel
 * as text after the request record; write_font_lines and read_font_lines turn them to and from
 * structs, apart from the socket.
 */
#include "platform/pictures/picture_wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace platform::pictures::wire {
namespace {

// The records cross the socket as raw bytes and are copied with memcpy, so neither may gain a
// member such as a std::string.
static_assert(std::is_trivially_copyable_v<request> && std::is_trivially_copyable_v<reply>);

// Sends the record, the text and the descriptors with one sendmsg, so that they arrive together as
// one message. True only when the whole of it went.
bool send_(int socket, const void* record, std::size_t size, const std::string& text,
           const std::vector<int>& fds) {
    iovec parts[2] = {{const_cast<void*>(record), size},
                      {const_cast<char*>(text.data()), text.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = text.empty() ? 1 : 2;
    std::vector<char> control(fds.empty() ? 0 : CMSG_SPACE(sizeof(int) * fds.size()));
    if (!fds.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(rights), fds.data(), sizeof(int) * fds.size());
    }
    ssize_t sent;
    // MSG_NOSIGNAL turns a peer that has gone into an error return, where SIGPIPE would by default
    // end the process.
    do
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(size + text.size());
}

// Receives one message into `bytes` (resized to what came), its
// descriptors appended to `fds`; `flags` as recvmsg's.
read receive_(int socket, std::vector<char>& bytes, std::size_t most_fds, std::vector<int>& fds,
              int flags) {
    iovec part{bytes.data(), bytes.size()};
    std::vector<char> control(CMSG_SPACE(sizeof(int) * most_fds));
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    ssize_t got;
    do
        got = ::recvmsg(socket, &message, flags | MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    // Any error but an empty queue counts as the peer having gone.
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? read::nothing_yet : read::closed;
    // By now the kernel has opened the descriptors in this process, so they are gathered before
    // any later return: the callers close them from `fds` even when the message turns out
    // truncated or empty.
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int one;
                std::memcpy(&one, CMSG_DATA(c) + i * sizeof(int), sizeof one);
                fds.push_back(one);
            }
        }
    if (got == 0)
        return read::closed;
    bytes.resize(static_cast<std::size_t>(got));
    // More bytes or descriptors came than the caller made room for; the rest is lost, so what
    // remains cannot be read as a record.
    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
        return read::nonsense;
    return read::message;
}

// What the mark and version leading a record of `size` bytes say.
read check_(const std::vector<char>& bytes, std::uint32_t mark, std::size_t size) {
    std::uint32_t head[2] = {};
    if (bytes.size() < sizeof head)
        return read::nonsense;
    std::memcpy(head, bytes.data(), sizeof head);
    if (head[0] != mark)
        return read::nonsense;
    // Told before the size is looked at: another version's record may be shorter, and eight bytes
    // (mark and version) are enough to recognise it.
    if (head[1] != version)
        return read::other_version;
    return bytes.size() < size ? read::nonsense : read::message;
}

void close_all_(std::vector<int>& fds) {
    for (int fd : fds)
        ::close(fd);
    fds.clear();
}

} // namespace

bool send_request(int socket, const request& message, const std::string& font_text,
                  const std::vector<int>& fds) {
    request sent = message;
    // Filled in here, so whatever the caller left in this field does not matter. A text too long
    // for the field is refused by the size check below before anything is sent.
    sent.font_text = static_cast<std::uint32_t>(font_text.size());
    return font_text.size() <= max_font_text && !fds.empty() &&
           send_(socket, &sent, sizeof sent, font_text, fds);
}

// `fds` should come in empty: received descriptors are appended, and on failure everything in it
// is closed. `message` may have been overwritten even when the result is nonsense.
read read_request(int socket, request& message, std::string& font_text, std::vector<int>& fds) {
    std::vector<char> bytes(sizeof(request) + max_font_text);
    read got = receive_(socket, bytes, max_fonts + 1, fds, 0);
    if (got == read::message)
        got = check_(bytes, request_mark, sizeof message);
    if (got == read::message) {
        std::memcpy(&message, bytes.data(), sizeof message);
        // The length the record states must match what came exactly, so the assign below stays
        // within `bytes`.
        if (message.font_text > max_font_text ||
            bytes.size() != sizeof message + message.font_text || fds.empty())
            got = read::nonsense;
        else
            font_text.assign(bytes.data() + sizeof message, message.font_text);
    }
    if (got != read::message)
        close_all_(fds);
    return got;
}

bool send_reply(int socket, const reply& message, int fd) {
    return send_(socket, &message, sizeof message, std::string(),
                 fd >= 0 ? std::vector<int>{fd} : std::vector<int>());
}

read read_reply(int socket, reply& message, int& fd) {
    fd = -1;
    // One byte more than a reply, so that a message one byte too long shows in its size; a longer
    // one is cut and marked as truncated.
    std::vector<char> bytes(sizeof(reply) + 1);
    std::vector<int> fds;
    // Room for more than the one descriptor allowed, so that a few extra ones are received,
    // counted and closed below.
    read got = receive_(socket, bytes, 4, fds, MSG_DONTWAIT);
    if (got == read::message)
        got = check_(bytes, reply_mark, sizeof message);
    if (got == read::message && (bytes.size() != sizeof message || fds.size() > 1))
        got = read::nonsense;
    if (got != read::message) {
        close_all_(fds);
        return got;
    }
    std::memcpy(&message, bytes.data(), sizeof message);
    // The peer may have filled the whole array; ending it here lets it be read as a C string.
    message.why[sizeof message.why - 1] = '\0';
    if (!fds.empty())
        fd = fds[0];
    return got;
}

bool font_line::operator==(const font_line& other) const {
    return id == other.id && index == other.index && hand == other.hand &&
           families == other.families;
}

std::string write_font_lines(const std::vector<font_line>& fonts) {
    std::string text;
    for (const font_line& font : fonts) {
        text += std::to_string(font.id) + '\t' + std::to_string(font.index) + '\t' +
                static_cast<char>(font.hand);
        for (const std::string& family : font.families) {
            text += '\t';
            // A tab or line break left in a name would split the field or the line when read back.
            for (char c : family)
                text += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
        }
        text += '\n';
    }
    return text;
}

namespace {

// A whole decimal number of `field` (digits only, a leading '-' where
// `sign`), within `most`.
bool number_(const std::string& field, bool sign, long long most, long long& out) {
    const std::size_t from = sign && !field.empty() && field[0] == '-' ? 1 : 0;
    // Ten digits hold the largest id, 4294967295, and cannot overflow a long long: 9999999999 is
    // converted, then refused by `most`.
    if (field.size() <= from || field.size() - from > 10)
        return false;
    for (std::size_t i = from; i < field.size(); ++i)
        if (field[i] < '0' || field[i] > '9')
            return false;
    out = std::strtoll(field.c_str(), nullptr, 10);
    return out <= most && out >= -most;
}

} // namespace

// Splits each line at its tabs: "7\t0\t1\tBook\n" gives id 7, face 0, hand '1' and one family,
// "Book". A line of three fields is a font without families, and an empty text is valid, with no
// fonts.
bool read_font_lines(const std::string& text, std::vector<font_line>& fonts) {
    fonts.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break; // an unended line
        std::vector<std::string> fields;
        for (std::size_t from = at;;) {
            const std::size_t tab = text.find('\t', from);
            // A tab past `end` belongs to a later line, so the rest of this line is its last
            // field.
            if (tab == std::string::npos || tab > end) {
                fields.push_back(text.substr(from, end - from));
                break;
            }
            fields.push_back(text.substr(from, tab - from));
            from = tab + 1;
        }
        at = end + 1;
        long long id = 0, index = 0;
        // The hand is checked here because the cast below would take any character into the enum.
        if (fields.size() < 3 || !number_(fields[0], false, 0xffffffffLL, id) ||
            !number_(fields[1], true, 0x7fffffffLL, index) || fields[2].size() != 1 ||
            (fields[2][0] != '0' && fields[2][0] != '1' && fields[2][0] != '2')) {
            fonts.clear();
            return false;
        }
        font_line font;
        font.id = static_cast<unsigned>(id);
        font.index = static_cast<int>(index);
        font.hand = static_cast<font_hand>(fields[2][0]);
        font.families.assign(fields.begin() + 3, fields.end());
        fonts.push_back(std::move(font));
    }
    // Only the break on an unended line leaves `at` short of the end; the fonts read before it are
    // dropped too.
    if (at < text.size()) {
        fonts.clear();
        return false;
    }
    return true;
}

} // namespace platform::pictures::wire
