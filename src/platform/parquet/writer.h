// The Parquet writer: Arrow record batches into a standard Parquet file, every column REQUIRED
// under a root group, v1 data pages compressed with one codec (Snappy unless told otherwise), the
// Arrow schema under "ARROW:schema" in the footer. As the common Arrow writer does by default,
// each column chunk but a boolean one is dictionary-encoded (a PLAIN dictionary page, then
// RLE_DICTIONARY data pages) until its dictionary outgrows its limit, after which the chunk's
// remaining pages are PLAIN; every page and chunk carries min, max and null-count statistics; row
// groups and pages are cut by the limits of WriterOptions.
//
// The file is created (or truncated) when the writer opens and written as batches arrive; the
// footer goes out when it finishes. A failure leaves what was written in place.
#pragma once

#include <filesystem>
#include <string>

#include "error.h"
#include "platform/arrow/arrow.h"
#include "platform/parquet/metadata.h"

namespace quillbrook::platform::parquet {

// The footer's created-by text of files this writer makes.
inline constexpr std::string_view kCreatedBy = "quillbrook parquet writer version 1.0.0";

struct WriterOptions {
    Codec codec = Codec::Snappy;
    // A row group holds at most this many rows.
    size_t max_row_group_rows = 1024 * 1024;
    // A data page is closed once its values reach this many bytes (PLAIN size) or rows.
    size_t data_page_bytes = 1024 * 1024;
    size_t data_page_rows = 20000;
    // Dictionary encoding, and the largest PLAIN size of one chunk's dictionary.
    bool dictionary = true;
    size_t dictionary_page_bytes = 1024 * 1024;
};

// Closes the descriptor it owns when it goes away.
struct FileHandle {
    int fd = -1;

    FileHandle() = default;
    explicit FileHandle(int descriptor) : fd(descriptor) {}
    FileHandle(FileHandle&& other) noexcept : fd(other.fd) { other.fd = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();
};

struct FileWriter {
    std::filesystem::path path;
    FileHandle file;
    arrow::Schema schema;
    WriterOptions options;
    FileMetaData meta;
    uint64_t offset = 0;    // bytes written so far
    std::string pending;    // output not yet handed to the system
    bool finished = false;
};

// Checks that the schema can be written (no nullable or unsupported fields), creates or truncates
// the file (permission bits 0666 before the umask) and writes the leading magic.
// Failure: Error::ReadWrite with the path when the file cannot be created; Error::Other
// "cannot open {path} for Parquet: {why}" otherwise.
Result<FileWriter> open_writer(const std::filesystem::path& path, arrow::Schema schema,
                               WriterOptions options = {});

// Writes the rows of one batch, whose schema must equal the writer's, as one or more row groups.
// Failure: Error::Other "cannot write {path}: {why}".
Status write_batch(FileWriter& writer, const arrow::RecordBatch& batch);

// Writes the footer and closes the file (closed on failure too).
// Failure: Error::Other "cannot finish {path}: {why}".
Status finish(FileWriter& writer);

// The whole file for one batch, built in memory and written through the atomic whole-file writer,
// so a failure leaves any previous file intact. Failure: Error::ReadWrite with the path when the
// file cannot be written; Error::Other "cannot write {path}: {why}" when the batch cannot be encoded.
Status write_file(const std::filesystem::path& path, const arrow::RecordBatch& batch,
                  WriterOptions options = {});

// The whole file for one batch, in memory. Failure: Error::Other with the bare reason.
Result<std::string> write_to_buffer(const arrow::RecordBatch& batch, WriterOptions options = {});

}  // namespace quillbrook::platform::parquet
