// The closed vocabularies of an assessment record (kind, platform, scoring policy) with their
// names, apart from the records themselves so that the command line can name them without the
// YAML layer. model/assessment.h includes this header.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quillbrook::model::assessment {

enum class Kind : uint8_t { Exam, Quiz, Homework, Practice, Final };
enum class Platform : uint8_t { Paper, Canvas, Other };
enum class ScoringPolicy : uint8_t { KeepHighest, KeepLatest };

// Names in declaration order ("exam" ...; "paper" ...; "keep_highest" ...). taxonomy::name(value)
// finds these too.
std::span<const std::string_view> names(Kind*);
std::span<const std::string_view> names(Platform*);
std::span<const std::string_view> names(ScoringPolicy*);
std::string_view name(Kind value);
std::string_view name(Platform value);
std::string_view name(ScoringPolicy value);

}  // namespace quillbrook::model::assessment
