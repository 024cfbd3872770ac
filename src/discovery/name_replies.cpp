/*
 * Turns a transaction id and a name into the bytes of a UDP question, and the bytes of a reply
 * into names, with no sockets and no state kept between calls. Both readers go the same way: a
 * Reader walks the datagram from its first byte, response_header decides whether it is a positive
 * answer to the id, and then the records are read in wire order. The order matters, since each
 * field's place follows from the one before. A step that fails ends the read with nullopt, so a
 * caller can leave its query open and go on listening.
 */
#include "discovery/name_replies.h"

#include <array>
#include <cstddef>

namespace discovery {

namespace {

constexpr std::uint16_t kTypePtr = 0x000C;
constexpr std::uint16_t kTypeNodeStatus = 0x0021;
constexpr std::uint16_t kClassIn = 0x0001;
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kMaxNameBytes = 255;  // a domain name on the wire, root label included
// Bounds the jumps of one name: a pointer adds nothing to the byte count, so kMaxNameBytes alone
// would not limit a chain of them.
constexpr int kMaxPointers = 64;

// Reads big-endian fields, every read checked against the end.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data, std::size_t pos = 0) : data_(data), pos_(pos) {}

    std::size_t pos() const { return pos_; }
    // A position past the end gives 0 here; the bare subtraction would wrap to a huge count and
    // let every read through.
    std::size_t left() const { return pos_ <= data_.size() ? data_.size() - pos_ : 0; }
    bool u8(std::uint8_t& value) {
        if (left() < 1) return false;
        value = data_[pos_++];
        return true;
    }
    // On failure neither the value nor the position changes.
    bool u16(std::uint16_t& value) {
        if (left() < 2) return false;
        value = static_cast<std::uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
        pos_ += 2;
        return true;
    }
    // Compares with what is left instead of adding to pos_ first, so a large count cannot wrap
    // round.
    bool skip(std::size_t bytes) {
        if (left() < bytes) return false;
        pos_ += bytes;
        return true;
    }
    // A domain name, compressed or not (RFC 1035, 4.1.4): its labels as they are. A
    // pointer must point before itself, so that no chain of them can loop.
    bool name(std::vector<std::string>& labels) {
        // The walk uses `at`; pos_ moves once, to the byte after the name as it stands in place,
        // which is after the first pointer or after the zero byte. After a false result `labels`
        // may hold part of a name.
        labels.clear();
        std::size_t at = pos_;
        // Starts at 1 for the root label, which adds nothing below.
        std::size_t bytes = 1;
        bool jumped = false;
        for (int pointers = 0;;) {
            if (at >= data_.size()) return false;
            const std::uint8_t length = data_[at];
            if ((length & 0xC0) == 0xC0) {
                if (at + 1 >= data_.size() || ++pointers > kMaxPointers) return false;
                // The low 14 bits count from the datagram's first byte: C0 0C gives 12, the first
                // byte after the header.
                const std::size_t target = (static_cast<std::size_t>(length & 0x3F) << 8) | data_[at + 1];
                // A label followed by a pointer back to that label passes this test on each round;
                // the byte and pointer limits end such a walk.
                if (target >= at) return false;
                if (!jumped) pos_ = at + 2;
                jumped = true;
                at = target;
            } else if ((length & 0xC0) != 0) {
                return false;  // the reserved label kinds
            } else if (length == 0) {
                if (!jumped) pos_ = at + 1;
                return true;
            } else {
                // The top two bits are clear here, so a label has at most 63 bytes; its length
                // byte counts towards the 255 too.
                bytes += length + 1u;
                if (bytes > kMaxNameBytes || at + 1 + length > data_.size()) return false;
                labels.emplace_back(reinterpret_cast<const char*>(data_.data() + at + 1), length);
                at += 1 + length;
            }
        }
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_;
};

struct Header {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::uint16_t questions = 0;
    std::uint16_t answers = 0;
};

// The header of a positive response (QR set, opcode 0 "query", no error) to `id`.
std::optional<Header> response_header(Reader& in, std::uint16_t id) {
    Header header;
    std::uint16_t authority = 0;
    std::uint16_t additional = 0;
    // All six fields are read although two are dropped, so that the reader stands at byte 12,
    // where the first question or record begins.
    if (!in.u16(header.id) || !in.u16(header.flags) || !in.u16(header.questions) || !in.u16(header.answers) ||
        !in.u16(authority) || !in.u16(additional))
        return std::nullopt;
    const bool response = (header.flags & 0x8000) != 0;
    const unsigned opcode = (header.flags >> 11) & 0x0F;
    const unsigned rcode = header.flags & 0x0F;
    // Flags 0x8400 pass (a response, opcode 0, code 0), while 0x8403 carries error code 3 and is
    // refused.
    if (header.id != id || !response || opcode != 0 || rcode != 0) return std::nullopt;
    return header;
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// The caller must append exactly one question, since the count is fixed here.
void put_header(std::vector<std::uint8_t>& out, std::uint16_t id) {
    put16(out, id);
    put16(out, 0);  // a query, opcode 0, no flags: neither broadcast nor recursion
    put16(out, 1);  // one question
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
}

// Independent of the locale; bytes outside A to Z, UTF-8 ones included, stay as they are.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(const std::vector<std::string>& labels, const std::string& dotted) {
    std::string joined;
    for (const std::string& label : labels) {
        if (!joined.empty()) joined += '.';
        joined += label;
    }
    // Equal sizes are needed before the loop, which indexes both strings with one counter.
    if (joined.size() != dotted.size()) return false;
    for (std::size_t i = 0; i < joined.size(); ++i)
        if (ascii_lower(joined[i]) != ascii_lower(dotted[i])) return false;
    return true;
}

// A 15-byte NetBIOS name field without its padding; nullopt for one that is empty or holds
// a byte outside printable ASCII (the name's code page is the sender's, unknown here).
std::optional<std::string> netbios_name(const std::uint8_t* field) {
    // The caller must vouch for 15 readable bytes. Padding is cut from the end alone, so "MY PC"
    // and ten spaces give "MY PC", the inner space kept.
    std::size_t length = 15;
    while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == '\0')) --length;
    if (length == 0) return std::nullopt;
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        if (field[i] < 0x20 || field[i] > 0x7E) return std::nullopt;
        name.push_back(static_cast<char>(field[i]));
    }
    return name;
}

}  // namespace

std::vector<std::uint8_t> netbios_status_query(std::uint16_t id) {
    std::vector<std::uint8_t> out;
    put_header(out, id);
    // The wildcard name "*" padded with NULs to 16 bytes, each half-byte as 'A' + its value.
    out.push_back(32);
    std::array<std::uint8_t, 16> name{};
    name[0] = '*';
    // '*' is 0x2A and goes out as 'C' and 'K', each NUL as "AA": 32 letters in all, as the length
    // byte before them says.
    for (const std::uint8_t byte : name) {
        out.push_back(static_cast<std::uint8_t>('A' + (byte >> 4)));
        out.push_back(static_cast<std::uint8_t>('A' + (byte & 0x0F)));
    }
    out.push_back(0);
    put16(out, kTypeNodeStatus);
    put16(out, kClassIn);
    return out;
}

std::optional<NetbiosNames> read_netbios_status(std::span<const std::uint8_t> reply, std::uint16_t id) {
    Reader in(reply);
    const std::optional<Header> header = response_header(in, id);
    // With no question section allowed, the first answer record starts right after the header; it
    // is the one record read.
    if (!header || header->questions != 0 || header->answers == 0) return std::nullopt;
    std::vector<std::string> owner;
    std::uint16_t type = 0;
    std::uint16_t klass = 0;
    std::uint16_t data_length = 0;
    std::uint8_t count = 0;
    // The owner name is read to get past it and is not compared; the four bytes skipped are the
    // record's time to live.
    if (!in.name(owner) || !in.u16(type) || !in.u16(klass) || !in.skip(4) || !in.u16(data_length)) return std::nullopt;
    // data_length is compared with left() before the count byte is taken, while both still measure
    // from the start of the data. Refusing 0 also keeps the subtraction below from wrapping.
    if (type != kTypeNodeStatus || klass != kClassIn || data_length > in.left() || data_length < 1 || !in.u8(count))
        return std::nullopt;
    constexpr std::size_t kEntryBytes = 18;  // 15 name bytes, the suffix, two flag bytes
    // Three entries need 54 bytes, so data_length must be at least 55 with the count byte. Data
    // after the entries is ignored. The raw pointer reads below rest on this test.
    if (std::size_t{count} * kEntryBytes > data_length - 1u) return std::nullopt;

    NetbiosNames names;
    const std::uint8_t* entries = reply.data() + in.pos();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = entries + i * kEntryBytes;
        const std::uint8_t suffix = entry[15];
        const unsigned flags = (static_cast<unsigned>(entry[16]) << 8) | entry[17];
        const bool group = (flags & 0x8000) != 0;
        const bool leaving = (flags & 0x1000) != 0;  // being deregistered
        const bool conflict = (flags & 0x0800) != 0;
        if (suffix != 0x00 || leaving || conflict) continue;
        std::optional<std::string>& slot = group ? names.workgroup : names.workstation;
        // The first usable name wins; an entry whose name is refused leaves the slot empty for a
        // later one.
        if (!slot) slot = netbios_name(entry);
    }
    return names;
}

std::optional<std::string> reverse_pointer_name(const std::string& ipv4) {
    std::array<unsigned, 4> octets{};
    std::size_t part = 0;
    std::size_t digits = 0;
    for (const char c : ipv4) {
        if (c == '.') {
            // Refuses an empty part and a fourth dot. `part` is tested before it is next used, so
            // it stays a valid index.
            if (digits == 0 || ++part > 3) return std::nullopt;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 3) {
            // At most three decimal digits a part, so the sum cannot overflow; "007" is read as 7
            // and written back as "7".
            octets[part] = octets[part] * 10 + static_cast<unsigned>(c - '0');
            ++digits;
            if (octets[part] > 255) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (part != 3 || digits == 0) return std::nullopt;
    return std::to_string(octets[3]) + '.' + std::to_string(octets[2]) + '.' + std::to_string(octets[1]) + '.' +
           std::to_string(octets[0]) + ".in-addr.arpa";
}

std::vector<std::uint8_t> mdns_pointer_query(std::uint16_t id, const std::string& reverse_name) {
    std::vector<std::uint8_t> out;
    put_header(out, id);
    std::size_t start = 0;
    while (start < reverse_name.size()) {
        std::size_t end = reverse_name.find('.', start);
        if (end == std::string::npos) end = reverse_name.size();
        const std::size_t length = end - start;
        // An empty vector means the name cannot be sent: a length above 63 would set the bits that
        // mark a pointer.
        if (length == 0 || length > 63) return {};
        // "7.in-addr" becomes 1, "7", 7, "in-addr"; the dots themselves are not sent.
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), reverse_name.begin() + static_cast<std::ptrdiff_t>(start),
                   reverse_name.begin() + static_cast<std::ptrdiff_t>(end));
        start = end + 1;
    }
    out.push_back(0);
    put16(out, kTypePtr);
    put16(out, kClassIn);  // no unicast-response bit: a query from a port other than 5353 gets a unicast reply
    return out;
}

std::optional<std::string> read_mdns_pointer(std::span<const std::uint8_t> reply, std::uint16_t id,
                                             const std::string& reverse_name) {
    Reader in(reply);
    const std::optional<Header> header = response_header(in, id);
    if (!header) return std::nullopt;
    std::vector<std::string> labels;
    // Questions repeated in the reply are passed over, each name with its type and class, without
    // being compared.
    for (unsigned i = 0; i < header->questions; ++i)
        if (!in.name(labels) || !in.skip(4)) return std::nullopt;
    for (unsigned i = 0; i < header->answers; ++i) {
        std::uint16_t type = 0;
        std::uint16_t klass = 0;
        std::uint16_t data_length = 0;
        if (!in.name(labels) || !in.u16(type) || !in.u16(klass) || !in.skip(4) || !in.u16(data_length) ||
            data_length > in.left())
            return std::nullopt;
        const std::size_t data_end = in.pos() + data_length;
        // The top bit of the class is mDNS's cache-flush bit.
        if (type == kTypePtr && (klass & 0x7FFF) == kClassIn && same_name(labels, reverse_name)) {
            // The view begins at the datagram's first byte because pointers count from there, and
            // ends with this record. The name must fill the record's data exactly, and a bad
            // target ends the read without trying later records.
            Reader target(reply.subspan(0, data_end), in.pos());
            std::vector<std::string> name;
            if (!target.name(name) || target.pos() != data_end) return std::nullopt;
            if (name.empty()) return std::nullopt;
            std::string dotted;
            for (const std::string& label : name) {
                if (!dotted.empty()) dotted += '.';
                dotted += label;
            }
            return dotted;
        }
        if (!in.skip(data_length)) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace discovery
