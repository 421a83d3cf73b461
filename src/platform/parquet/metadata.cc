// Compact-protocol encoding and decoding of the Parquet metadata structures. Each structure has one
// field table: the field ids as the format defines them, how messages name each field, and how
// the field is read and written. One reader and one writer walk every table, so a field is added
// or changed in one place for both directions.
#include "platform/parquet/metadata.h"

#include <optional>
#include <span>
#include <type_traits>

#include "platform/parquet/thrift.h"

namespace quillbrook::platform::parquet {

namespace {

using thrift::FieldHeader;
using thrift::Kind;
using thrift::Reader;
using thrift::Writer;

// `name` is the text from the field table, which for some fields is a label shared by several.
Error wrong_type(const char* name) {
    return Error::other(std::string("Parquet metadata: field ") + name + " has the wrong Thrift type");
}

// `what` completes the sentence, so it may be a field name or a phrase such as "of PageHeader".
Error missing(const char* what) {
    return Error::other(std::string("Parquet metadata: required field ") + what + " is missing");
}

// ---- field tables ----

// One field of the Thrift structure T.
template <class T>
struct Field {
    // The id on the wire. Fields are looked up by it, so a wrong id makes the reader skip the real
    // field as unknown.
    int16_t id = 0;
    const char* name = "";  // how messages name the field
    // The kind the field must have: Kind::True stands for either boolean, Kind::Stop for any kind.
    Kind kind = Kind::Stop;
    // Reads the value after its header; null when the reader skips the field.
    Status (*read)(Reader& r, const FieldHeader& h, const char* name, T& out) = nullptr;
    // Writes header and value, or nothing when the value is absent; null when it is never written.
    void (*write)(Writer& w, int16_t id, const T& value) = nullptr;
    // Checked only when reading; the writer does not look at it.
    bool required = false;

    // The modifiers return changed copies, so a table entry can be built as a chain of calls in a
    // constant expression, as in `scalar<...>(...).must()`.
    constexpr Field must() const {
        Field f = *this;
        f.required = true;
        return f;
    }
    // Replaces the reader alone. The entry keeps its kind, so read_fields still checks the kind
    // before the new reader is called.
    constexpr Field read_by(Status (*fn)(Reader&, const FieldHeader&, const char*, T&)) const {
        Field f = *this;
        f.read = fn;
        return f;
    }
    constexpr Field written_by(void (*fn)(Writer&, int16_t, const T&)) const {
        Field f = *this;
        f.write = fn;
        return f;
    }
    // A null writer makes write_fields pass the field over; a null reader makes read_fields skip
    // its value.
    constexpr Field read_only() const { return written_by(nullptr); }
    constexpr Field write_only() const { return read_by(nullptr); }
};

// A field table together with the rules for reading it. The span does not own the table, so the
// array behind it must outlive the structure; here both are constants at namespace scope.
template <class T>
struct Structure {
    std::span<const Field<T>> fields;
    const char* missing = "";  // how the message names what is missing when a required field is
    bool lenient = false;      // a field of another kind is skipped instead of refused
    // Called for a struct-valued field whose id the table does not list (a union's other members).
    void (*other_struct)(T& out) = nullptr;
};

// Reads fields in whatever order they arrive until the Stop marker, then checks that the required
// ones were seen. It neither enters nor leaves a structure: read_structure does that for nested
// ones, while the two decode functions call this directly for the outermost one.
template <class T>
Status read_fields(Reader& r, const Structure<T>& structure, T& out) {
    // One bit per position in the table, not per field id: SchemaElement.logicalType has id 10 but
    // uses bit 6. A table may therefore hold at most 64 fields.
    uint64_t seen = 0;
    while (true) {
        QB_TRY_ASSIGN(h, r.field());
        if (h.kind == Kind::Stop) {
            break;
        }
        size_t index = 0;
        while (index < structure.fields.size() && structure.fields[index].id != h.id) {
            ++index;
        }
        // Covers ids the table does not list and listed fields that are only written. Just the
        // first case reaches `other_struct`, and only for a struct value.
        if (index == structure.fields.size() || structure.fields[index].read == nullptr) {
            if (index == structure.fields.size() && h.kind == Kind::Struct && structure.other_struct != nullptr) {
                structure.other_struct(out);
            }
            // Skipping by kind puts the reader at the next field header, so files with fields
            // unknown to the tables can still be read.
            QB_TRY(r.skip(h.kind));
            continue;
        }
        const Field<T>& field = structure.fields[index];
        // The compact protocol stores a boolean field's value in the kind itself, so an entry
        // declared as Kind::True must also accept Kind::False.
        const bool kind_fits =
            field.kind == Kind::Stop || h.kind == field.kind || (field.kind == Kind::True && h.kind == Kind::False);
        if (!kind_fits) {
            // In a lenient structure the member keeps the value it had and the field does not
            // count as seen, so a required field of the wrong kind would be reported as missing.
            if (!structure.lenient) {
                return fail(wrong_type(field.name));
            }
            QB_TRY(r.skip(h.kind));
            continue;
        }
        QB_TRY(field.read(r, h, field.name, out));
        // Set only after the reader succeeded; a repeated field sets the same bit again.
        seen |= uint64_t{1} << index;
    }
    for (size_t index = 0; index < structure.fields.size(); ++index) {
        if (structure.fields[index].required && (seen & (uint64_t{1} << index)) == 0) {
            return fail(missing(structure.missing));
        }
    }
    return {};
}

// Writes the fields in table order and leaves closing the structure to the caller: stop() for an
// outermost structure, struct_end() for a nested one.
template <class T>
void write_fields(Writer& w, const Structure<T>& structure, const T& value) {
    for (const Field<T>& field : structure.fields) {
        if (field.write != nullptr) {
            field.write(w, field.id, value);
        }
    }
}

// A structure as a value: entered, its fields, left.
template <class T>
Status read_structure(Reader& r, const Structure<T>& structure, T& out) {
    // A failure inside returns without struct_end and leaves the reader within the structure. That
    // is fine as long as the error ends the whole decode, as it does for the callers here.
    QB_TRY(r.struct_begin());
    QB_TRY(read_fields(r, structure, out));
    r.struct_end();
    return {};
}

template <class T>
void write_structure(Writer& w, int16_t id, const Structure<T>& structure, const T& value) {
    w.struct_begin(id);
    write_fields(w, structure, value);
    w.struct_end();
}

// A list of structures; `label` names the list in the message when its elements are no structs.
template <class T>
Status read_structures(Reader& r, const char* label, const Structure<T>& structure, std::vector<T>& out) {
    QB_TRY_ASSIGN(list, r.list());
    // An empty list is accepted whatever element kind it declares, since there is no element to
    // misread.
    if (list.first != Kind::Struct && list.second > 0) {
        return fail(Error::other(std::string("Parquet metadata: ") + label + " is not a list of structs"));
    }
    // The list length comes from the data, so no space is reserved for it; the vector grows only
    // as elements are really read.
    for (size_t i = 0; i < list.second; ++i) {
        T element;
        QB_TRY(read_structure(r, structure, element));
        // Elements are appended, so a list field that occurs twice gives the elements of both,
        // whereas a repeated nested structure replaces the earlier one.
        out.push_back(std::move(element));
    }
    return {};
}

// Elements of a list carry no field id, hence struct_element_begin where a nested field uses
// struct_begin with its id.
template <class T>
void write_structures(Writer& w, int16_t id, const Structure<T>& structure, const std::vector<T>& values) {
    w.list_begin(id, Kind::Struct, values.size());
    for (const T& value : values) {
        w.struct_element_begin();
        write_fields(w, structure, value);
        w.struct_end();
    }
}

// ---- fields read and written by their member's type ----

template <class M>
struct MemberPointer;
// Splits a pointer to member into its class and value type. This lets a table entry name just the
// member: from `&RowGroup::num_rows` follow the structure type, the Thrift kind and the functions
// that read and write it.
template <class C, class V>
struct MemberPointer<V C::*> {
    using Class = C;
    using Value = V;
};
template <auto M>
using ClassOf = typename MemberPointer<decltype(M)>::Class;
template <auto M>
using ValueOf = typename MemberPointer<decltype(M)>::Value;

template <class V>
struct Optional : std::false_type {
    using Inner = V;
};
// Unwraps std::optional, so that an optional member has the same kind on the wire as a plain one.
template <class V>
struct Optional<std::optional<V>> : std::true_type {
    using Inner = V;
};

// Scalars: bool, i8, i16, i32 (enumerations included), i64 and binary, each possibly optional.
template <class V>
constexpr Kind kind_of() {
    using S = typename Optional<V>::Inner;
    if constexpr (std::is_same_v<S, bool>) {
        return Kind::True;
    } else if constexpr (std::is_same_v<S, int8_t>) {
        return Kind::Byte;
    } else if constexpr (std::is_same_v<S, int16_t>) {
        return Kind::I16;
    } else if constexpr (std::is_same_v<S, int32_t> || std::is_enum_v<S>) {
        return Kind::I32;
    } else if constexpr (std::is_same_v<S, int64_t>) {
        return Kind::I64;
    } else {
        // Any type not handled above must be a string; a member of another type stops the build
        // here instead of being encoded wrongly.
        static_assert(std::is_same_v<S, std::string>, "not a Thrift scalar");
        return Kind::Binary;
    }
}

// Picks the wire read from the member's type. There is no branch for int16_t, so such a member can
// be declared with `written` but not with `scalar`, which would not compile.
template <class V>
Status read_scalar(Reader& r, const FieldHeader& h, V& out) {
    if constexpr (Optional<V>::value) {
        // Read into a temporary first, so the optional gets a value only when the read succeeded.
        typename Optional<V>::Inner value{};
        QB_TRY(read_scalar(r, h, value));
        out = std::move(value);
    } else if constexpr (std::is_same_v<V, bool>) {
        // Nothing more is read: the field header already holds the value.
        out = Reader::bool_of(h.kind);
    } else if constexpr (std::is_same_v<V, int8_t>) {
        QB_TRY_ASSIGN(value, r.byte());
        out = value;
    } else if constexpr (std::is_same_v<V, int32_t> || std::is_enum_v<V>) {
        QB_TRY_ASSIGN(value, r.i32());
        // Enumerations keep numbers that have no enumerator, so a codec unknown here survives
        // decoding and codec_name can print its number. Fields that must refuse such numbers have
        // a reader of their own, like read_physical_type.
        out = static_cast<V>(value);
    } else if constexpr (std::is_same_v<V, int64_t>) {
        QB_TRY_ASSIGN(value, r.i64());
        out = value;
    } else {
        QB_TRY_ASSIGN(value, r.binary());
        out = std::string(value);
    }
    return {};
}

// An absent optional writes nothing at all, not even a header, which the reader then sees as an
// absent field.
template <class V>
void write_scalar(Writer& w, int16_t id, const V& value) {
    if constexpr (Optional<V>::value) {
        if (value) {
            write_scalar(w, id, *value);
        }
    } else if constexpr (std::is_same_v<V, bool>) {
        w.bool_field(id, value);
    } else if constexpr (std::is_same_v<V, int8_t>) {
        w.byte_field(id, value);
    } else if constexpr (std::is_same_v<V, int16_t>) {
        w.i16_field(id, value);
    } else if constexpr (std::is_same_v<V, int32_t> || std::is_enum_v<V>) {
        w.i32_field(id, static_cast<int32_t>(value));
    } else if constexpr (std::is_same_v<V, int64_t>) {
        w.i64_field(id, value);
    } else {
        w.binary_field(id, value);
    }
}

// Turns a member into a plain function whose address fits Field::read. The member is a template
// argument, so the table needs no stored offset or captured state.
template <auto M>
Status read_member(Reader& r, const FieldHeader& h, const char*, ClassOf<M>& out) {
    return read_scalar(r, h, out.*M);
}

template <auto M>
void write_member(Writer& w, int16_t id, const ClassOf<M>& value) {
    write_scalar(w, id, value.*M);
}

// The usual table entry: kind, reader and writer all follow from the member's type. Special cases
// start from this and swap out one function.
template <auto M>
constexpr Field<ClassOf<M>> scalar(int16_t id, const char* name) {
    return {id, name, kind_of<ValueOf<M>>(), &read_member<M>, &write_member<M>};
}

// A scalar member that is written and never read back.
template <auto M>
constexpr Field<ClassOf<M>> written(int16_t id, const char* name) {
    return {id, name, kind_of<ValueOf<M>>(), nullptr, &write_member<M>};
}

// A structure-valued member (possibly optional) whose fields are `S`'s; a repeated field
// replaces the value read before.
template <auto M, const auto& S>
Status read_nested(Reader& r, const FieldHeader&, const char*, ClassOf<M>& out) {
    auto& member = out.*M;
    if constexpr (Optional<ValueOf<M>>::value) {
        // emplace makes a fresh value before any field is read, so a second occurrence does not
        // keep fields from the first.
        member.emplace();
        return read_structure(r, S, *member);
    } else {
        member = {};
        return read_structure(r, S, member);
    }
}

template <auto M, const auto& S>
void write_nested(Writer& w, int16_t id, const ClassOf<M>& value) {
    const auto& member = value.*M;
    if constexpr (Optional<ValueOf<M>>::value) {
        if (member) {
            write_structure(w, id, S, *member);
        }
    } else {
        write_structure(w, id, S, member);
    }
}

// `S` is a reference to a structure constant, so that constant must be defined before the table
// that nests it. This sets the order of the tables: inner structures first, FileMetaData after the
// row groups and schema elements it contains.
template <auto M, const auto& S>
constexpr Field<ClassOf<M>> nested(int16_t id, const char* name) {
    return {id, name, Kind::Struct, &read_nested<M, S>, &write_nested<M, S>};
}

// A member that is a list of structures whose fields are `S`'s.
template <auto M, const auto& S>
Status read_nested_list(Reader& r, const FieldHeader&, const char* name, ClassOf<M>& out) {
    // The field's name from the table serves as the list's label in error messages.
    return read_structures(r, name, S, out.*M);
}

template <auto M, const auto& S>
void write_nested_list(Writer& w, int16_t id, const ClassOf<M>& value) {
    write_structures(w, id, S, value.*M);
}

template <auto M, const auto& S>
constexpr Field<ClassOf<M>> nested_list(int16_t id, const char* name) {
    return {id, name, Kind::List, &read_nested_list<M, S>, &write_nested_list<M, S>};
}

// A physical type, refusing numbers outside the known types.
template <auto M>
Status read_physical_type(Reader& r, const FieldHeader&, const char*, ClassOf<M>& out) {
    QB_TRY_ASSIGN(v, r.i32());
    if (v < 0 || v > 7) {
        return fail(Error::other("Parquet metadata: unknown physical type " + std::to_string(v)));
    }
    out.*M = static_cast<PhysicalType>(v);
    return {};
}

template <auto M>
constexpr Field<ClassOf<M>> physical_type(int16_t id, const char* name) {
    // Only reading differs from a plain scalar; writing still goes through write_member, so an
    // absent type in a schema element stays unwritten.
    return scalar<M>(id, name).read_by(&read_physical_type<M>);
}

// ---- Statistics (written, not read back) ----

constexpr Field<Statistics> kStatisticsFields[] = {
    written<&Statistics::null_count>(3, "Statistics.null_count"),
    written<&Statistics::max_value>(5, "Statistics.max_value"),
    written<&Statistics::min_value>(6, "Statistics.min_value"),
};
constexpr Structure<Statistics> kStatistics{kStatisticsFields};

// ---- LogicalType: a union of annotations, of which the writer uses STRING and INTEGER ----

constexpr Field<LogicalType> kIntTypeFields[] = {
    scalar<&LogicalType::bit_width>(1, "IntType.bitWidth"),
    scalar<&LogicalType::is_signed>(2, "IntType.isSigned"),
};
// The integer's fields are stored in the LogicalType object itself, beside `kind`, so this table
// describes the same C++ type as kLogicalType.
constexpr Structure<LogicalType> kIntType{kIntTypeFields, "", true};

// For these annotations the field id alone carries the meaning. The struct's content is skipped,
// which still has to happen to reach the next field.
template <LogicalType::Kind K>
Status read_annotation(Reader& r, const FieldHeader& h, const char*, LogicalType& out) {
    out.kind = K;
    return r.skip(h.kind);
}

// A union may have just one member set, so each writer checks `kind` and stays silent when the
// annotation is not its own.
void write_string_annotation(Writer& w, int16_t id, const LogicalType& value) {
    if (value.kind == LogicalType::Kind::String) {
        w.struct_begin(id);  // StringType, an empty struct
        w.struct_end();
    }
}

// The fields are read into the same object that holds `kind`; bit width or signedness missing from
// the data keep the values they had.
Status read_integer_annotation(Reader& r, const FieldHeader&, const char*, LogicalType& out) {
    out.kind = LogicalType::Kind::Integer;
    return read_structure(r, kIntType, out);
}

void write_integer_annotation(Writer& w, int16_t id, const LogicalType& value) {
    if (value.kind == LogicalType::Kind::Integer) {
        write_structure(w, id, kIntType, value);
    }
}

// The ids are those of the union's members. ENUM and JSON have no writer, so they are recognised
// when read but never written.
constexpr Field<LogicalType> kLogicalTypeFields[] = {
    {1, "LogicalType.STRING", Kind::Struct, read_annotation<LogicalType::Kind::String>, write_string_annotation},
    {4, "LogicalType.ENUM", Kind::Struct, read_annotation<LogicalType::Kind::Enum>},
    {10, "LogicalType.INTEGER", Kind::Struct, read_integer_annotation, write_integer_annotation},
    {12, "LogicalType.JSON", Kind::Struct, read_annotation<LogicalType::Kind::Json>},
};
// An annotation not listed above becomes Kind::Other, so it is not mistaken for a column without
// any annotation.
constexpr Structure<LogicalType> kLogicalType{kLogicalTypeFields, "", true,
                                              [](LogicalType& out) { out.kind = LogicalType::Kind::Other; }};

// ---- SchemaElement ----

Status read_repetition(Reader& r, const FieldHeader&, const char*, SchemaElement& out) {
    QB_TRY_ASSIGN(v, r.i32());
    // The range is tested before the cast, so later code can rely on one of the three repetitions.
    if (v < 0 || v > 2) {
        return fail(Error::other("Parquet metadata: unknown repetition " + std::to_string(v)));
    }
    out.repetition = static_cast<Repetition>(v);
    return {};
}

// The length has meaning only for fixed-length byte arrays; for other types the field is left out
// whatever the member holds.
void write_type_length(Writer& w, int16_t id, const SchemaElement& e) {
    if (e.type == PhysicalType::FixedLenByteArray) {
        w.i32_field(id, e.type_length);
    }
}

// A schema element without a physical type is a group. Leaves omit the count, while a group writes
// it even when it is zero.
void write_num_children(Writer& w, int16_t id, const SchemaElement& e) {
    if (!e.type) {  // a group
        w.i32_field(id, e.num_children);
    }
}

// Limited to the kinds that have a writer in kLogicalTypeFields. Another kind would produce a
// union with no member set. Adding a writer there therefore needs a change here too.
void write_logical_type(Writer& w, int16_t id, const SchemaElement& e) {
    if (e.logical.kind == LogicalType::Kind::String || e.logical.kind == LogicalType::Kind::Integer) {
        write_structure(w, id, kLogicalType, e.logical);
    }
}

// Just the name is required, because a group has no type and the root may lack a repetition. The
// last two `written_by` entries and the one for the length leave fields out depending on the
// element.
constexpr Field<SchemaElement> kSchemaElementFields[] = {
    physical_type<&SchemaElement::type>(1, "SchemaElement.type"),
    scalar<&SchemaElement::type_length>(2, "SchemaElement.type_length").written_by(write_type_length),
    scalar<&SchemaElement::repetition>(3, "SchemaElement.repetition_type").read_by(read_repetition),
    scalar<&SchemaElement::name>(4, "SchemaElement.name").must(),
    scalar<&SchemaElement::num_children>(5, "SchemaElement.num_children").written_by(write_num_children),
    scalar<&SchemaElement::converted_type>(6, "SchemaElement.converted_type"),
    nested<&SchemaElement::logical, kLogicalType>(10, "SchemaElement.logicalType").written_by(write_logical_type),
};
constexpr Structure<SchemaElement> kSchemaElement{kSchemaElementFields, "SchemaElement.name"};

// ---- ColumnMetaData, ColumnChunk, RowGroup ----

// Encodings the reader does not know as numbers are passed over one by one.
Status read_encodings(Reader& r, const FieldHeader&, const char*, ColumnMetaData& out) {
    QB_TRY_ASSIGN(list, r.list());
    for (size_t i = 0; i < list.second; ++i) {
        if (list.first != Kind::I32) {
            // Each element has to be skipped, not just ignored, or the next field header would be
            // read from the middle of the list.
            QB_TRY(r.skip(list.first));
            continue;
        }
        QB_TRY_ASSIGN(v, r.i32());
        out.encodings.push_back(v);
    }
    return {};
}

void write_encodings(Writer& w, int16_t id, const ColumnMetaData& m) {
    w.list_begin(id, Kind::I32, m.encodings.size());
    for (int32_t e : m.encodings) {
        w.i32_element(e);
    }
}

Status read_path(Reader& r, const FieldHeader&, const char*, ColumnMetaData& out) {
    QB_TRY_ASSIGN(list, r.list());
    // As in read_structures, the element kind matters only when the list has elements.
    if (list.first != Kind::Binary && list.second > 0) {
        return fail(Error::other("Parquet metadata: path_in_schema is not a list of strings"));
    }
    for (size_t i = 0; i < list.second; ++i) {
        QB_TRY_ASSIGN(v, r.binary());
        out.path.emplace_back(v);
    }
    return {};
}

void write_path(Writer& w, int16_t id, const ColumnMetaData& m) {
    w.list_begin(id, Kind::Binary, m.path.size());
    for (const auto& p : m.path) {
        w.binary_element(p);
    }
}

// Messages name the sizes and offsets of a column chunk together.
constexpr const char* kSizesAndOffsets = "ColumnMetaData sizes and offsets";

// Required are the fields a column chunk cannot be located or decoded without: type, codec,
// compressed size and the offset of the data pages. The others keep their initial values when
// absent. Statistics are skipped on reading.
constexpr Field<ColumnMetaData> kColumnMetaDataFields[] = {
    physical_type<&ColumnMetaData::type>(1, "ColumnMetaData.type").must(),
    {2, "ColumnMetaData.encodings", Kind::List, read_encodings, write_encodings},
    {3, "ColumnMetaData.path_in_schema", Kind::List, read_path, write_path},
    scalar<&ColumnMetaData::codec>(4, "ColumnMetaData.codec").must(),
    scalar<&ColumnMetaData::num_values>(5, kSizesAndOffsets),
    scalar<&ColumnMetaData::total_uncompressed_size>(6, kSizesAndOffsets),
    scalar<&ColumnMetaData::total_compressed_size>(7, kSizesAndOffsets).must(),
    scalar<&ColumnMetaData::data_page_offset>(9, kSizesAndOffsets).must(),
    scalar<&ColumnMetaData::dictionary_page_offset>(11, kSizesAndOffsets),
    nested<&ColumnMetaData::statistics, kStatistics>(12, "ColumnMetaData.statistics").write_only(),
};
// The text completes the message to "required field of ColumnMetaData is missing", which does not
// tell which of the four it was.
constexpr Structure<ColumnMetaData> kColumnMetaData{kColumnMetaDataFields, "of ColumnMetaData"};

// Records only that an encryption field is present. Its table entries use Kind::Stop, so the mark
// is set whatever kind the field has, and the content is skipped.
Status read_encrypted(Reader& r, const FieldHeader& h, const char*, ColumnChunk& out) {
    out.encrypted = true;
    return r.skip(h.kind);
}

// `file_path` is read, so that a chunk pointing to another file can be noticed, but never written.
// The metadata is not marked as required, so a chunk without it still decodes.
constexpr Field<ColumnChunk> kColumnChunkFields[] = {
    scalar<&ColumnChunk::file_path>(1, "ColumnChunk.file_path").read_only(),
    scalar<&ColumnChunk::file_offset>(2, "ColumnChunk.file_offset"),
    nested<&ColumnChunk::meta_data, kColumnMetaData>(3, "ColumnChunk.meta_data"),
    {8, "ColumnChunk.crypto_metadata", Kind::Stop, read_encrypted},
    {9, "ColumnChunk.encrypted_column_metadata", Kind::Stop, read_encrypted},
};
constexpr Structure<ColumnChunk> kColumnChunk{kColumnChunkFields};

// Fields 5 to 7 are written for other readers and skipped when read back, so a decoded row group
// does not carry them over.
constexpr Field<RowGroup> kRowGroupFields[] = {
    nested_list<&RowGroup::columns, kColumnChunk>(1, "RowGroup.columns"),
    scalar<&RowGroup::total_byte_size>(2, "RowGroup.total_byte_size"),
    scalar<&RowGroup::num_rows>(3, "RowGroup.num_rows").must(),
    written<&RowGroup::file_offset>(5, "RowGroup.file_offset"),
    written<&RowGroup::total_compressed_size>(6, "RowGroup.total_compressed_size"),
    written<&RowGroup::ordinal>(7, "RowGroup.ordinal"),
};
constexpr Structure<RowGroup> kRowGroup{kRowGroupFields, "RowGroup.num_rows"};

// ---- FileMetaData ----

constexpr Field<KeyValue> kKeyValueFields[] = {
    scalar<&KeyValue::key>(1, "KeyValue.key"),
    scalar<&KeyValue::value>(2, "KeyValue.value"),
};
// Lenient, so a malformed key or value does not make the whole footer unreadable.
constexpr Structure<KeyValue> kKeyValue{kKeyValueFields, "", true};

Status read_key_values(Reader& r, const FieldHeader&, const char*, FileMetaData& out) {
    return read_structures(r, "key_value_metadata", kKeyValue, out.key_value_metadata);
}

// An empty map leaves the field out entirely instead of writing an empty list.
void write_key_values(Writer& w, int16_t id, const FileMetaData& meta) {
    if (!meta.key_value_metadata.empty()) {
        write_structures(w, id, kKeyValue, meta.key_value_metadata);
    }
}

// One ColumnOrder union holding TYPE_DEFINED_ORDER, an empty struct, per leaf column.
void write_column_orders(Writer& w, int16_t id, const FileMetaData& meta) {
    if (meta.type_defined_column_orders == 0) {
        return;
    }
    w.list_begin(id, Kind::Struct, meta.type_defined_column_orders);
    // Each pass opens two structures: the union as a list element, then its member 1, which stays
    // empty. The two struct_end calls close the inner one first, then the union.
    for (size_t i = 0; i < meta.type_defined_column_orders; ++i) {
        w.struct_element_begin();
        w.struct_begin(1);
        w.struct_end();
        w.struct_end();
    }
}

// The schema, row count and row groups must be present, though the lists may be empty. Column
// orders have a null reader, so they are skipped and `type_defined_column_orders` is not filled in
// when decoding.
constexpr Field<FileMetaData> kFileMetaDataFields[] = {
    scalar<&FileMetaData::version>(1, "FileMetaData.version"),
    nested_list<&FileMetaData::schema, kSchemaElement>(2, "FileMetaData.schema").must(),
    scalar<&FileMetaData::num_rows>(3, "FileMetaData.num_rows").must(),
    nested_list<&FileMetaData::row_groups, kRowGroup>(4, "FileMetaData.row_groups").must(),
    {5, "FileMetaData.key_value_metadata", Kind::List, read_key_values, write_key_values},
    scalar<&FileMetaData::created_by>(6, "FileMetaData.created_by"),
    {7, "FileMetaData.column_orders", Kind::List, nullptr, write_column_orders},
};
constexpr Structure<FileMetaData> kFileMetaData{kFileMetaDataFields, "of FileMetaData (schema, num_rows, row_groups)"};

// ---- page headers ----

constexpr Field<DataPageHeader> kDataPageHeaderFields[] = {
    scalar<&DataPageHeader::num_values>(1, "DataPageHeader.num_values"),
    scalar<&DataPageHeader::encoding>(2, "DataPageHeader.encoding"),
    scalar<&DataPageHeader::definition_level_encoding>(3, "DataPageHeader.definition_level_encoding"),
    scalar<&DataPageHeader::repetition_level_encoding>(4, "DataPageHeader.repetition_level_encoding"),
    nested<&DataPageHeader::statistics, kStatistics>(5, "DataPageHeader.statistics").write_only(),
};
// Lenient and without required fields: a field missing or of the wrong kind keeps its initial
// value, and decoding goes on.
constexpr Structure<DataPageHeader> kDataPageHeader{kDataPageHeaderFields, "", true};

constexpr Field<DictionaryPageHeader> kDictionaryPageHeaderFields[] = {
    scalar<&DictionaryPageHeader::num_values>(1, "DictionaryPageHeader.num_values"),
    scalar<&DictionaryPageHeader::encoding>(2, "DictionaryPageHeader.encoding"),
};
constexpr Structure<DictionaryPageHeader> kDictionaryPageHeader{kDictionaryPageHeaderFields, "", true};

constexpr Field<DataPageHeaderV2> kDataPageHeaderV2Fields[] = {
    scalar<&DataPageHeaderV2::num_values>(1, "DataPageHeaderV2.num_values"),
    scalar<&DataPageHeaderV2::num_nulls>(2, "DataPageHeaderV2.num_nulls"),
    scalar<&DataPageHeaderV2::num_rows>(3, "DataPageHeaderV2.num_rows"),
    scalar<&DataPageHeaderV2::encoding>(4, "DataPageHeaderV2.encoding"),
    scalar<&DataPageHeaderV2::definition_levels_byte_length>(5, "DataPageHeaderV2.definition_levels_byte_length"),
    scalar<&DataPageHeaderV2::repetition_levels_byte_length>(6, "DataPageHeaderV2.repetition_levels_byte_length"),
    scalar<&DataPageHeaderV2::is_compressed>(7, "DataPageHeaderV2.is_compressed"),
};
constexpr Structure<DataPageHeaderV2> kDataPageHeaderV2{kDataPageHeaderV2Fields, "", true};

// Messages name the three page sizes and types, and the three kinds of page header, together.
constexpr Field<PageHeader> kPageHeaderFields[] = {
    scalar<&PageHeader::type>(1, "PageHeader").must(),
    scalar<&PageHeader::uncompressed_page_size>(2, "PageHeader"),
    scalar<&PageHeader::compressed_page_size>(3, "PageHeader").must(),
    nested<&PageHeader::data_page, kDataPageHeader>(5, "PageHeader page header"),
    nested<&PageHeader::dictionary_page, kDictionaryPageHeader>(7, "PageHeader page header"),
    nested<&PageHeader::data_page_v2, kDataPageHeaderV2>(8, "PageHeader page header"),
};
// Unlike the structures nested in it, this one refuses a field of the wrong kind. Each kind of
// page header goes into its own member, and the table does not tie the one present to `type`.
constexpr Structure<PageHeader> kPageHeader{kPageHeaderFields, "of PageHeader"};

}  // namespace

// The switch has no default, so compilers can warn when a codec is added without a name. Numbers
// that match no enumerator drop through to the numeric form.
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

// Takes the raw number because the metadata keeps encodings as integers; one without a name here
// is still printed as its number.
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
    // The outermost structure has no field header, so its fields are written directly and closed
    // with stop().
    write_fields(w, kFileMetaData, meta);
    w.stop();
    // The move is needed to avoid a copy: a member of a local object is not moved from
    // automatically on return.
    return std::move(w.out);
}

std::string encode_page_header(const PageHeader& header) {
    Writer w;
    write_fields(w, kPageHeader, header);
    w.stop();
    return std::move(w.out);
}

// Reading ends at the Stop marker of the outermost structure; bytes after it are not looked at.
Result<FileMetaData> decode_file_metadata(std::string_view bytes) {
    Reader r(bytes);
    FileMetaData meta;
    QB_TRY(read_fields(r, kFileMetaData, meta));
    return meta;
}

// `bytes` may reach past the header into the page body, which begins `consumed` bytes in. On
// failure `consumed` is left as it was.
Result<PageHeader> decode_page_header(std::string_view bytes, size_t& consumed) {
    Reader r(bytes);
    // Saved before reading, as the reader's position moves with each field.
    const uint8_t* start = r.pos;
    PageHeader header;
    QB_TRY(read_fields(r, kPageHeader, header));
    consumed = r.consumed_from(start);
    return header;
}

}  // namespace quillbrook::platform::parquet
