// Compact-protocol encoding and decoding of the Parquet metadata structures, field ids as the
// format defines them.
#include "platform/parquet/metadata.h"

#include "platform/parquet/thrift.h"

namespace quillbrook::platform::parquet {

namespace {

using thrift::FieldHeader;
using thrift::Kind;
using thrift::Reader;
using thrift::Writer;

Status expect(const FieldHeader& h, Kind kind, const char* what) {
    bool ok = h.kind == kind || (kind == Kind::True && h.kind == Kind::False);
    if (!ok) {
        return fail(Error::other(std::string("Parquet metadata: field ") + what + " has the wrong Thrift type"));
    }
    return {};
}

Error missing(const char* what) {
    return Error::other(std::string("Parquet metadata: required field ") + what + " is missing");
}

// ---- encoding ----

void encode_logical(Writer& w, const LogicalType& logical) {
    w.struct_begin(10);
    switch (logical.kind) {
        case LogicalType::Kind::String:
            w.struct_begin(1);
            w.struct_end();
            break;
        case LogicalType::Kind::Integer:
            w.struct_begin(10);
            w.byte_field(1, logical.bit_width);
            w.bool_field(2, logical.is_signed);
            w.struct_end();
            break;
        default:
            break;
    }
    w.struct_end();
}

void encode_schema_element(Writer& w, const SchemaElement& e) {
    w.struct_element_begin();
    if (e.type) {
        w.i32_field(1, static_cast<int32_t>(*e.type));
    }
    if (e.type == PhysicalType::FixedLenByteArray) {
        w.i32_field(2, e.type_length);
    }
    if (e.repetition) {
        w.i32_field(3, static_cast<int32_t>(*e.repetition));
    }
    w.binary_field(4, e.name);
    if (!e.type) {
        w.i32_field(5, e.num_children);
    }
    if (e.converted_type) {
        w.i32_field(6, *e.converted_type);
    }
    if (e.logical.kind == LogicalType::Kind::String || e.logical.kind == LogicalType::Kind::Integer) {
        encode_logical(w, e.logical);
    }
    w.struct_end();
}

void encode_statistics(Writer& w, int16_t id, const Statistics& stats) {
    w.struct_begin(id);
    w.i64_field(3, stats.null_count);
    if (stats.max_value) {
        w.binary_field(5, *stats.max_value);
    }
    if (stats.min_value) {
        w.binary_field(6, *stats.min_value);
    }
    w.struct_end();
}

void encode_column_chunk(Writer& w, const ColumnChunk& c) {
    w.struct_element_begin();
    w.i64_field(2, c.file_offset);
    if (c.meta_data) {
        const ColumnMetaData& m = *c.meta_data;
        w.struct_begin(3);
        w.i32_field(1, static_cast<int32_t>(m.type));
        w.list_begin(2, Kind::I32, m.encodings.size());
        for (int32_t e : m.encodings) {
            w.i32_element(e);
        }
        w.list_begin(3, Kind::Binary, m.path.size());
        for (const auto& p : m.path) {
            w.binary_element(p);
        }
        w.i32_field(4, static_cast<int32_t>(m.codec));
        w.i64_field(5, m.num_values);
        w.i64_field(6, m.total_uncompressed_size);
        w.i64_field(7, m.total_compressed_size);
        w.i64_field(9, m.data_page_offset);
        if (m.dictionary_page_offset) {
            w.i64_field(11, *m.dictionary_page_offset);
        }
        if (m.statistics) {
            encode_statistics(w, 12, *m.statistics);
        }
        w.struct_end();
    }
    w.struct_end();
}

// ---- decoding ----

// Reads a physical-type field, refusing numbers outside the known types.
Result<PhysicalType> decode_physical_type(Reader& r, const FieldHeader& h, const char* what) {
    QB_TRY(expect(h, Kind::I32, what));
    QB_TRY_ASSIGN(v, r.i32());
    if (v < 0 || v > 7) {
        return fail(Error::other("Parquet metadata: unknown physical type " + std::to_string(v)));
    }
    return static_cast<PhysicalType>(v);
}

// Reads a list field whose elements are structs, each decoded by `decode`, into `out`.
template <class T, class Decode>
Status decode_struct_list(Reader& r, const FieldHeader& h, const char* what, Decode decode, std::vector<T>& out) {
    QB_TRY(expect(h, Kind::List, what));
    QB_TRY_ASSIGN(list, r.list());
    if (list.first != Kind::Struct && list.second > 0) {
        return fail(Error::other(std::string("Parquet metadata: ") + what + " is not a list of structs"));
    }
    for (size_t i = 0; i < list.second; ++i) {
        QB_TRY_ASSIGN(element, decode(r));
        out.push_back(std::move(element));
    }
    return {};
}

Result<LogicalType> decode_logical(Reader& r) {
    LogicalType out;
    QB_TRY(r.struct_begin());
    while (true) {
        QB_TRY_ASSIGN(h, r.field());
        if (h.kind == Kind::Stop) {
            break;
        }
        if (h.kind != Kind::Struct) {
            QB_TRY(r.skip(h.kind));
            continue;
        }
        if (h.id == 10) {
            out.kind = LogicalType::Kind::Integer;
            QB_TRY(r.struct_begin());
            while (true) {
                QB_TRY_ASSIGN(f, r.field());
                if (f.kind == Kind::Stop) {
                    break;
                }
                if (f.id == 1 && f.kind == Kind::Byte) {
                    QB_TRY_ASSIGN(bits, r.byte());
                    out.bit_width = bits;
                } else if (f.id == 2 && (f.kind == Kind::True || f.kind == Kind::False)) {
                    out.is_signed = Reader::bool_of(f.kind);
                } else {
                    QB_TRY(r.skip(f.kind));
                }
            }
            r.struct_end();
            continue;
        }
        switch (h.id) {
            case 1:
                out.kind = LogicalType::Kind::String;
                break;
            case 4:
                out.kind = LogicalType::Kind::Enum;
                break;
            case 12:
                out.kind = LogicalType::Kind::Json;
                break;
            default:
                out.kind = LogicalType::Kind::Other;
                break;
        }
        QB_TRY(r.skip(h.kind));
    }
    r.struct_end();
    return out;
}

Result<SchemaElement> decode_schema_element(Reader& r) {
    SchemaElement e;
    bool has_name = false;
    QB_TRY(r.struct_begin());
    while (true) {
        QB_TRY_ASSIGN(h, r.field());
        if (h.kind == Kind::Stop) {
            break;
        }
        switch (h.id) {
            case 1: {
                QB_TRY_ASSIGN(v, decode_physical_type(r, h, "SchemaElement.type"));
                e.type = v;
                break;
            }
            case 2: {
                QB_TRY(expect(h, Kind::I32, "SchemaElement.type_length"));
                QB_TRY_ASSIGN(v, r.i32());
                e.type_length = v;
                break;
            }
            case 3: {
                QB_TRY(expect(h, Kind::I32, "SchemaElement.repetition_type"));
                QB_TRY_ASSIGN(v, r.i32());
                if (v < 0 || v > 2) {
                    return fail(Error::other("Parquet metadata: unknown repetition " + std::to_string(v)));
                }
                e.repetition = static_cast<Repetition>(v);
                break;
            }
            case 4: {
                QB_TRY(expect(h, Kind::Binary, "SchemaElement.name"));
                QB_TRY_ASSIGN(v, r.binary());
                e.name = std::string(v);
                has_name = true;
                break;
            }
            case 5: {
                QB_TRY(expect(h, Kind::I32, "SchemaElement.num_children"));
                QB_TRY_ASSIGN(v, r.i32());
                e.num_children = v;
                break;
            }
            case 6: {
                QB_TRY(expect(h, Kind::I32, "SchemaElement.converted_type"));
                QB_TRY_ASSIGN(v, r.i32());
                e.converted_type = v;
                break;
            }
            case 10: {
                QB_TRY(expect(h, Kind::Struct, "SchemaElement.logicalType"));
                QB_TRY_ASSIGN(v, decode_logical(r));
                e.logical = v;
                break;
            }
            default:
                QB_TRY(r.skip(h.kind));
                break;
        }
    }
    r.struct_end();
    if (!has_name) {
        return fail(missing("SchemaElement.name"));
    }
    return e;
}

Result<ColumnMetaData> decode_column_meta(Reader& r) {
    ColumnMetaData m;
    bool has_type = false;
    bool has_codec = false;
    bool has_data_page = false;
    bool has_compressed = false;
    QB_TRY(r.struct_begin());
    while (true) {
        QB_TRY_ASSIGN(h, r.field());
        if (h.kind == Kind::Stop) {
            break;
        }
        switch (h.id) {
            case 1: {
                QB_TRY_ASSIGN(v, decode_physical_type(r, h, "ColumnMetaData.type"));
                m.type = v;
                has_type = true;
                break;
            }
            case 2: {
                QB_TRY(expect(h, Kind::List, "ColumnMetaData.encodings"));
                QB_TRY_ASSIGN(list, r.list());
                for (size_t i = 0; i < list.second; ++i) {
                    if (list.first != Kind::I32) {
                        QB_TRY(r.skip(list.first));
                        continue;
                    }
                    QB_TRY_ASSIGN(v, r.i32());
                    m.encodings.push_back(v);
                }
                break;
            }
            case 3: {
                QB_TRY(expect(h, Kind::List, "ColumnMetaData.path_in_schema"));
                QB_TRY_ASSIGN(list, r.list());
                if (list.first != Kind::Binary && list.second > 0) {
                    return fail(Error::other("Parquet metadata: path_in_schema is not a list of strings"));
                }
                for (size_t i = 0; i < list.second; ++i) {
                    QB_TRY_ASSIGN(v, r.binary());
                    m.path.emplace_back(v);
                }
                break;
            }
            case 4: {
                QB_TRY(expect(h, Kind::I32, "ColumnMetaData.codec"));
                QB_TRY_ASSIGN(v, r.i32());
                m.codec = static_cast<Codec>(v);
                has_codec = true;
                break;
            }
            case 5:
            case 6:
            case 7:
            case 9:
            case 11: {
                QB_TRY(expect(h, Kind::I64, "ColumnMetaData sizes and offsets"));
                QB_TRY_ASSIGN(v, r.i64());
                if (h.id == 5) {
                    m.num_values = v;
                } else if (h.id == 6) {
                    m.total_uncompressed_size = v;
                } else if (h.id == 7) {
                    m.total_compressed_size = v;
                    has_compressed = true;
                } else if (h.id == 9) {
                    m.data_page_offset = v;
                    has_data_page = true;
                } else {
                    m.dictionary_page_offset = v;
                }
                break;
            }
            default:
                QB_TRY(r.skip(h.kind));
                break;
        }
    }
    r.struct_end();
    if (!has_type || !has_codec || !has_data_page || !has_compressed) {
        return fail(missing("of ColumnMetaData"));
    }
    return m;
}

Result<ColumnChunk> decode_column_chunk(Reader& r) {
    ColumnChunk c;
    QB_TRY(r.struct_begin());
    while (true) {
        QB_TRY_ASSIGN(h, r.field());
        if (h.kind == Kind::Stop) {
            break;
        }
        switch (h.id) {
            case 1: {
                QB_TRY(expect(h, Kind::Binary, "ColumnChunk.file_path"));
                QB_TRY_ASSIGN(v, r.binary());
                c.file_path = std::string(v);
                break;
            }
            case 2: {
                QB_TRY(expect(h, Kind::I64, "ColumnChunk.file_offset"));
                QB_TRY_ASSIGN(v, r.i64());
                c.file_offset = v;
                break;
            }
            case 3: {
                QB_TRY(expect(h, Kind::Struct, "ColumnChunk.meta_data"));
                QB_TRY_ASSIGN(v, decode_column_meta(r));
                c.meta_data = std::move(v);
                break;
            }
            case 8:
            case 9:
                c.encrypted = true;
                QB_TRY(r.skip(h.kind));
                break;
            default:
                QB_TRY(r.skip(h.kind));
                break;
        }
    }
    r.struct_end();
    return c;
}

Result<RowGroup> decode_row_group(Reader& r) {
    RowGroup g;
    bool has_rows = false;
    QB_TRY(r.struct_begin());
    while (true) {
        QB_TRY_ASSIGN(h, r.field());
        if (h.kind == Kind::Stop) {
            break;
        }
        switch (h.id) {
            case 1: {
                QB_TRY(decode_struct_list(r, h, "RowGroup.columns", decode_column_chunk, g.columns));
                break;
            }
            case 2: {
                QB_TRY(expect(h, Kind::I64, "RowGroup.total_byte_size"));
                QB_TRY_ASSIGN(v, r.i64());
                g.total_byte_size = v;
                break;
            }
            case 3: {
                QB_TRY(expect(h, Kind::I64, "RowGroup.num_rows"));
                QB_TRY_ASSIGN(v, r.i64());
                g.num_rows = v;
                has_rows = true;
                break;
            }
            default:
                QB_TRY(r.skip(h.kind));
                break;
        }
    }
    r.struct_end();
    if (!has_rows) {
        return fail(missing("RowGroup.num_rows"));
    }
    return g;
}

}  // namespace

std::string codec_name(Codec codec) {
    switch (codec) {
        case Codec::Uncompressed:
            return "UNCOMPRESSED";
        case Codec::Snappy:
            return "SNAPPY";
        case Codec::Gzip:
            return "GZIP";
        case Codec::Lzo:
            return "LZO";
        case Codec::Brotli:
            return "BROTLI";
        case Codec::Lz4:
            return "LZ4";
        case Codec::Zstd:
            return "ZSTD";
        case Codec::Lz4Raw:
            return "LZ4_RAW";
    }
    return "codec " + std::to_string(static_cast<int32_t>(codec));
}

std::string encoding_name(int32_t encoding) {
    switch (static_cast<Encoding>(encoding)) {
        case Encoding::Plain:
            return "PLAIN";
        case Encoding::PlainDictionary:
            return "PLAIN_DICTIONARY";
        case Encoding::Rle:
            return "RLE";
        case Encoding::BitPacked:
            return "BIT_PACKED";
        case Encoding::DeltaBinaryPacked:
            return "DELTA_BINARY_PACKED";
        case Encoding::DeltaLengthByteArray:
            return "DELTA_LENGTH_BYTE_ARRAY";
        case Encoding::DeltaByteArray:
            return "DELTA_BYTE_ARRAY";
        case Encoding::RleDictionary:
            return "RLE_DICTIONARY";
        case Encoding::ByteStreamSplit:
            return "BYTE_STREAM_SPLIT";
    }
    return "encoding " + std::to_string(encoding);
}

std::string encode_file_metadata(const FileMetaData& meta) {
    Writer w;
    w.i32_field(1, meta.version);
    w.list_begin(2, Kind::Struct, meta.schema.size());
    for (const auto& e : meta.schema) {
        encode_schema_element(w, e);
    }
    w.i64_field(3, meta.num_rows);
    w.list_begin(4, Kind::Struct, meta.row_groups.size());
    for (const auto& g : meta.row_groups) {
        w.struct_element_begin();
        w.list_begin(1, Kind::Struct, g.columns.size());
        for (const auto& c : g.columns) {
            encode_column_chunk(w, c);
        }
        w.i64_field(2, g.total_byte_size);
        w.i64_field(3, g.num_rows);
        if (g.file_offset) {
            w.i64_field(5, *g.file_offset);
        }
        if (g.total_compressed_size) {
            w.i64_field(6, *g.total_compressed_size);
        }
        if (g.ordinal) {
            w.field_header(7, Kind::I16);
            w.varint((static_cast<uint64_t>(*g.ordinal) << 1) ^ static_cast<uint64_t>(*g.ordinal >> 15));
        }
        w.struct_end();
    }
    if (!meta.key_value_metadata.empty()) {
        w.list_begin(5, Kind::Struct, meta.key_value_metadata.size());
        for (const auto& kv : meta.key_value_metadata) {
            w.struct_element_begin();
            w.binary_field(1, kv.key);
            if (kv.value) {
                w.binary_field(2, *kv.value);
            }
            w.struct_end();
        }
    }
    if (meta.created_by) {
        w.binary_field(6, *meta.created_by);
    }
    if (meta.type_defined_column_orders > 0) {
        w.list_begin(7, Kind::Struct, meta.type_defined_column_orders);
        for (size_t i = 0; i < meta.type_defined_column_orders; ++i) {
            // ColumnOrder union holding TYPE_DEFINED_ORDER, an empty struct.
            w.struct_element_begin();
            w.struct_begin(1);
            w.struct_end();
            w.struct_end();
        }
    }
    w.stop();
    return std::move(w.out);
}

std::string encode_page_header(const PageHeader& header) {
    Writer w;
    w.i32_field(1, header.type);
    w.i32_field(2, header.uncompressed_page_size);
    w.i32_field(3, header.compressed_page_size);
    if (header.data_page) {
        const DataPageHeader& d = *header.data_page;
        w.struct_begin(5);
        w.i32_field(1, d.num_values);
        w.i32_field(2, d.encoding);
        w.i32_field(3, d.definition_level_encoding);
        w.i32_field(4, d.repetition_level_encoding);
        if (d.statistics) {
            encode_statistics(w, 5, *d.statistics);
        }
        w.struct_end();
    }
    if (header.dictionary_page) {
        w.struct_begin(7);
        w.i32_field(1, header.dictionary_page->num_values);
        w.i32_field(2, header.dictionary_page->encoding);
        w.struct_end();
    }
    if (header.data_page_v2) {
        const DataPageHeaderV2& d = *header.data_page_v2;
        w.struct_begin(8);
        w.i32_field(1, d.num_values);
        w.i32_field(2, d.num_nulls);
        w.i32_field(3, d.num_rows);
        w.i32_field(4, d.encoding);
        w.i32_field(5, d.definition_levels_byte_length);
        w.i32_field(6, d.repetition_levels_byte_length);
        w.bool_field(7, d.is_compressed);
        w.struct_end();
    }
    w.stop();
    return std::move(w.out);
}

Result<FileMetaData> decode_file_metadata(std::string_view bytes) {
    Reader r(bytes);
    FileMetaData meta;
    bool has_schema = false;
    bool has_rows = false;
    bool has_groups = false;
    while (true) {
        QB_TRY_ASSIGN(h, r.field());
        if (h.kind == Kind::Stop) {
            break;
        }
        switch (h.id) {
            case 1: {
                QB_TRY(expect(h, Kind::I32, "FileMetaData.version"));
                QB_TRY_ASSIGN(v, r.i32());
                meta.version = v;
                break;
            }
            case 2: {
                QB_TRY(decode_struct_list(r, h, "FileMetaData.schema", decode_schema_element, meta.schema));
                has_schema = true;
                break;
            }
            case 3: {
                QB_TRY(expect(h, Kind::I64, "FileMetaData.num_rows"));
                QB_TRY_ASSIGN(v, r.i64());
                meta.num_rows = v;
                has_rows = true;
                break;
            }
            case 4: {
                QB_TRY(decode_struct_list(r, h, "FileMetaData.row_groups", decode_row_group, meta.row_groups));
                has_groups = true;
                break;
            }
            case 5: {
                QB_TRY(expect(h, Kind::List, "FileMetaData.key_value_metadata"));
                QB_TRY_ASSIGN(list, r.list());
                if (list.first != Kind::Struct && list.second > 0) {
                    return fail(Error::other("Parquet metadata: key_value_metadata is not a list of structs"));
                }
                for (size_t i = 0; i < list.second; ++i) {
                    KeyValue kv;
                    QB_TRY(r.struct_begin());
                    while (true) {
                        QB_TRY_ASSIGN(f, r.field());
                        if (f.kind == Kind::Stop) {
                            break;
                        }
                        if ((f.id == 1 || f.id == 2) && f.kind == Kind::Binary) {
                            QB_TRY_ASSIGN(v, r.binary());
                            if (f.id == 1) {
                                kv.key = std::string(v);
                            } else {
                                kv.value = std::string(v);
                            }
                        } else {
                            QB_TRY(r.skip(f.kind));
                        }
                    }
                    r.struct_end();
                    meta.key_value_metadata.push_back(std::move(kv));
                }
                break;
            }
            case 6: {
                QB_TRY(expect(h, Kind::Binary, "FileMetaData.created_by"));
                QB_TRY_ASSIGN(v, r.binary());
                meta.created_by = std::string(v);
                break;
            }
            default:
                QB_TRY(r.skip(h.kind));
                break;
        }
    }
    if (!has_schema || !has_rows || !has_groups) {
        return fail(missing("of FileMetaData (schema, num_rows, row_groups)"));
    }
    return meta;
}

Result<PageHeader> decode_page_header(std::string_view bytes, size_t& consumed) {
    Reader r(bytes);
    const uint8_t* start = r.pos;
    PageHeader p;
    bool has_type = false;
    bool has_sizes = false;
    while (true) {
        QB_TRY_ASSIGN(h, r.field());
        if (h.kind == Kind::Stop) {
            break;
        }
        switch (h.id) {
            case 1:
            case 2:
            case 3: {
                QB_TRY(expect(h, Kind::I32, "PageHeader"));
                QB_TRY_ASSIGN(v, r.i32());
                if (h.id == 1) {
                    p.type = v;
                    has_type = true;
                } else if (h.id == 2) {
                    p.uncompressed_page_size = v;
                } else {
                    p.compressed_page_size = v;
                    has_sizes = true;
                }
                break;
            }
            case 5:
            case 7:
            case 8: {
                QB_TRY(expect(h, Kind::Struct, "PageHeader page header"));
                QB_TRY(r.struct_begin());
                DataPageHeader d;
                DictionaryPageHeader dict;
                DataPageHeaderV2 v2;
                while (true) {
                    QB_TRY_ASSIGN(f, r.field());
                    if (f.kind == Kind::Stop) {
                        break;
                    }
                    if (h.id == 8 && f.id == 7 && (f.kind == Kind::True || f.kind == Kind::False)) {
                        v2.is_compressed = Reader::bool_of(f.kind);
                        continue;
                    }
                    if (f.kind != Kind::I32 || f.id < 1 || f.id > 6) {
                        QB_TRY(r.skip(f.kind));
                        continue;
                    }
                    QB_TRY_ASSIGN(v, r.i32());
                    if (h.id == 5) {
                        int32_t* slots[] = {nullptr,
                                            &d.num_values,
                                            &d.encoding,
                                            &d.definition_level_encoding,
                                            &d.repetition_level_encoding,
                                            nullptr,
                                            nullptr};
                        if (slots[f.id] != nullptr) {
                            *slots[f.id] = v;
                        }
                    } else if (h.id == 7) {
                        int32_t* slots[] = {nullptr, &dict.num_values, &dict.encoding, nullptr,
                                            nullptr, nullptr,          nullptr};
                        if (slots[f.id] != nullptr) {
                            *slots[f.id] = v;
                        }
                    } else {
                        int32_t* slots[] = {nullptr,
                                            &v2.num_values,
                                            &v2.num_nulls,
                                            &v2.num_rows,
                                            &v2.encoding,
                                            &v2.definition_levels_byte_length,
                                            &v2.repetition_levels_byte_length};
                        *slots[f.id] = v;
                    }
                }
                r.struct_end();
                if (h.id == 5) {
                    p.data_page = d;
                } else if (h.id == 7) {
                    p.dictionary_page = dict;
                } else {
                    p.data_page_v2 = v2;
                }
                break;
            }
            default:
                QB_TRY(r.skip(h.kind));
                break;
        }
    }
    if (!has_type || !has_sizes) {
        return fail(missing("of PageHeader"));
    }
    consumed = r.consumed_from(start);
    return p;
}

}  // namespace quillbrook::platform::parquet
