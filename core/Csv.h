#pragma once
// CSV after RFC 4180: quoting a field, and splitting text into records as it arrives in
// pieces. Lenient where that loses nothing: LF alone ends a line too, and a quote inside an
// unquoted field is taken as text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvena {

// Appends `field` to `line`; a field with a comma, a quote or a line break is quoted, its
// quotes doubled.
inline void AppendCsvField(std::string& line, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += field;
    return;
  }
  line += '"';
  for (char c : field) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

class CsvSplitter {
 public:
  struct Record {
    std::vector<std::string> fields;
    int64_t line = 0;       // line number where it starts, from 1
    bool overlong = false;  // longer than the line limit; its fields are not kept
  };

  // Records longer than `maxLineBytes` are handed on without their fields.
  explicit CsvSplitter(size_t maxLineBytes) : maxLineBytes_(maxLineBytes) {}

  template <typename OnRecord>
  void Feed(std::string_view data, OnRecord&& onRecord) {
    for (char c : data) {
      if (c == '\n') ++physicalLine_;
      switch (state_) {
        case State::Unquoted:
          if (c == ',') {
            EndField();
          } else if (c == '\n') {
            EndRecord(onRecord);
          } else if (c == '"' && field_.empty() && !fieldStarted_) {
            state_ = State::Quoted;
            fieldStarted_ = true;
          } else if (c != '\r') {
            Add(c);
          }
          break;
        case State::Quoted:
          if (c == '"')
            state_ = State::AfterQuote;
          else
            Add(c);
          break;
        case State::AfterQuote:
          if (c == '"') {
            Add('"');
            state_ = State::Quoted;
          } else if (c == ',') {
            state_ = State::Unquoted;
            EndField();
          } else if (c == '\n') {
            state_ = State::Unquoted;
            EndRecord(onRecord);
          } else if (c != '\r') {
            state_ = State::Unquoted;
            Add(c);
          }
          break;
      }
    }
  }

  // The record the text ended in, if it has begun.
  std::optional<Record> TakeUnfinished() {
    if (!started_) return std::nullopt;
    EndField();
    Record r{std::move(fields_), startLine_, overlong_};
    Reset();
    return r;
  }

 private:
  enum class State { Unquoted, Quoted, AfterQuote };

  void Add(char c) {
    started_ = true;
    fieldStarted_ = true;
    if (++size_ > maxLineBytes_) {
      overlong_ = true;
      return;
    }
    field_ += c;
  }
  void EndField() {
    started_ = true;
    if (!overlong_) fields_.push_back(std::move(field_));
    field_.clear();
    fieldStarted_ = false;
  }
  template <typename OnRecord>
  void EndRecord(OnRecord&& onRecord) {
    const bool blank = !started_ && field_.empty();
    if (!blank) {
      EndField();
      onRecord(Record{std::move(fields_), startLine_, overlong_});
    }
    Reset();
  }
  void Reset() {
    fields_.clear();
    field_.clear();
    started_ = fieldStarted_ = overlong_ = false;
    size_ = 0;
    state_ = State::Unquoted;
    startLine_ = physicalLine_;
  }

  size_t maxLineBytes_;
  State state_ = State::Unquoted;
  std::vector<std::string> fields_;
  std::string field_;
  bool started_ = false;
  bool fieldStarted_ = false;
  bool overlong_ = false;
  size_t size_ = 0;
  int64_t physicalLine_ = 1;
  int64_t startLine_ = 1;
};

}  // namespace talvena
