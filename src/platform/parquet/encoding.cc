// The integer-stream encodings of Parquet pages. Bit-packed runs are read least significant bit
// first, as the format lays them out; every count and width read from the data is checked before
// it decides how far to read.
#include "platform/parquet/encoding.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "platform/parquet/varint.h"

namespace quillbrook::platform::parquet {

// unpack_lsb copies eight bytes straight into a uint64_t and shifts the wanted bits down, which
// needs the first byte in memory to be the lowest one. A big-endian host would get wrong values
// without any error.
static_assert(std::endian::native == std::endian::little, "bit-packed runs are unpacked with little-endian word loads");

namespace {

// Forward-only view of the caller's bytes, which it does not own. `end` stays fixed while `pos`
// advances, so each decoder gets its bytes used as `pos` minus the start of the data.
struct Cursor {
    const uint8_t* pos;
    const uint8_t* end;

    // `end` is computed from `pos`, so `pos` must stay declared before it: members are initialised
    // in declaration order.
    explicit Cursor(std::string_view data)
        : pos(reinterpret_cast<const uint8_t*>(data.data())), end(pos + data.size()) {}

    size_t left() const { return static_cast<size_t>(end - pos); }

    Result<uint64_t> uleb() {
        uint64_t v = 0;
        switch (varint::read(pos, end, v)) {
            case varint::Outcome::Read:
                return v;
            case varint::Outcome::EndsEarly:
                return fail(Error::other("encoded values end early"));
            case varint::Outcome::TooLong:
                break;
        }
        return fail(Error::other("encoded values hold an overlong varint"));
    }

    Result<int64_t> zigzag() {
        QB_TRY_ASSIGN(v, uleb());
        return varint::unzigzag(v);
    }
};

// Reads `width` bits (up to 64) starting at bit `offset` of `base`, least significant first.
// The caller guarantees the bits lie inside the buffer.
uint64_t read_bits_lsb(const uint8_t* base, size_t offset, int width) {
    uint64_t v = 0;
    int got = 0;
    size_t byte = offset / 8;
    int shift = static_cast<int>(offset % 8);
    // Each pass takes what one byte can give and places it above the bits already held. Offset 6
    // and width 5 take two bits from byte 0, then three from byte 1, which land at bit 2 of the
    // result.
    while (got < width) {
        uint64_t bits = static_cast<uint64_t>(base[byte] >> shift);
        int take = std::min(8 - shift, width - got);
        bits &= (take == 64) ? ~0ULL : ((1ULL << take) - 1);
        v |= bits << got;
        got += take;
        shift = 0;
        ++byte;
    }
    return v;
}

// Unpacks `count` values of `width` bits from `base`, least significant bit first. `end` is the
// end of the readable buffer: a value whose eight bytes from its first lie inside it is taken with
// one word load (its at most 39 bits: a shift under 8 plus a width up to 32), the rest bit by bit.
void unpack_lsb(const uint8_t* base, const uint8_t* end, int width, size_t count, uint32_t* out) {
    // Must return before the bound below, which divides by the width.
    if (width == 0) {
        std::fill(out, out + count, 0u);
        return;
    }
    if (width == 1) {
        for (size_t i = 0; i < count; ++i) {
            out[i] = (base[i / 8] >> (i % 8)) & 1u;
        }
        return;
    }
    const auto w = static_cast<size_t>(width);
    // The 64-bit one keeps the shift defined at width 32, where the mask is 0xFFFFFFFF.
    const uint64_t mask = (uint64_t{1} << width) - 1;
    const size_t room = static_cast<size_t>(end - base);
    // Values whose word lies wholly inside the buffer: bit i*w starts in byte i*w/8, and
    // i*w/8 + 8 <= room holds for every i below this bound.
    const size_t fast = room < 8 ? 0 : std::min(count, ((room - 8) * 8) / w + 1);
    size_t i = 0;
    for (; i < fast; ++i) {
        const size_t bit = i * w;
        uint64_t word = 0;
        // memcpy because the address need not be aligned for a uint64_t.
        std::memcpy(&word, base + bit / 8, 8);
        out[i] = static_cast<uint32_t>((word >> (bit % 8)) & mask);
    }
    for (; i < count; ++i) {
        out[i] = static_cast<uint32_t>(read_bits_lsb(base, i * w, width));
    }
}

size_t bytes_for_bits(size_t bits) {
    return (bits + 7) / 8;
}

}  // namespace

// Alternates between reading a run header and filling `out` from `done` onwards until `count`
// values are there. `out` must have room for `count` values, and a failure can leave the first
// part of it already written.
Result<size_t> decode_rle_hybrid(std::string_view data, int bit_width, size_t count, uint32_t* out) {
    if (bit_width < 0 || bit_width > 32) {
        return fail(Error::other("RLE bit width " + std::to_string(bit_width) + " is out of range"));
    }
    Cursor c(data);
    size_t done = 0;
    size_t value_bytes = bytes_for_bits(static_cast<size_t>(bit_width));
    while (done < count) {
        QB_TRY_ASSIGN(header, c.uleb());
        // The low bit picks the kind of run and the rest is its length: 0x03 is one bit-packed
        // group of eight, 0x06 a run of three equal values.
        if ((header & 1) != 0) {
            uint64_t groups = header >> 1;
            if (groups > (SIZE_MAX / 8)) {
                return fail(Error::other("RLE bit-packed run is too long"));
            }
            size_t run = static_cast<size_t>(groups) * 8;
            size_t take = std::min(run, count - done);
            size_t full = static_cast<size_t>(groups) * static_cast<size_t>(bit_width);
            // Only the bytes of the values taken must be present; the padding of the last group
            // may be cut off. Five values of width 3 need 2 bytes, although their whole group
            // takes 3.
            size_t need = bytes_for_bits(take * static_cast<size_t>(bit_width));
            if (need > c.left()) {
                return fail(Error::other("RLE bit-packed run ends early"));
            }
            unpack_lsb(c.pos, c.end, bit_width, take, out + done);
            // Steps over the unread rest of the run as well, stopping at the end of the input if
            // that rest is cut off.
            c.pos += std::min(full, c.left());
            done += take;
        } else {
            // A run of length 0 adds no values, but its header still uses up input, so the loop
            // ends at the latest when the data does.
            uint64_t run = header >> 1;
            if (value_bytes > c.left()) {
                return fail(Error::other("RLE run ends early"));
            }
            uint32_t v = 0;
            for (size_t i = 0; i < value_bytes; ++i) {
                v |= static_cast<uint32_t>(c.pos[i]) << (8 * i);
            }
            c.pos += value_bytes;
            // Shifting a 32-bit value by 32 is undefined, hence the width test first. At width 3
            // the value 9 leaves 9 >> 3 = 1 and is refused.
            if (bit_width < 32 && (v >> bit_width) != 0) {
                return fail(Error::other("RLE run value does not fit its bit width"));
            }
            size_t take = static_cast<size_t>(std::min<uint64_t>(run, count - done));
            std::fill(out + done, out + done + take, v);
            done += take;
        }
    }
    return static_cast<size_t>(c.pos - reinterpret_cast<const uint8_t*>(data.data()));
}

Result<size_t> decode_bit_packed_msb(std::string_view data, int bit_width, size_t count, uint32_t* out) {
    if (bit_width < 0 || bit_width > 32) {
        return fail(Error::other("bit-packed width " + std::to_string(bit_width) + " is out of range"));
    }
    size_t need = bytes_for_bits(count * static_cast<size_t>(bit_width));
    if (need > data.size()) {
        return fail(Error::other("bit-packed levels end early"));
    }
    const auto* base = reinterpret_cast<const uint8_t*>(data.data());
    size_t bit = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        for (int j = 0; j < bit_width; ++j, ++bit) {
            // Each new bit pushes the earlier ones up, so the first bit read ends as the highest:
            // at width 3 the byte 0xA0 (1010 0000) starts with 101, which is 5.
            v = (v << 1) | ((base[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        out[i] = v;
    }
    return need;
}

// After the header come blocks, each with a smallest delta, one width byte per miniblock and the
// packed miniblocks. `value` is a running sum carried across miniblocks and blocks.
Result<size_t> decode_delta_binary_packed(std::string_view data, size_t count, uint64_t* out) {
    Cursor c(data);
    QB_TRY_ASSIGN(block_size, c.uleb());
    QB_TRY_ASSIGN(miniblocks, c.uleb());
    QB_TRY_ASSIGN(total, c.uleb());
    QB_TRY_ASSIGN(first, c.zigzag());
    // `miniblocks` is tested for zero before it is used as a divisor. A miniblock holds a multiple
    // of 32 values, so its packed size is a whole number of bytes at any width: 128 values in 4
    // miniblocks give 32 each, which at width 3 take 12 bytes.
    if (block_size == 0 || block_size % 128 != 0 || block_size > (1u << 20) || miniblocks == 0 ||
        block_size % miniblocks != 0 || (block_size / miniblocks) % 32 != 0) {
        return fail(Error::other("DELTA_BINARY_PACKED header has block size " + std::to_string(block_size) + " with " +
                                 std::to_string(miniblocks) + " miniblocks"));
    }
    if (total != count) {
        return fail(Error::other("DELTA_BINARY_PACKED stream holds " + std::to_string(total) + " values where " +
                                 std::to_string(count) + " are expected"));
    }
    if (count == 0) {
        return static_cast<size_t>(c.pos - reinterpret_cast<const uint8_t*>(data.data()));
    }
    size_t per_mini = static_cast<size_t>(block_size / miniblocks);
    // Unsigned, so that sums passing the 64-bit limits wrap instead of being undefined.
    uint64_t value = static_cast<uint64_t>(first);
    out[0] = value;
    size_t done = 1;
    while (done < count) {
        QB_TRY_ASSIGN(min_delta, c.zigzag());
        if (miniblocks > c.left()) {
            return fail(Error::other("DELTA_BINARY_PACKED block ends early"));
        }
        const uint8_t* widths = c.pos;
        c.pos += miniblocks;
        // Stops once `count` is reached; the widths of the miniblocks left over are then neither
        // checked nor used.
        for (uint64_t m = 0; m < miniblocks && done < count; ++m) {
            int width = widths[m];
            if (width > 64) {
                return fail(
                    Error::other("DELTA_BINARY_PACKED bit width " + std::to_string(width) + " is out of range"));
            }
            size_t take = std::min(per_mini, count - done);
            size_t full = per_mini * static_cast<size_t>(width) / 8;
            size_t need = bytes_for_bits(take * static_cast<size_t>(width));
            if (need > c.left()) {
                return fail(Error::other("DELTA_BINARY_PACKED miniblock ends early"));
            }
            for (size_t i = 0; i < take; ++i) {
                uint64_t delta = width == 0 ? 0 : read_bits_lsb(c.pos, i * static_cast<size_t>(width), width);
                // Packed deltas are stored relative to `min_delta`: for 7, 5, 3, 1, 2 with a
                // smallest delta of -2 they are 0, 0, 0, 3.
                value += static_cast<uint64_t>(min_delta) + delta;
                out[done + i] = value;
            }
            done += take;
            c.pos += std::min(full, c.left());
        }
    }
    return static_cast<size_t>(c.pos - reinterpret_cast<const uint8_t*>(data.data()));
}

// Values in [pending, i) wait to be bit-packed; they are flushed before a run-length run and at
// the end. Each value must fit `bit_width`, since higher bits would spill into the following
// values.
void encode_rle_hybrid(const uint32_t* values, size_t count, int bit_width, std::string& out) {
    const size_t value_bytes = bytes_for_bits(static_cast<size_t>(bit_width));
    // Values [start, end) bit-packed, least significant bit first, padded to a multiple of 8.
    auto packed = [&](size_t start, size_t end) {
        if (start == end) {
            return;
        }
        const size_t groups = (end - start + 7) / 8;
        varint::append(out, (static_cast<uint64_t>(groups) << 1) | 1);
        const size_t at = out.size();
        // The zeros are both the padding of the last group and the blank bits the values are ORed
        // into.
        out.resize(at + groups * static_cast<size_t>(bit_width), '\0');
        auto* bytes = reinterpret_cast<unsigned char*>(out.data() + at);
        size_t bit = 0;
        for (size_t i = start; i < end; ++i, bit += static_cast<size_t>(bit_width)) {
            uint64_t v = values[i];
            // Writes up to the next byte boundary, then goes on with the remaining bits. Value 5
            // at bit 6 puts 01 into the top of one byte and 1 into the bottom of the next.
            for (size_t b = bit; v != 0; b += 8 - (b % 8)) {
                bytes[b / 8] = static_cast<unsigned char>(bytes[b / 8] | ((v << (b % 8)) & 0xff));
                v >>= 8 - (b % 8);
            }
        }
    };
    size_t pending = 0;  // start of the values waiting to be bit-packed
    size_t i = 0;
    while (i < count) {
        size_t run = 1;
        while (i + run < count && values[i + run] == values[i]) {
            ++run;
        }
        // A run-length run may start only where the waiting values fill whole groups.
        const size_t waiting = i - pending;
        if (waiting % 8 != 0) {
            // Lends the open group just enough of this run, then counts the rest again. With 5
            // values waiting and a run of 12, three fill the group and the remaining nine become a
            // run-length run.
            i += std::min(run, 8 - waiting % 8);
            continue;
        }
        if (run >= 8) {
            packed(pending, i);
            varint::append(out, static_cast<uint64_t>(run) << 1);
            for (size_t b = 0; b < value_bytes; ++b) {
                out.push_back(static_cast<char>((values[i] >> (8 * b)) & 0xff));
            }
            i += run;
            pending = i;
            continue;
        }
        i += run;
    }
    packed(pending, count);
}

}  // namespace quillbrook::platform::parquet
