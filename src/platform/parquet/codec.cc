// The codecs of Parquet pages. The older LZ4 codec has been written three ways over the years
// (Hadoop's framing of raw blocks, a bare raw block, the LZ4 frame format); the reader tries them
// in that order.
#include "platform/parquet/codec.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <lz4.h>
#include <lz4frame.h>
#include <snappy.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <memory>

namespace quillbrook::platform::parquet {

namespace {

// Snappy's densest element (a 3-byte copy of 64 bytes) and LZ4's (a 255-byte length step per
// byte) bound how far a block can expand.
constexpr size_t kSnappyMaxRatio = 24;
// A run of LZ4 length bytes adds at most 255 per byte, so 256 rounds that up. The checks that use
// it also add 64, so that very short blocks pass: 10 bytes of input may claim up to 10 * 256 + 64
// = 2624.
constexpr size_t kLz4MaxRatio = 256;

// `what` continues a sentence that starts with the codec's name and "data", so callers pass a
// predicate such as "ends early".
Error codec_error(Codec codec, const std::string& what) {
    return Error::other(codec_name(codec) + " data " + what);
}

// Starting size of a growing output buffer.
size_t initial_capacity(size_t expected, size_t input) {
    // The page's claim is an upper limit here, not something to allocate on trust: 1000 bytes
    // claiming 1 GiB start with 64 KiB, while a claim of 10 bytes starts with exactly 10. A claim
    // of 0 gives an empty buffer, which the decoding loops treat as already full.
    return std::min(expected, std::max<size_t>(64 * 1024, input * 4));
}

// Callers make sure that `out` is still shorter than `expected`, so each call adds room and the
// loops move on. The size doubles but stops at the claim: with 100000 expected, 65536 grows to
// 100000, not 131072.
void grow(std::string& out, size_t expected) {
    // The 64 KiB floor matters for a small buffer, where doubling alone would take many rounds.
    size_t next = std::min(expected, std::max<size_t>(out.size() * 2, 64 * 1024));
    out.resize(next);
}

// Decodes into a buffer that grows towards `expected` and never passes it. Surplus output is
// caught by a one-byte probe once the buffer is full, short output by the comparison after the
// loop.
Result<std::string> inflate_gzip(std::string_view input, size_t expected) {
    z_stream zs{};
    // 15 + 32: a zlib or gzip header, detected automatically.
    if (inflateInit2(&zs, 15 + 32) != Z_OK) {
        return fail(codec_error(Codec::Gzip, "cannot be decoded: zlib failed to start"));
    }
    // Made only after inflateInit2 has succeeded, so that every later return frees zlib's state.
    // `zs` itself lives on the stack and is declared first, so it outlives the guard.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
    std::string out(initial_capacity(expected, input.size()), '\0');
    size_t produced = 0;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs.avail_in = static_cast<uInt>(input.size());
    while (true) {
        if (produced == out.size()) {
            // `grow` stops at `expected`, so a full buffer of that size means that the whole claim
            // has been produced.
            if (out.size() >= expected) {
                // Room is exhausted; any further output means the page is longer than claimed.
                char probe = 0;
                // inflate can stop as soon as its output is full, before it has read the end of
                // the stream. One byte of room outside `out` lets it go on, and if that byte gets
                // filled the stream holds more than the page claims.
                zs.next_out = reinterpret_cast<Bytef*>(&probe);
                zs.avail_out = 1;
                int rc = inflate(&zs, Z_NO_FLUSH);
                if (zs.avail_out == 0) {
                    return fail(codec_error(Codec::Gzip, "is longer than its page claims"));
                }
                // The buffer is still full on the next round, so the following member goes through
                // the same probe and fails at its first byte of output.
                if (rc == Z_STREAM_END && zs.avail_in > 0) {
                    // Another gzip member follows; it must be empty to fit.
                    inflateReset(&zs);
                    continue;
                }
                break;
            }
            grow(out, expected);
        }
        // Worked out afresh each round, as `grow` may have moved the buffer. The input position
        // stays in `zs` and carries over by itself.
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = static_cast<uInt>(out.size() - produced);
        int rc = inflate(&zs, Z_NO_FLUSH);
        // zlib leaves the unused room in `avail_out`: with 65536 bytes of buffer and 536 left
        // over, 65000 have been produced.
        produced = out.size() - zs.avail_out;
        if (rc == Z_STREAM_END) {
            if (zs.avail_in == 0) {
                break;
            }
            // Concatenated gzip members.
            inflateReset(&zs);
            continue;
        }
        // Z_BUF_ERROR only says that this call could make no progress, so it is not treated as
        // damage here; the next check decides whether the input has run out.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            return fail(codec_error(Codec::Gzip,
                                    std::string("cannot be decoded: ") + (zs.msg != nullptr ? zs.msg : "zlib error")));
        }
        // Truncated input shows up here: once the input is used up and there is still room,
        // inflate has nothing to work on and the stream has not ended. Without this exit the loop
        // would repeat the same call forever.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
            return fail(codec_error(Codec::Gzip, "ends early"));
        }
    }
    // Catches streams that ended properly but gave too little.
    if (produced != expected) {
        return fail(codec_error(Codec::Gzip, "gives " + std::to_string(produced) + " bytes where the page claims " +
                                                 std::to_string(expected)));
    }
    out.resize(produced);
    return out;
}

// Same growing buffer as for gzip, but surplus is detected inside the buffer: it may reach
// `expected` + 1 bytes, and any output in that last byte fails the page.
Result<std::string> decode_brotli(std::string_view input, size_t expected) {
    std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) {
        return fail(codec_error(Codec::Brotli, "cannot be decoded: decoder failed to start"));
    }
    std::string out(initial_capacity(expected, input.size()), '\0');
    size_t produced = 0;
    // The decoder advances `next_in` and `avail_in` itself, so they are set once, outside the
    // loop; only the output side is recomputed.
    const auto* next_in = reinterpret_cast<const uint8_t*>(input.data());
    size_t avail_in = input.size();
    while (true) {
        if (produced == out.size()) {
            if (out.size() >= expected) {
                // One more byte of room shows whether the stream wants to go on.
                out.resize(out.size() + 1);
            } else {
                grow(out, expected);
            }
        }
        auto* next_out = reinterpret_cast<uint8_t*>(out.data() + produced);
        size_t avail_out = out.size() - produced;
        auto rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        produced = out.size() - avail_out;
        // Tested before the result code, since a stream can finish successfully within the spare
        // byte and would otherwise leave the loop as a success.
        if (produced > expected) {
            return fail(codec_error(Codec::Brotli, "is longer than its page claims"));
        }
        // The one result not handled below is a request for more output, which goes round the loop
        // to get a larger buffer.
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
            break;
        }
        if (rc == BROTLI_DECODER_RESULT_ERROR) {
            return fail(codec_error(
                Codec::Brotli,
                std::string("cannot be decoded: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))));
        }
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
            return fail(codec_error(Codec::Brotli, "ends early"));
        }
    }
    if (produced != expected) {
        return fail(codec_error(Codec::Brotli, "gives " + std::to_string(produced) + " bytes where the page claims " +
                                                   std::to_string(expected)));
    }
    // Drops the spare byte, if one was added.
    out.resize(produced);
    return out;
}

// Streams through the growing buffer, with one spare byte past `expected` to reveal surplus.
// Several frames in a row are decoded as one page, since the loop goes on while input remains.
Result<std::string> decode_zstd(std::string_view input, size_t expected) {
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!ctx) {
        return fail(codec_error(Codec::Zstd, "cannot be decoded: decoder failed to start"));
    }
    // Bounds the window a hostile frame may ask for (the default limit is 128 MiB).
    ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, 27);
    std::string out(initial_capacity(expected, input.size()), '\0');
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    // Starts nonzero so that empty input still enters the loop and is reported as ending early.
    // Afterwards it holds the decoder's result, which is 0 once a frame is fully decoded and
    // flushed.
    size_t last = 1;
    size_t produced = 0;
    while (in.pos < in.size || last != 0) {
        if (produced == out.size()) {
            if (out.size() >= expected) {
                out.resize(out.size() + 1);
            } else {
                grow(out, expected);
            }
        }
        // Starts writing at `produced`, so `o.pos` comes back as the running total rather than the
        // count of this round.
        ZSTD_outBuffer o{out.data(), out.size(), produced};
        size_t before_in = in.pos;
        last = ZSTD_decompressStream(ctx.get(), &o, &in);
        produced = o.pos;
        if (ZSTD_isError(last)) {
            return fail(codec_error(Codec::Zstd, std::string("cannot be decoded: ") + ZSTD_getErrorName(last)));
        }
        if (produced > expected) {
            return fail(codec_error(Codec::Zstd, "is longer than its page claims"));
        }
        // Having no input left is not enough to call the frame cut off, as the decoder may still
        // hold output that did not fit. Only a round that took no input and left room in the
        // buffer proves that it is waiting for more.
        if (in.pos == in.size && last != 0 && before_in == in.pos && produced < out.size()) {
            return fail(codec_error(Codec::Zstd, "ends early"));
        }
    }
    if (produced != expected) {
        return fail(codec_error(Codec::Zstd, "gives " + std::to_string(produced) + " bytes where the page claims " +
                                                 std::to_string(expected)));
    }
    out.resize(produced);
    return out;
}

// A raw block does not record its decoded size, so the whole claim is allocated at once; the ratio
// check therefore has to come first. The INT32_MAX limits keep the casts to LZ4's int parameters
// exact.
Result<std::string> decode_lz4_raw(Codec codec, std::string_view input, size_t expected) {
    if (expected > input.size() * kLz4MaxRatio + 64 || input.size() > INT32_MAX || expected > INT32_MAX) {
        return fail(codec_error(codec, "claims more output than LZ4 can produce from it"));
    }
    std::string out(expected, '\0');
    int n = LZ4_decompress_safe(input.data(), out.data(), static_cast<int>(input.size()), static_cast<int>(expected));
    // A negative count means a damaged block; a smaller count means a valid block that is shorter
    // than the page claims.
    if (n < 0 || static_cast<size_t>(n) != expected) {
        return fail(codec_error(codec, "cannot be decoded"));
    }
    return out;
}

// Reads four bytes, which the caller must have checked are there. They go through uint8_t because
// a signed char of 0x80 or more would turn negative and spoil the higher bits.
uint32_t load_be32(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

// The inverse of `load_be32`, highest byte first: 65536 is appended as 00 01 00 00.
void store_be32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xff));
    }
}

// Hadoop's framing: blocks of (uncompressed length, compressed length, raw LZ4 block), both
// lengths 32-bit big-endian. Gives nullopt when the input does not follow it.
std::optional<std::string> try_lz4_hadoop(std::string_view input, size_t expected) {
    std::string out;
    size_t pos = 0;
    // `pos` never passes the end of the input, so the subtraction cannot wrap. One to seven
    // leftover bytes end the loop and are refused after it.
    while (input.size() - pos >= 8) {
        uint32_t raw = load_be32(input.data() + pos);
        uint32_t packed = load_be32(input.data() + pos + 4);
        pos += 8;
        // Both lengths are checked before `out` grows. Comparing with what remains, rather than
        // adding to `pos` or `out.size()`, avoids overflow, and keeps `out` within `expected` for
        // the next block's subtraction.
        if (packed > input.size() - pos || raw > expected - out.size() ||
            raw > static_cast<size_t>(packed) * kLz4MaxRatio + 64) {
            return std::nullopt;
        }
        size_t at = out.size();
        out.resize(at + raw);
        int n =
            LZ4_decompress_safe(input.data() + pos, out.data() + at, static_cast<int>(packed), static_cast<int>(raw));
        if (n < 0 || static_cast<uint32_t>(n) != raw) {
            return std::nullopt;
        }
        pos += packed;
    }
    // Input that merely looked like framing at first is turned away here unless it is used up
    // exactly and gives the claimed size.
    if (pos != input.size() || out.size() != expected) {
        return std::nullopt;
    }
    return out;
}

// Gives nullopt for every failure, not only for a missing frame header, so that `decompress` can
// still try the input as a raw block.
std::optional<std::string> try_lz4_frame(std::string_view input, size_t expected) {
    if (input.size() < 4 || static_cast<uint8_t>(input[0]) != 0x04 || static_cast<uint8_t>(input[1]) != 0x22 ||
        static_cast<uint8_t>(input[2]) != 0x4d || static_cast<uint8_t>(input[3]) != 0x18) {
        return std::nullopt;
    }
    if (expected > input.size() * kLz4MaxRatio + 64) {
        return std::nullopt;
    }
    LZ4F_dctx* raw_ctx = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&raw_ctx, LZ4F_VERSION))) {
        return std::nullopt;
    }
    std::unique_ptr<LZ4F_dctx, LZ4F_errorCode_t (*)(LZ4F_dctx*)> ctx(raw_ctx, LZ4F_freeDecompressionContext);
    // The extra byte gives a frame that is too long somewhere to write, which then shows as
    // `produced` > `expected`.
    std::string out(expected + 1, '\0');
    size_t in_pos = 0;
    size_t produced = 0;
    while (in_pos < input.size()) {
        size_t dst = out.size() - produced;
        size_t src = input.size() - in_pos;
        // `dst` and `src` go in as the room and input available and come back as the amounts
        // written and read.
        size_t rc = LZ4F_decompress(ctx.get(), out.data() + produced, &dst, input.data() + in_pos, &src, nullptr);
        if (LZ4F_isError(rc)) {
            return std::nullopt;
        }
        in_pos += src;
        produced += dst;
        // A call that neither reads nor writes would repeat forever, so it counts as failure.
        if (produced > expected || (src == 0 && dst == 0)) {
            return std::nullopt;
        }
        if (rc == 0) {
            break;
        }
    }
    // Also refuses bytes left over after the end of the frame.
    if (produced != expected || in_pos != input.size()) {
        return std::nullopt;
    }
    out.resize(produced);
    return out;
}

}  // namespace

// Most cases size the buffer by the library's own bound, encode in one call and cut the result to
// the length written. Lz4 output carries Hadoop's framing, the first form that `decompress` tries.
Result<std::string> compress(Codec codec, std::string_view input) {
    switch (codec) {
        case Codec::Uncompressed:
            return std::string(input);
        case Codec::Snappy: {
            std::string out(snappy::MaxCompressedLength(input.size()), '\0');
            size_t n = 0;
            snappy::RawCompress(input.data(), input.size(), out.data(), &n);
            out.resize(n);
            return out;
        }
        case Codec::Gzip: {
            z_stream zs{};
            // 15 + 16: gzip header and trailer.
            if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                return fail(codec_error(codec, "cannot be encoded"));
            }
            // Room for the worst case lets a single deflate call with Z_FINISH complete the
            // stream; any result but Z_STREAM_END is a failure.
            std::string out(deflateBound(&zs, static_cast<uLong>(input.size())) + 32, '\0');
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
            zs.avail_in = static_cast<uInt>(input.size());
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = static_cast<uInt>(out.size());
            int rc = deflate(&zs, Z_FINISH);
            out.resize(out.size() - zs.avail_out);
            // Comes before the check of `rc`, so that zlib's state is freed on failure too.
            deflateEnd(&zs);
            if (rc != Z_STREAM_END) {
                return fail(codec_error(codec, "cannot be encoded"));
            }
            return out;
        }
        case Codec::Brotli: {
            size_t n = BrotliEncoderMaxCompressedSize(input.size());
            // The bound is 0 when it would not fit in size_t, hence the fallback size. `n` then
            // passes the room in and brings the length written back.
            std::string out(n == 0 ? input.size() + 1024 : n, '\0');
            n = out.size();
            if (!BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                                       reinterpret_cast<const uint8_t*>(input.data()), &n,
                                       reinterpret_cast<uint8_t*>(out.data()))) {
                return fail(codec_error(codec, "cannot be encoded"));
            }
            out.resize(n);
            return out;
        }
        case Codec::Zstd: {
            std::string out(ZSTD_compressBound(input.size()), '\0');
            size_t n = ZSTD_compress(out.data(), out.size(), input.data(), input.size(), 1);
            if (ZSTD_isError(n)) {
                return fail(codec_error(codec, "cannot be encoded"));
            }
            out.resize(n);
            return out;
        }
        case Codec::Lz4Raw:
        case Codec::Lz4: {
            // Has to precede the casts to int below, which rely on this limit.
            if (input.size() > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) {
                return fail(codec_error(codec, "page is too large for LZ4"));
            }
            std::string block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(input.size()))), '\0');
            int n = LZ4_compress_default(input.data(), block.data(), static_cast<int>(input.size()),
                                         static_cast<int>(block.size()));
            if (n <= 0 && !input.empty()) {
                return fail(codec_error(codec, "cannot be encoded"));
            }
            block.resize(static_cast<size_t>(n));
            if (codec == Codec::Lz4Raw) {
                return block;
            }
            std::string out;
            // The whole input becomes one block, with its plain length before its packed length,
            // as `try_lz4_hadoop` reads them: 1000 bytes packed into 300 start with 00 00 03 e8 00
            // 00 01 2c.
            store_be32(out, static_cast<uint32_t>(input.size()));
            store_be32(out, static_cast<uint32_t>(block.size()));
            out += block;
            return out;
        }
        case Codec::Lzo:
            break;
    }
    return fail(Error::other("the " + codec_name(codec) + " codec is not supported"));
}

// On success the result holds exactly `expected_size` bytes, whichever codec was used; any other
// length is an error.
Result<std::string> decompress(Codec codec, std::string_view input, size_t expected_size) {
    switch (codec) {
        case Codec::Uncompressed:
            if (input.size() != expected_size) {
                return fail(Error::other("uncompressed page holds " + std::to_string(input.size()) +
                                         " bytes where its header claims " + std::to_string(expected_size)));
            }
            return std::string(input);
        case Codec::Snappy: {
            size_t length = 0;
            // Snappy stores the decoded length at the front of the block, so a mismatch with the
            // page is found before anything is allocated or decoded.
            if (!snappy::GetUncompressedLength(input.data(), input.size(), &length)) {
                return fail(codec_error(codec, "has a damaged header"));
            }
            if (length != expected_size) {
                return fail(codec_error(codec, "gives " + std::to_string(length) + " bytes where the page claims " +
                                                   std::to_string(expected_size)));
            }
            // Matching the page's claim is not enough, as both numbers come from the input. 100
            // bytes may claim at most 100 * 24 + 64 = 2464.
            if (length > input.size() * kSnappyMaxRatio + 64) {
                return fail(codec_error(codec, "claims more output than Snappy can produce from it"));
            }
            std::string out(length, '\0');
            if (!snappy::RawUncompress(input.data(), input.size(), out.data())) {
                return fail(codec_error(codec, "cannot be decoded"));
            }
            return out;
        }
        case Codec::Gzip:
            return inflate_gzip(input, expected_size);
        case Codec::Brotli:
            return decode_brotli(input, expected_size);
        case Codec::Zstd:
            return decode_zstd(input, expected_size);
        case Codec::Lz4Raw:
            return decode_lz4_raw(codec, input, expected_size);
        case Codec::Lz4: {
            // The two attempts give nullopt rather than an error, so each can hand over to the
            // next. A bare raw block has no marker to recognise it by, so it comes last, and its
            // error is the one reported.
            if (auto out = try_lz4_hadoop(input, expected_size)) {
                return std::move(*out);
            }
            if (auto out = try_lz4_frame(input, expected_size)) {
                return std::move(*out);
            }
            return decode_lz4_raw(codec, input, expected_size);
        }
        case Codec::Lzo:
            return fail(
                Error::other("the LZO codec is not supported; rewrite the file with another "
                             "codec (Snappy, gzip, Zstandard, LZ4 or Brotli)"));
    }
    // Reached by a value that matches no case above, so the message gives its number instead of a
    // name.
    return fail(Error::other("unknown compression codec " + std::to_string(static_cast<int32_t>(codec))));
}

}  // namespace quillbrook::platform::parquet
